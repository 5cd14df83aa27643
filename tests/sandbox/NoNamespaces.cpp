// Runs a command where namespaces are refused, as a container's seccomp
// profile refuses them: unshare, and clone or clone3 asking for a new
// namespace, fail with EPERM. The sandbox's tests run the tools under it to
// see the sandbox fall back to its filters and limits, and say so.
#include <sched.h>
#include <seccomp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: no-namespaces COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    constexpr scmp_datum_t kNew = CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER |
                                  CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWCGROUP;
    const bool made = filter != nullptr &&
                      seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(unshare), 0) == 0 &&
                      seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(setns), 0) == 0 &&
                      seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 &&
                      seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                       SCMP_A0(SCMP_CMP_MASKED_EQ, kNew, kNew)) == 0 &&
                      seccomp_load(filter) == 0;
    if (!made) {
        std::fprintf(stderr, "no-namespaces: the filter could not be loaded\n");
        return 1;
    }
    execvp(argv[1], argv + 1);
    std::perror("no-namespaces: exec");
    return 127;
}
