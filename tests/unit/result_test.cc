// Reading what a result does not hold ends the process in every build, the
// release build too, where an assertion would be compiled out.
#include "kernel/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

using namespace lslink::kernel;

namespace {

Result<std::string> lookUp(bool found) {
    if (!found)
        return Failure{Error{ENOENT, "no entry named eth0"}};
    return std::string("eth0");
}

// Another call's failure passed on as it is, as a Result of another type
// and as a Status.
Result<int> lengthOf(bool found) {
    const Result<std::string> name = lookUp(found);
    if (!name.ok())
        return name.failure();
    return static_cast<int>(name.value().size());
}

TEST(Result, AFailurePassedOnKeepsItsNumberAndText) {
    const Result<int> failed = lengthOf(false);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().errnum, ENOENT);
    EXPECT_EQ(failed.error().text, "no entry named eth0");
    const Status status = failed.status();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().errnum, ENOENT);
    EXPECT_EQ(status.error().text, "no entry named eth0");

    const Result<int> found = lengthOf(true);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value(), 4);
    EXPECT_TRUE(found.status().ok());
}

// The line is the first and whole line on standard error; an emulator
// (qemu-user in the cross builds) may add one of its own after it.
TEST(ResultDeathTest, TheValueOfAFailureAbortsNamingItsText) {
    Result<std::string> failed = lookUp(false);
    const Result<std::string>& readOnly = failed;
    EXPECT_EXIT((void)failed.value().size(), testing::KilledBySignal(SIGABRT),
                "^lslink: value\\(\\) of a failure: no entry named eth0\n");
    EXPECT_EXIT((void)readOnly.value().size(), testing::KilledBySignal(SIGABRT),
                "value\\(\\) of a failure: no entry named eth0");
}

TEST(ResultDeathTest, TheErrorOfASuccessAborts) {
    const Result<std::string> found = lookUp(true);
    const Status status;
    EXPECT_EXIT((void)found.error().errnum, testing::KilledBySignal(SIGABRT),
                "^lslink: error\\(\\) of a success\n");
    EXPECT_EXIT((void)found.failure(), testing::KilledBySignal(SIGABRT),
                "error\\(\\) of a success");
    EXPECT_EXIT((void)status.error().errnum, testing::KilledBySignal(SIGABRT),
                "error\\(\\) of a success");
}

} // namespace
