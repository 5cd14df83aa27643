#!/usr/bin/env python3
"""Runs two builds of torvasin-arena with the same options and checks that
they wrote the same run: the summary and the statistics byte for byte, the
picture and the replay page once every compressed image and frame block in
them is decoded (the compressed bytes may differ, what they decode to may
not).

    bench/compare_outputs.py OLD_ARENA NEW_ARENA [ARENA OPTIONS...]

Each arena runs the library beside it (Torvasin.so), so that the statistics
name it alike.

Exit status 0 when every output matches, 1 when one differs (each
difference is named on standard error), 2 on bad arguments.
"""
import base64
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import zlib

import numpy

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_content(data):
    """The image a PNG holds: its chunks with the compressed data replaced
    by the bytes it inflates to."""
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError("not a PNG")
    at = len(PNG_SIGNATURE)
    chunks = []
    idat = b""
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        crc = int.from_bytes(data[at + 8 + length:at + 12 + length], "big")
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in chunk %r" % kind)
        if kind == b"IDAT":
            idat += body
        else:
            chunks.append((kind, body))
        at += 12 + length
    return chunks, zlib.decompress(idat)


def digest(data):
    return hashlib.sha256(data).hexdigest()


def decoded_svg(text):
    """The SVG with each embedded PNG replaced by a digest of its image."""
    images = []

    def replace(match):
        chunks, pixels = png_content(base64.b64decode(match.group(1)))
        images.append((chunks, pixels))
        return "data:image/png;image=" + digest(repr(chunks).encode() + pixels)

    return re.sub(r"data:image/png;base64,([A-Za-z0-9+/=]+)", replace, text), len(images)


def frames_of(run):
    """The frames a run of a page holds, as the page decodes them: the
    organisms' kinds, then each recorded tick's columns, each an organism's
    value after another, little-endian. A page whose columns name the column
    that predicts them holds them coded a tick against the last
    (arena/outputs/Frames.h); an older one holds them as they decode."""
    stream = zlib.decompress(base64.b64decode(run["frames"]))
    columns = run["columns"]
    if not any("from" in c for c in columns):
        return stream
    n = run["organisms"]
    names = [c["name"] for c in columns]
    out = [stream[:n]]
    at = n
    last = {c["name"]: numpy.zeros(n, dtype=numpy.int64) for c in columns}
    for _ in run["frameTicks"]:
        now = {}
        for c in columns:
            size = c["bytes"]
            width = stream[at]
            at += 1
            coded = numpy.zeros(n, dtype=numpy.int64)
            for plane in range(width):
                coded |= numpy.frombuffer(stream, numpy.uint8, n, at).astype(numpy.int64) << (8 * plane)
                at += n
            difference = (coded >> 1) ^ -(coded & 1)
            predicted = last[c["name"]]
            if "from" in c:
                predicted = numpy.where(now["played"] != 0, now[c["from"]], 0)
            value = (predicted + difference) & ((1 << (8 * size)) - 1)
            now[c["name"]] = value
            out.append(value.astype("<u%d" % size).tobytes())
        last = now
    if at != len(stream):
        raise ValueError("the frames' stream has %d bytes after its last frame" % (len(stream) - at))
    return b"".join(out)


def decoded_page(text, arena):
    """What the page's runs hold, with their levels image and their frames
    replaced by digests of what they decode to and the arena's own path in
    their commands by ARENA, and the page's code apart."""
    match = re.search(r'<script id="run" type="application/json">\n(.*?)\n</script>', text, re.S)
    data = json.loads(match.group(1))
    for run in data["runs"]:
        chunks, pixels = png_content(base64.b64decode(run["levels"]))
        run["levels"] = "image " + digest(repr(chunks).encode() + pixels)
        raw = frames_of(run)
        run["frames"] = "raw %d bytes %s" % (len(raw), digest(raw))
        run["command"] = run["command"].replace(os.path.abspath(arena), "ARENA")
        run["columns"] = [{k: c[k] for k in ("name", "bytes", "signed") if k in c}
                          for c in run["columns"]]
    code = text[:match.start(1)] + text[match.end(1):]
    return data, digest(code.encode())


def run(arena, options, folder):
    files = {
        "summary": os.path.join(folder, "summary.txt"),
        "stats": os.path.join(folder, "stats.csv"),
        "svg": os.path.join(folder, "arena.svg"),
        "html": os.path.join(folder, "arena.html"),
    }
    command = [arena, "--quiet", "--summary", files["summary"],
               "--stats", files["stats"], "--svg", files["svg"], "--html", files["html"]]
    result = subprocess.run(command + options, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit("compare_outputs: %s failed (%d): %s" %
                 (arena, result.returncode, result.stderr.decode().strip()))
    out = {}
    for name, path in files.items():
        with open(path, "rb") as file:
            out[name] = file.read()
    return out


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    old_arena, new_arena = sys.argv[1:3]
    options = sys.argv[3:]
    with tempfile.TemporaryDirectory() as old_folder, tempfile.TemporaryDirectory() as new_folder:
        old = run(old_arena, options, old_folder)
        new = run(new_arena, options, new_folder)
    differ = []
    for name in ("summary", "stats"):
        if old[name] != new[name]:
            differ.append(name + " differs byte for byte")
    old_svg, old_images = decoded_svg(old["svg"].decode())
    new_svg, new_images = decoded_svg(new["svg"].decode())
    if old_svg != new_svg:
        differ.append("picture differs once its %d images are decoded" % old_images)
    old_page, old_code = decoded_page(old["html"].decode(), old_arena)
    new_page, new_code = decoded_page(new["html"].decode(), new_arena)
    if old_page != new_page:
        fields = sorted({key for old_run, new_run in zip(old_page["runs"], new_page["runs"])
                         for key in set(old_run) | set(new_run)
                         if old_run.get(key) != new_run.get(key)})
        differ.append("page's runs differ once their levels images and frames are decoded, in " +
                      (", ".join(fields) or "their number"))
    if old_code != new_code:
        print("compare_outputs: the page's code differs (its runs are compared alone)",
              file=sys.stderr)
    for line in differ:
        print("compare_outputs: " + line, file=sys.stderr)
    sizes = ", ".join("%s %d -> %d bytes" % (name, len(old[name]), len(new[name]))
                      for name in ("summary", "stats", "svg", "html"))
    print("compare_outputs: %s: %s (%d images in the picture)" %
          ("differ" if differ else "same run", sizes, new_images))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
