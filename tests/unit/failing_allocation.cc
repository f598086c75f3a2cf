#include "failing_allocation.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define LSLINK_OWN_OPERATOR_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define LSLINK_OWN_OPERATOR_NEW 0
#endif
#endif
#ifndef LSLINK_OWN_OPERATOR_NEW
#define LSLINK_OWN_OPERATOR_NEW 1
#endif

namespace {

bool counting = false;
long made = 0;   // allocations while counting
long failAt = 0; // 0: none fails
bool failRest = false;
bool hasFailed = false;

} // namespace

namespace alloc {

bool available() {
    return LSLINK_OWN_OPERATOR_NEW != 0;
}

FailingAllocations::FailingAllocations(long nth, bool fromThenOn) {
    made = 0;
    failAt = nth;
    failRest = fromThenOn;
    hasFailed = false;
    counting = true;
}

FailingAllocations::~FailingAllocations() {
    counting = false;
    failAt = 0;
}

// Asked of the switch that is alive, though its state is the replaced
// operator new's, which is global.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
bool FailingAllocations::failed() const {
    return hasFailed;
}

long allocationsOf(const std::function<void()>& run) {
    made = 0;
    failAt = 0;
    counting = true;
    run();
    counting = false;
    return made;
}

} // namespace alloc

#if LSLINK_OWN_OPERATOR_NEW

void* operator new(std::size_t size) {
    if (counting) {
        ++made;
        if (failAt != 0 && (made == failAt || (failRest && made > failAt))) {
            hasFailed = true;
            throw std::bad_alloc();
        }
    }
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t /*size*/) noexcept {
    std::free(block);
}

#endif
