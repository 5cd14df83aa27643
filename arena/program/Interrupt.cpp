#include "program/Interrupt.h"

#include "adapter/ProgramName.h"
#include "outputs/Temporaries.h"
#include "program/CommandLine.h"
#include "program/Emergency.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <utility>
#endif

namespace torvasin::arena {
namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "raised from a signal handler");

#if defined(_WIN32)
HANDLE done = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const bool again = interrupted.exchange(true);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends when this returns: give the run time to finish
        // its tick and remove its temporary files, and remove them here
        // when a turn does not end in time.
        if (WaitForSingleObject(done, 4000) != WAIT_OBJECT_0) temporaries::RemoveAll();
        return TRUE;
    }
    if (again) emergency::EndAtSecondInterrupt();
    emergency::NoticeFirstInterrupt();
    return TRUE;
}
#else
// A sandboxed child that plays the run: it gets each interrupt and ends the
// run itself.
std::atomic<long> forwardTo{0};

extern "C" void OnSignal(int) {
    if (const long child = forwardTo.load(); child > 0) {
        kill(static_cast<pid_t>(child), SIGINT);
        return;
    }
    if (interrupted.exchange(true)) emergency::EndAtSecondInterrupt();
    const int saved = errno;
    emergency::NoticeFirstInterrupt();
    errno = saved;
}
#endif

}  // namespace

const std::atomic<bool>& CatchInterrupts() {
    emergency::InstallFatalHandlers();
#if defined(_WIN32)
    done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
#else
    for (const auto& [number, handler] :
         {std::pair{SIGINT, &OnSignal}, std::pair{SIGTERM, &OnSignal},
          std::pair{SIGALRM, &emergency::OnNoticeTimer}}) {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
    // A pipe whose reader went away is then a failed write: the standard
    // streams end the program quietly, their temporary files removed
    // (StandardStreams.h); another output fails with the reason.
    signal(SIGPIPE, SIG_IGN);
#endif
    return interrupted;
}

void ForwardInterrupts(long child) {
#if !defined(_WIN32)
    forwardTo.store(child);
#else
    static_cast<void>(child);
#endif
}

int ReportInterrupted(std::ostream& err, std::int64_t run, std::int64_t runs, std::int64_t tick,
                      std::int64_t ticks) {
    err << kProgram << ": interrupted ";
    if (runs > 1) err << "in run " << run << " of " << runs << " ";
    err << "after tick " << tick << " of " << ticks
        << "; the output files were left as they were\n";
    return kExitInterrupted;
}

void InterruptsDone() {
#if defined(_WIN32)
    if (done != nullptr) SetEvent(done);
#endif
}

}  // namespace torvasin::arena
