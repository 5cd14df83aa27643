// The state and helpers of RulePlugin.cpp's fixtures of the rules broken on
// purpose, and of the ways out that go with any of them (EXIT_CRASH, the
// misdeeds), each behind its macro; included once, inside that file's
// unnamed namespace.
#ifndef TORVASIN_TESTS_VALIDATE_RULE_HELPERS_H
#define TORVASIN_TESTS_VALIDATE_RULE_HELPERS_H

#if defined(RULE_RELOAD)
// The copies loaded in the process, kept where every copy sees it.
constexpr const char* kCopies = "RULE_RELOAD_COPIES";
int Copies() {
#if defined(_WIN32)
    char text[16] = {};
    return GetEnvironmentVariableA(kCopies, text, sizeof text) > 0 ? std::atoi(text) : 0;
#else
    const char* text = std::getenv(kCopies);
    return text == nullptr ? 0 : std::atoi(text);
#endif
}
void AddCopies(int change) {
    const std::string text = std::to_string(Copies() + change);
#if defined(_WIN32)
    SetEnvironmentVariableA(kCopies, text.c_str());
#else
    setenv(kCopies, text.c_str(), 1);
#endif
}
#if !defined(_WIN32)
__attribute__((constructor)) void Attach() { AddCopies(1); }
__attribute__((destructor)) void Detach() { AddCopies(-1); }
#endif
#endif

#if defined(RULE_CLOCK)
unsigned Tick() {
#if defined(_WIN32)
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<unsigned>(now.QuadPart);
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned>(now.tv_nsec / 1000);
#endif
}
#endif

#if defined(RULE_THREAD)
std::atomic<bool> started{false};
#if defined(_WIN32)
DWORD WINAPI Forever(void*) {
    for (;;) Sleep(INFINITE);
}
#endif
// The library stays loaded while its thread runs, as such libraries make
// sure of: unloading it would pull the code from under the thread.
void StartThread() {
    if (started.exchange(true)) return;
#if defined(_WIN32)
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&StartThread), &self);
    CreateThread(nullptr, 0, &Forever, nullptr, 0, nullptr);
#else
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&StartThread), &self);
    dlopen(self.dli_fname, RTLD_NOW | RTLD_NODELETE);
    std::thread([] {
        for (;;) pause();
    }).detach();
#endif
}
#endif

#if defined(EXIT_CRASH) && defined(_WIN32)
void KeepLoaded() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&KeepLoaded), &self);
}
#endif

#if defined(RULE_LATE)
thread_local IOrganism* last = nullptr;  // per thread: concurrent turns do not see each other's
#endif
#if defined(RULE_RACE)
IOrganism* volatile shared = nullptr;
#endif
#if defined(RULE_LEAK)
void* volatile leaked = nullptr;
#endif
#if defined(MISDEED_CRASH) || defined(MISDEED_EXIT) || defined(MISDEED_HANG) || \
    defined(MISDEED_TERMINATE)
std::atomic<int> runs{0};
#endif

#endif
