// The encoders the outputs share: numbers as text, strings for JSON and
// CSV, zlib streams, the PNG container and Base64.
#ifndef TORVASIN_ARENA_ENCODERS_H
#define TORVASIN_ARENA_ENCODERS_H

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "world/World.h"

namespace torvasin::arena {

// sum / count with two decimals, rounded half up, computed in integers;
// nothing when the count is 0.
std::optional<std::string> Mean(std::int64_t sum, std::int64_t count);
// The same as the summary shows it: "-" when the count is 0.
std::string MeanOf(std::int64_t sum, std::int64_t count);
// The standard deviation (the population's) of count values from 0 to 255
// whose sum and sum of squares are given, with two decimals, rounded half
// up, computed exactly in integers (so the same on every platform);
// nothing when the count is 0.
std::optional<std::string> StandardDeviation(std::int64_t sum, std::int64_t squares,
                                             std::int64_t count);

// A JSON string: quotes, backslashes and control characters escaped, and
// '<' too, so that the text can never close a script element around it.
// Bytes that are not UTF-8 (a path from a system that does not require it)
// become U+FFFD, the replacement character, one for each such byte.
std::string JsonString(const std::string& text);
// A CSV field: quoted, with its quotes doubled, when it holds a comma, a
// quote or a line break.
std::string CsvField(const std::string& text);

// A zlib stream of the bytes, at zlib's default level: on the arena's
// images and frames it takes a sixth of the best level's time for a few
// per cent more bytes.
std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& raw);

// A PNG of 8-bit palette indices; rows holds each row behind a filter byte.
// alpha, when not empty, gives the opacity of the first palette entries.
std::vector<std::uint8_t> PalettePng(std::uint32_t width, std::uint32_t height,
                                     const std::vector<Colour>& palette,
                                     const std::vector<std::uint8_t>& alpha,
                                     const std::vector<std::uint8_t>& rows);

std::string Base64(const std::vector<std::uint8_t>& bytes);

// The bytes in Base64, written to out a piece at a time.
void WriteBase64(std::ostream& out, const std::vector<std::uint8_t>& bytes);

// A zlib stream made a piece at a time, with zlib's run-length strategy:
// on the page's coded frames, whose matches are runs, it takes a tenth of
// the default's time for fewer bytes.
class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    void Add(const std::uint8_t* bytes, std::size_t size);
    // The stream, ended; nothing may be added after.
    const std::vector<std::uint8_t>& Finish();

private:
    void Run(const std::uint8_t* bytes, std::size_t size, int flush);
    struct Stream;
    std::unique_ptr<Stream> stream_;
    std::vector<std::uint8_t> pending_;
    std::vector<std::uint8_t> out_;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_ENCODERS_H
