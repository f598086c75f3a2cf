#include "kernel/errors.h"

#include <gtest/gtest.h>

using namespace lslink::kernel;

namespace {

TEST(ErrorText, SystemErrorNumbers) {
    const std::pair<int, const char*> cases[] = {
        {1, "operation not permitted"},
        {2, "no such file or directory"},
        {11, "resource temporarily unavailable"},
        {13, "permission denied"},
        {22, "invalid argument"},
        {24, "too many open files"},
        {97, "address family not supported by protocol"},
        {132, "operation not possible due to RF-kill"},
        {73, "RFS specific error"},
        {116, "stale NFS file handle"},
        {41, "errno 41"},
        {58, "errno 58"},
        {0, "errno 0"},
        {133, "errno 133"},
        {4096, "errno 4096"},
        {-3, "errno -3"},
    };
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(errorText(number), text) << "errno " << number;
        const Error error = systemError(number);
        EXPECT_EQ(error.errnum, number);
        EXPECT_EQ(error.text, text) << "errno " << number;
    }
}

} // namespace
