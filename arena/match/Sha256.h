// SHA-256 (FIPS 180-4) of a file, for the match's report: what played is
// named by the hash of its bytes.
#ifndef TORVASIN_ARENA_MATCH_SHA256_H
#define TORVASIN_ARENA_MATCH_SHA256_H

#include <string>
#include <string_view>

namespace torvasin::arena::match {

// The hash of the bytes, in 64 lower-case hexadecimal digits.
std::string Sha256(std::string_view bytes);

// The hash of a file's bytes; throws std::runtime_error naming the file and
// the system's reason when it cannot be read.
std::string Sha256OfFile(const std::string& path);

}  // namespace torvasin::arena::match

#endif  // TORVASIN_ARENA_MATCH_SHA256_H
