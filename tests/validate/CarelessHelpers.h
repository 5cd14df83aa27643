// The state and helpers of RulePlugin.cpp's careless authors' fixtures,
// each behind its macro; included once, inside that file's unnamed
// namespace.
#ifndef TORVASIN_TESTS_VALIDATE_CARELESS_HELPERS_H
#define TORVASIN_TESTS_VALIDATE_CARELESS_HELPERS_H

#if defined(RULE_SMALL_LEAK)
void* volatile smallLeak = nullptr;
#endif
#if defined(RULE_HANDLE_LEAK)
std::atomic<unsigned> handleTurns{0};
void LeakHandle() {
    const unsigned turn = ++handleTurns;
    if (turn % 16 != 0 || turn / 16 > 8000) return;
#if defined(_WIN32)
    CreateEventA(nullptr, TRUE, FALSE, nullptr);
#else
    open("/dev/null", O_RDONLY);
#endif
}
#endif
#if defined(RULE_STATIC_NAME)
char staticName[8192];
#endif
#if defined(RULE_GLOBAL_MOVE)
std::atomic<unsigned> everyTurn{0};
#endif
#if defined(RULE_SLOW)
std::atomic<unsigned> slowTurns{0};
void Slowly() {
    if (++slowTurns > 5500) return;
#if defined(_WIN32)
    Sleep(3);
#else
    const timespec pause{0, 3000000};
    nanosleep(&pause, nullptr);
#endif
}
#endif
#if defined(RULE_CLOCK_SEED)
unsigned clockState = 0;
#endif
#if defined(RULE_MXCSR)
void SetFlushToZero() {
    unsigned mxcsr = 0;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr |= 0x8040u;
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}
#endif
#if defined(RULE_OFF_BY_ONE)
// The byte after the terminator of a name of 23 bytes, read: a copy of one
// byte too many, unseen by any sanitizer the fixture is built with.
__attribute__((no_sanitize("address"), noinline)) unsigned char ByteAfter(const char* name) {
    if (name == nullptr || std::strlen(name) != 23) return 0;
    return static_cast<unsigned char>(reinterpret_cast<const volatile char*>(name)[24]);
}
#endif
#if defined(RULE_STACK)
__attribute__((noinline)) std::int32_t Deep(std::int32_t seed) {
    volatile unsigned char big[512 * 1024];
    for (std::size_t i = 0; i < sizeof big; i += 4096) big[i] = static_cast<unsigned char>(seed);
    big[sizeof big - 1] = 1;
    return big[sizeof big / 2] & 3;
}
#endif

#endif  // TORVASIN_TESTS_VALIDATE_CARELESS_HELPERS_H
