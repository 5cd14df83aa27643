// What the process holds: memory, handles (descriptors natively) and
// threads, measured through what the meter opened before the plug-in
// played, so that a plug-in that fills the descriptor table cannot stop
// the measurement. A measurement that cannot be made says why.
#ifndef TORVASIN_VALIDATE_CHECKS_USAGE_H
#define TORVASIN_VALIDATE_CHECKS_USAGE_H

#include <cstdint>
#include <string>

namespace torvasin::validate {

struct Usage {
    std::uint64_t memory = 0;  // bytes
    std::uint64_t handles = 0;
    std::uint64_t threads = 0;
};

class Meter {
public:
    Meter();
    ~Meter();
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    // False with the reason in error when a measurement cannot be made.
    bool Measure(Usage& usage, std::string& error);

private:
    int statm_ = -1;
    int fds_ = -1;
    int tasks_ = -1;
    std::string openError_;
};

}  // namespace torvasin::validate

#endif  // TORVASIN_VALIDATE_CHECKS_USAGE_H
