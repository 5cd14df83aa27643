// Starts a child process on Windows under a job's limits and, where the system grants it, a
// low-integrity token. StartChild creates the process suspended, places it in the job from
// ChildJob, reads back the integrity it really got, and only then lets it run. The caller learns
// from child.job and child.lowIntegrity which of the two took hold. OpenToChildren labels a folder
// so that such a child can write there, and PastMemoryLimit compares a child's committed memory
// with its limit.
#define PSAPI_VERSION 2  // GetProcessMemoryInfo from kernel32
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <psapi.h>
#include <sddl.h>

#include "Sandbox.h"

namespace torvasin::host::sandbox {

// The caller owns the returned handle and must keep it open while the child is to run: closing the
// last one ends the processes in the job.
void* ChildJob(const Limits& limits) {
    const HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION extended = {};
    auto& basic = extended.BasicLimitInformation;
    basic.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS |
                       JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    // With one active process allowed, the child itself fills the job and cannot add processes of
    // its own to it.
    basic.ActiveProcessLimit = 1;
    if (limits.memoryMiB > 0) {
        basic.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        // MiB to bytes: 256 becomes 268,435,456. Zero or less sets no cap.
        extended.ProcessMemoryLimit = static_cast<SIZE_T>(limits.memoryMiB) << 20;
    }
    if (limits.cpuSeconds > 0) {
        basic.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_TIME;
        // Two seconds become 20,000,000 units. Only user-mode time counts, so a sleeping child
        // does not use it up.
        basic.PerProcessUserTimeLimit.QuadPart = limits.cpuSeconds * 10'000'000LL;  // 100 ns
    }
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &extended,
                                 sizeof extended)) {
        CloseHandle(job);
        return nullptr;
    }
    JOBOBJECT_BASIC_UI_RESTRICTIONS ui = {};
    ui.UIRestrictionsClass = JOB_OBJECT_UILIMIT_DESKTOP | JOB_OBJECT_UILIMIT_DISPLAYSETTINGS |
                             JOB_OBJECT_UILIMIT_EXITWINDOWS | JOB_OBJECT_UILIMIT_GLOBALATOMS |
                             JOB_OBJECT_UILIMIT_HANDLES | JOB_OBJECT_UILIMIT_READCLIPBOARD |
                             JOB_OBJECT_UILIMIT_SYSTEMPARAMETERS |
                             JOB_OBJECT_UILIMIT_WRITECLIPBOARD;
    SetInformationJobObject(job, JobObjectBasicUIRestrictions, &ui, sizeof ui);
    return job;
}

namespace {

// The low integrity level's SID ("S-1-16-4096"), made once.
PSID LowLevel() {
    static const PSID level = [] {
        SID_IDENTIFIER_AUTHORITY authority = SECURITY_MANDATORY_LABEL_AUTHORITY;
        PSID made = nullptr;
        AllocateAndInitializeSid(&authority, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0, 0, 0, 0,
                                 &made);
        return made;
    }();
    return level;
}

// A copy of this process's token without its privileges, at low
// integrity; null when the system gives none.
HANDLE LowIntegrityToken() {
    if (LowLevel() == nullptr) return nullptr;
    HANDLE own = nullptr;
    // The restricted token's handle gets the same access as this one, so the rights to set its
    // integrity and to start a process with it are asked for here.
    if (!OpenProcessToken(
            GetCurrentProcess(),
            TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT, &own)) {
        return nullptr;
    }
    HANDLE restricted = nullptr;
    // SeChangeNotifyPrivilege is the one privilege this flag leaves in place.
    const BOOL made = CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 0, nullptr, 0, nullptr, 0,
                                            nullptr, &restricted);
    CloseHandle(own);
    if (!made) return nullptr;
    TOKEN_MANDATORY_LABEL label = {};
    label.Label.Attributes = SE_GROUP_INTEGRITY;
    label.Label.Sid = LowLevel();
    if (!SetTokenInformation(restricted, TokenIntegrityLevel, &label,
                             sizeof label + GetLengthSid(LowLevel()))) {
        CloseHandle(restricted);
        return nullptr;
    }
    return restricted;
}

