// A switch that makes the unit tests' allocations fail: this test program
// replaces the global operator new, which then throws std::bad_alloc at the
// allocation chosen. Off unless a FailingAllocations is alive. Sanitizers
// bring an operator new of their own; under them the switch is absent and
// the cases that need it are skipped.
#pragma once

#include <functional>

namespace alloc {

// Whether this build has the switch.
bool available();

// While alive, the nth allocation from its construction on (1: the first)
// fails, and with `fromThenOn` every one after it too, as when the address
// space is used up.
class FailingAllocations {
  public:
    FailingAllocations(long nth, bool fromThenOn);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    // Whether an allocation has failed so far.
    bool failed() const;
};

// How many allocations `run` makes.
long allocationsOf(const std::function<void()>& run);

} // namespace alloc
