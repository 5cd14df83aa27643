#include "Sandbox.h"

namespace torvasin::host::sandbox {

const char* KindText(Kind kind) {
    switch (kind) {
        case Kind::kFull:
            return "full";
        case Kind::kLimitsOnly:
            return "seccomp and limits only, because namespaces were refused";
        case Kind::kNone:
            return "none";
    }
    return "none";
}

#if !defined(__linux__)
// Elsewhere a process has no filters of its own: its sandbox, where there
// is one, is its job object (SandboxWindows.cpp).
Kind Available(bool) { return Kind::kNone; }
bool EnterChild(Kind&, long) noexcept { return true; }
void ShareNamespaces(Kind) noexcept {}
void BeforeLoad(Kind, const Limits&, Reporter, Besides) {}
void Loaded(Kind) {}
void AfterLoad(Kind, Besides) {}
#endif

}  // namespace torvasin::host::sandbox