// Whether the process's own token is at low integrity or below, as the
// system tells it (a system may take a token and run the process with
// another).
bool AtLowIntegrity(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
    // The label's SID is stored behind the structure, so the buffer must be larger than
    // TOKEN_MANDATORY_LABEL.
    alignas(TOKEN_MANDATORY_LABEL) unsigned char buffer[128];
    DWORD size = 0;
    bool low = false;
    if (GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) {
        const PSID level = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
        const UCHAR count = *GetSidSubAuthorityCount(level);
        // The last sub-authority is the level: 4096 (low) passes, 8192 (medium) does not.
        low = count > 0 && *GetSidSubAuthority(level, count - 1u) <= SECURITY_MANDATORY_LOW_RID;
    }
    CloseHandle(token);
    return low;
}

}  // namespace

// With null limits the child gets neither job nor low token. On success the caller owns the
// process handle; on failure child is left unchanged.
bool StartChild(const char* program, char* line, void* startup, unsigned long flags,
                const Limits* limits, Child& child) {
    const auto information = static_cast<STARTUPINFOA*>(startup);
    PROCESS_INFORMATION started = {};
    // Suspended, so that it is in its job before it runs.
    const DWORD how = flags | CREATE_SUSPENDED;
    const HANDLE token = limits != nullptr ? LowIntegrityToken() : nullptr;
    BOOL ok = FALSE;
    if (token != nullptr) {
        ok = CreateProcessAsUserA(token, program, line, nullptr, nullptr, TRUE, how, nullptr,
                                  nullptr, information, &started);
        CloseHandle(token);
    }
    // Where the system takes no such token the child runs with this one.
    if (!ok && !CreateProcessA(program, line, nullptr, nullptr, TRUE, how, nullptr, nullptr,
                               information, &started)) {
        return false;
    }
    child = Child{started.hProcess, nullptr, false};
    if (limits != nullptr) {
        child.job = ChildJob(*limits);
        if (child.job != nullptr && !AssignProcessToJobObject(child.job, started.hProcess)) {
            // The job is still empty here, so closing it ends no process.
            CloseHandle(child.job);
            child.job = nullptr;
        }
        child.lowIntegrity = AtLowIntegrity(started.hProcess);
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    return true;
}

// Windows treats an unlabelled folder as medium integrity, which would refuse writes from a
// low-integrity child.
bool OpenToChildren(const char* folder) {
    // A low mandatory label that no-write-up checks against, inherited by
    // the files and folders made in it.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
            "S:(ML;OICI;NW;;;LW)", SDDL_REVISION_1, &descriptor, nullptr)) {
        return false;
    }
    PACL label = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    bool done = false;
    if (GetSecurityDescriptorSacl(descriptor, &present, &label, &defaulted) && present) {
        done = SetNamedSecurityInfoA(const_cast<char*>(folder), SE_FILE_OBJECT,
                                     LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                     label) == ERROR_SUCCESS;
    }
    // The label points into the descriptor, so this must come after SetNamedSecurityInfoA.
    LocalFree(descriptor);
    return done;
}

// Gives the committed bytes when they exceed the limit; 0 means within it, no limit, no process or
// a failed query.
std::int64_t PastMemoryLimit(const Child& child, const Limits& limits) {
    if (limits.memoryMiB <= 0 || child.process == nullptr) return 0;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(static_cast<HANDLE>(child.process), &counters, sizeof counters)) {
        return 0;
    }
    const auto committed = static_cast<std::int64_t>(counters.PagefileUsage);
    // Exactly at the limit still gives 0: for 64 MiB, 67,108,864 bytes is not past it.
    return committed > (limits.memoryMiB << 20) ? committed : 0;
}

}  // namespace torvasin::host::sandbox
