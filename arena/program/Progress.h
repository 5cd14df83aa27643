// The progress line on a terminal, and the streams that clear it before
// anything else is written there.
#ifndef TORVASIN_ARENA_PROGRESS_H
#define TORVASIN_ARENA_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <ostream>
#include <streambuf>

namespace torvasin::arena {

// "torvasin-arena: tick T of N (P%)" on the terminal ("run R of M, tick T
// of N (P%)" in a batch, P over the whole batch), redrawn when the
// percentage changes, and when the tick has changed and the line is a
// quarter of a second old (a long run's percentage may not move for
// minutes), and cleared before anything else is written there.
class Progress {
public:
    Progress(std::ostream* terminal, std::ostream& out, std::int64_t ticks, std::int64_t runs)
        : terminal_(terminal), out_(out), ticks_(ticks), runs_(runs) {}
    // terminal is null when no line is shown.
    void Show(std::int64_t run, std::int64_t tick);
    // A batch in processes: "F of N runs finished (P%)".
    void ShowFinished(std::int64_t finished);
    void Clear();

private:
    std::ostream* terminal_;
    std::ostream& out_;
    std::int64_t ticks_;
    std::int64_t runs_;
    std::int64_t shown_ = -1;  // the percentage shown; -1 when no line is
    std::int64_t shownRun_ = 0;
    std::int64_t shownTick_ = 0;
    std::chrono::steady_clock::time_point drawn_;
};

// Passes everything on to another stream, clearing the progress line first.
class ClearingBuffer final : public std::streambuf {
public:
    ClearingBuffer(std::ostream& target, Progress& progress)
        : target_(*target.rdbuf()), progress_(progress) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        progress_.Clear();
        return target_.sputc(traits_type::to_char_type(c));
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        progress_.Clear();
        return target_.sputn(data, size);
    }
    int sync() override { return target_.pubsync(); }

private:
    std::streambuf& target_;
    Progress& progress_;
};

// Standard output and error for a run, with the progress line on the error
// stream when `shown` (a terminal, and not --quiet): each stream clears the
// line before it writes. The error stream is unbuffered.
struct ProgressStreams {
    ProgressStreams(std::ostream& toOut, std::ostream& toErr, bool shown, std::int64_t ticks,
                    std::int64_t runs)
        : progress(shown ? &toErr : nullptr, toOut, ticks, runs),
          outBuffer(toOut, progress),
          errBuffer(toErr, progress),
          out(&outBuffer),
          err(&errBuffer) {
        err.setf(std::ios::unitbuf);
    }
    ProgressStreams(const ProgressStreams&) = delete;
    ProgressStreams& operator=(const ProgressStreams&) = delete;

    Progress progress;
    ClearingBuffer outBuffer;
    ClearingBuffer errBuffer;
    std::ostream out;
    std::ostream err;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_PROGRESS_H
