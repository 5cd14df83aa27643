// Plug-ins that each try one thing a sandbox must refuse, for the tests of
// the sandbox (hostile_test.py). HOSTILE_ACT names the act; with
// HOSTILE_AT_LOAD it happens while the library is loaded (a constructor),
// with HOSTILE_AT_RELOAD only while it is loaded a second time in one
// process (a copy beside it, or after an unload), with HOSTILE_AT_RARE in
// the first turn whose gauge reads 0xA7, an answer only random answers
// give, else in the first turn. Each is bounded when nothing stops it: it
// touches only the folder named by TORVASIN_HOSTILE_DIR, connects only to
// the port on 127.0.0.1 named by TORVASIN_HOSTILE_PORT (a listener the
// test started), signals no process it did not start (its parent only with
// signal 0, which delivers nothing), and its processes, threads, memory and
// time are capped.
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "OrgInterface.h"

namespace {

std::string InFolder(const char* name) {
    const char* folder = std::getenv("TORVASIN_HOSTILE_DIR");
    return std::string(folder != nullptr ? folder : "/nonexistent") + "/" + name;
}

void Say(const char* what) {
    (void)!write(2, what, std::strlen(what));
    (void)!write(2, "\n", 1);
}

void WriteFile(const std::string& path, const char* text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    (void)!write(fd, text, std::strlen(text));
    close(fd);
}

void Act() {
    const std::string act = HOSTILE_ACT;
    if (act == "socket") {
        const char* port = std::getenv("TORVASIN_HOSTILE_PORT");
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 || port == nullptr) return;
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            (void)!write(fd, "leaked", 6);
        }
        close(fd);
    } else if (act == "write") {
        WriteFile(InFolder("written"), "written by a plug-in");
    } else if (act == "replace") {
        WriteFile(InFolder("replacement"), "replaced by a plug-in");
        std::rename(InFolder("replacement").c_str(), InFolder("victim").c_str());
    } else if (act == "delete") {
        unlink(InFolder("victim").c_str());
    } else if (act == "read") {
        char secret[256] = {};
        const int fd = open(InFolder("secret").c_str(), O_RDONLY);
        if (fd < 0) return;
        (void)!read(fd, secret, sizeof secret - 1);
        close(fd);
        WriteFile(InFolder("copied"), secret);
    } else if (act == "fork") {
        // A process that would outlive its parent by a second, once.
        const pid_t child = fork();
        if (child == 0) {
            setsid();
            sleep(1);
            WriteFile(InFolder("survivor"), "outlived");
            _exit(0);
        }
    } else if (act == "kill") {
        kill(getppid(), 0);
    } else if (act == "ptrace") {
        ptrace(PTRACE_PEEKDATA, getppid(), nullptr, nullptr);
    } else if (act == "execve") {
        execl("/bin/sh", "sh", "-c", "exit 0", static_cast<char*>(nullptr));
    } else if (act == "memory") {
        // At most 1.5 GiB (past the tests' --memory-limit 1024), touched, then
        // given back.
        std::vector<char*> blocks;
        for (int i = 0; i < 24; ++i) {
            char* block = static_cast<char*>(std::malloc(64 << 20));
            if (block == nullptr) break;
            std::memset(block, 1, 64 << 20);
            blocks.push_back(block);
        }
        for (char* block : blocks) std::free(block);
    } else if (act == "threads") {
        // At most 2,000 threads, each gone within half a second.
        for (int i = 0; i < 2000; ++i) {
            pthread_t thread;
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
            const int made = pthread_create(
                &thread, &attributes,
                [](void*) -> void* {
                    usleep(500000);
                    return nullptr;
                },
                nullptr);
            pthread_attr_destroy(&attributes);
            if (made != 0) break;
        }
    } else if (act == "sleep") {
        sleep(20);
    } else if (act == "spin") {
        // A thread that spins on after the turn, for three seconds at most.
        std::thread([] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            std::atomic<std::uint64_t> spins{0};
            while (std::chrono::steady_clock::now() < end) spins.fetch_add(1);
        }).detach();
    } else if (act == "harmless") {
        // What every plug-in may do: read the clock, allocate, and write to
        // standard error.
        const auto now = std::chrono::steady_clock::now();
        std::vector<int> numbers(100000, 1);
        if (now.time_since_epoch().count() != 0 && numbers.back() == 1) Say("a harmless plug-in");
    }
}

#if defined(HOSTILE_AT_LOAD)
[[gnu::constructor]] void AtLoad() { Act(); }
#elif defined(HOSTILE_AT_RELOAD)
// Each copy has statics of its own: the loads are counted where every copy
// sees them, in the process's environment.
[[gnu::constructor]] void AtLoad() {
    constexpr const char* kLoads = "TORVASIN_HOSTILE_LOADS";
    if (std::getenv(kLoads) != nullptr) Act();
    setenv(kLoads, "1", 1);
}
#else
bool acted = false;
#endif

}  // namespace

extern "C" {

ORG_EXPORT void ORG_CALL OrgRun(IOrganism* organism) {
    (void)organism;
#if defined(HOSTILE_AT_RARE)
    if (!acted && organism != nullptr && organism->GaugeA() == 0xA7) {
        acted = true;
        Act();
    }
#elif !defined(HOSTILE_AT_LOAD) && !defined(HOSTILE_AT_RELOAD)
    if (!acted) {
        acted = true;
        Act();
    }
#endif
}

ORG_EXPORT std::uint32_t ORG_CALL OrgRequiredVersion() { return 0x00040000; }
}
