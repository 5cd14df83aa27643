// The recorded frames of a run, decoded from the coded stream the arena
// writes (arena/outputs/Frames.h gives its form) into the frames the page
// reads: the organisms' kinds, a byte each, then each recorded tick's
// columns in the order of the run's "columns", each an organism's value
// after another, little-endian over the column's bytes.
//
// A script of its own, apart from the page's player, so that any page fed
// the stream a piece at a time (as a run plays) decodes it alike:
//   const decoder = new TorvasinFrames.Decoder(run.columns, run.organisms);
//   decoder.push(bytes);  // as many times as pieces come, of any size
//   decoder.frames        // the frames decoded so far
//   decoder.view()        // kinds and those frames, as above
//   decoder.end();        // throws when the stream stopped inside a frame
// TorvasinFrames.decode(base64, columns, organisms, frameCount) inflates a
// written page's zlib stream as it decodes it.
"use strict";
const TorvasinFrames = (function () {
  // columns: [{name, bytes, signed, from}]; frameCount, when known, sizes
  // the frames once, else they grow as they come.
  function Decoder(columns, organisms, frameCount) {
    this.columns = columns;
    this.organisms = organisms;
    this.offsets = [];
    this.from = [];
    let size = 0;
    const byName = {};
    columns.forEach(function (c, k) {
      byName[c.name] = k;
      this.offsets.push(size * organisms);
      size += c.bytes;
    }, this);
    columns.forEach(function (c) {
      this.from.push(c.from === undefined ? -1 : byName[c.from]);
    }, this);
    this.played = this.offsets[byName.played];
    this.frameSize = size * organisms;
    this.expected = frameCount === undefined ? null : frameCount;
    this.bytes = new Uint8Array(organisms + this.frameSize * Math.max(1, frameCount || 1));
    this.frames = 0;
    this.started = false;  // the kinds are in
    this.column = 0;       // the next column of frame this.frames
    this.width = -1;       // its width, once read
    this.pieces = [];      // bytes not yet decoded
    this.held = 0;
    this.first = 0;        // what of pieces[0] is decoded already
  }

  // The next count bytes of the stream, or null until they have come.
  Decoder.prototype.take = function (count) {
    if (this.held < count) return null;
    this.held -= count;
    const head = this.pieces[0];
    if (head.length - this.first >= count) {
      const out = head.subarray(this.first, this.first + count);
      this.first += count;
      if (this.first === head.length) {
        this.pieces.shift();
        this.first = 0;
      }
      return out;
    }
    const out = new Uint8Array(count);
    let filled = 0;
    while (filled < count) {
      const piece = this.pieces[0];
      const part = Math.min(count - filled, piece.length - this.first);
      out.set(piece.subarray(this.first, this.first + part), filled);
      filled += part;
      this.first += part;
      if (this.first === piece.length) {
        this.pieces.shift();
        this.first = 0;
      }
    }
    return out;
  };

  Decoder.prototype.push = function (piece) {
    if (piece.length === 0) return;
    this.pieces.push(piece);
    this.held += piece.length;
    const n = this.organisms;
    for (;;) {
      if (!this.started) {
        const kinds = this.take(n);
        if (kinds === null) return;
        this.bytes.set(kinds, 0);
        this.started = true;
        continue;
      }
      if (this.width < 0) {
        const width = this.take(1);
        if (width === null) return;
        this.width = width[0];
        if (this.width > this.columns[this.column].bytes) {
          throw new Error("a column of " + this.columns[this.column].bytes + " bytes coded in " +
                          this.width);
        }
      }
      const planes = this.width === 0 ? new Uint8Array(0) : this.take(this.width * n);
      if (planes === null) return;
      if (this.column === 0) this.room();
      this.decodeColumn(planes);
      this.width = -1;
      if (++this.column === this.columns.length) {
        this.column = 0;
        ++this.frames;
      }
    }
  };

  // Room for one more frame.
  Decoder.prototype.room = function () {
    const needed = this.organisms + (this.frames + 1) * this.frameSize;
    if (needed <= this.bytes.length) return;
    if (this.expected !== null && this.frames >= this.expected) {
      throw new Error("the frames hold more than the " + this.expected + " recorded ticks");
    }
    const grown = new Uint8Array(Math.max(needed, this.organisms + 2 * this.frames * this.frameSize));
    grown.set(this.bytes);
    this.bytes = grown;
  };

  // Column this.column of frame this.frames from its planes: each value is
  // its prediction plus the zigzag-coded difference, over the column's bytes.
  Decoder.prototype.decodeColumn = function (planes) {
    const n = this.organisms;
    const k = this.column;
    const size = this.columns[k].bytes;
    const bytes = this.bytes;
    const base = n + this.frames * this.frameSize;
    const at = base + this.offsets[k];
    const width = this.width;
    const from = this.from[k];
    if (width === 0 && from < 0) {
      // Unchanged since the last frame (zero before the first, as made).
      if (this.frames > 0) bytes.copyWithin(at, at - this.frameSize, at - this.frameSize + size * n);
      return;
    }
    const fromAt = from < 0 ? 0 : base + this.offsets[from];
    const fromSize = from < 0 ? 0 : this.columns[from].bytes;
    const played = base + this.played;
    const last = this.frames > 0 ? at - this.frameSize : -1;
    const mask = size === 4 ? -1 : (1 << (8 * size)) - 1;
    for (let i = 0; i < n; ++i) {
      let coded = 0;
      for (let p = 0; p < width; ++p) coded |= planes[p * n + i] << (8 * p);
      const difference = (coded >>> 1) ^ -(coded & 1);
      let predicted = 0;
      if (from >= 0) {
        if (bytes[played + i] !== 0) {
          for (let b = fromSize - 1; b >= 0; --b) {
            predicted = predicted << 8 | bytes[fromAt + i * fromSize + b];
          }
        }
      } else if (last >= 0) {
        for (let b = size - 1; b >= 0; --b) predicted = predicted << 8 | bytes[last + i * size + b];
      }
      const value = (predicted + difference) & mask;
      for (let b = 0; b < size; ++b) bytes[at + i * size + b] = value >>> (8 * b) & 255;
    }
  };

  // The kinds and the frames decoded so far.
  Decoder.prototype.view = function () {
    return this.bytes.subarray(0, this.organisms + this.frames * this.frameSize);
  };

  Decoder.prototype.end = function () {
    if (this.held !== 0 || this.column !== 0 || this.width >= 0 || !this.started) {
      throw new Error("the recorded frames end inside a frame");
    }
    if (this.expected !== null && this.frames !== this.expected) {
      throw new Error("the recorded frames hold " + this.frames + " ticks, not " + this.expected);
    }
    return this.view();
  };

  // A written page's frames: Base64 of a zlib stream of the coded stream,
  // inflated and decoded a piece at a time.
  async function decode(base64, columns, organisms, frameCount) {
    const text = atob(base64);
    const deflated = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) deflated[i] = text.charCodeAt(i);
    const decoder = new Decoder(columns, organisms, frameCount);
    const reader = new Blob([deflated]).stream()
      .pipeThrough(new DecompressionStream("deflate")).getReader();
    for (;;) {
      const next = await reader.read();
      if (next.done) break;
      decoder.push(next.value);
    }
    return decoder.end();
  }

  return { Decoder: Decoder, decode: decode };
})();
