// Name copies that know each name's length in advance, for the bound
// replay: N bytes moved and compared in the widest pieces the target has,
// the last piece overlapping the one before it, with no search for the zero
// byte, no branch of their own and no heap. A copy that has to find where a
// name ends cannot cost less. Long names go to the C library, and there the
// bound is no bound: the plug-in's own long copy can be faster.
#ifndef TORVASIN_BENCH_KNOWN_LENGTH_H
#define TORVASIN_BENCH_KNOWN_LENGTH_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace torvasin::bench {

// The widest piece a plain move takes: 16 bytes natively (SSE2), a machine
// word on i386; fewer for shorter names.
template <std::size_t N>
constexpr std::size_t PieceBytes() {
#if defined(__x86_64__)
    constexpr std::size_t widest = 16;
#else
    constexpr std::size_t widest = sizeof(std::uintptr_t);
#endif
    std::size_t bytes = widest;
    while (bytes > N) bytes /= 2;
    return bytes;
}

// Moves one piece of Bytes bytes, through a register: the compiler does not
// turn a run of these into a string instruction.
template <std::size_t Bytes>
[[gnu::always_inline]] inline void MovePiece(char* dest, const char* text) {
#if defined(__x86_64__)
    if constexpr (Bytes == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(text)));
        return;
    }
#endif
    std::uintptr_t piece = 0;
    std::memcpy(&piece, text, Bytes);
    std::memcpy(dest, &piece, Bytes);
}

// The pieces k of dest and text, written out: the compiler would turn a loop
// of them into a memcpy.
template <std::size_t Bytes, std::size_t... k>
[[gnu::always_inline]] inline void MovePieces(char* dest, const char* text,
                                              std::index_sequence<k...>) {
    (MovePiece<Bytes>(dest + k * Bytes, text + k * Bytes), ...);
}

// Past this many bytes, names go to the C library's memcpy and memcmp.
inline constexpr std::size_t kLibraryBytes = 128;

// Copies the N bytes at text, its zero byte included, to dest.
template <std::size_t N>
[[gnu::always_inline]] inline void CopyKnown(char* dest, const char* text) {
    constexpr std::size_t kPiece = PieceBytes<N>();
    if constexpr (N > kLibraryBytes) {
        std::memcpy(dest, text, N);
    } else {
        MovePieces<kPiece>(dest, text, std::make_index_sequence<N / kPiece>{});
        if constexpr (N % kPiece != 0) MovePiece<kPiece>(dest + N - kPiece, text + N - kPiece);
    }
}

// Whether the first N bytes of a and b are the same, a machine word at a
// time: the compiler expands no memcmp on i386, and natively only short ones.
template <std::size_t N>
[[gnu::always_inline]] inline bool SameKnown(const char* a, const char* b) {
    constexpr std::size_t kPiece =
        PieceBytes<N>() < sizeof(std::uintptr_t) ? PieceBytes<N>() : sizeof(std::uintptr_t);
    if constexpr (N > kLibraryBytes) {
        return std::memcmp(a, b, N) == 0;
    } else {
        std::uintptr_t differences = 0;
        const auto differ = [&](std::size_t at) {
            std::uintptr_t x = 0;
            std::uintptr_t y = 0;
            std::memcpy(&x, a + at, kPiece);
            std::memcpy(&y, b + at, kPiece);
            differences |= x ^ y;
        };
        for (std::size_t i = 0; i + kPiece <= N; i += kPiece) differ(i);
        if constexpr (N % kPiece != 0) differ(N - kPiece);
        return differences == 0;
    }
}

}  // namespace torvasin::bench

#endif  // TORVASIN_BENCH_KNOWN_LENGTH_H
