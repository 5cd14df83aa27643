// The host kit's names, and the support library's, as the tests use them.
#ifndef TORVASIN_TESTS_HOST_H
#define TORVASIN_TESTS_HOST_H

#include <initializer_list>

#include "Calls.h"
#include "Slots.h"
#include "TraceComparison.h"

namespace torvasin::test {

using host::Answer;
using host::Call;
using host::Count;
using host::Describe;
using host::Join;
using host::Only;
using host::Trace;
using support::CompareOptions;
namespace call = host::call;

// Builds an expected trace from calls and whole fragments.
class TraceBuilder {
public:
    TraceBuilder& Add(const Call& call) {
        trace_.push_back(call);
        return *this;
    }
    TraceBuilder& Add(std::initializer_list<Call> calls) {
        trace_.insert(trace_.end(), calls);
        return *this;
    }
    TraceBuilder& Add(const Trace& fragment) {
        trace_.insert(trace_.end(), fragment.begin(), fragment.end());
        return *this;
    }
    Trace Build() const { return trace_; }
    operator Trace() const { return trace_; }

private:
    Trace trace_;
};

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_HOST_H
