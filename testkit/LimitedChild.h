// Runs a piece of a test in a forked child whose writes can be made to fail as an ordinary user's
// would: a file-size limit (RLIMIT_FSIZE, with SIGXFSZ ignored unless asked otherwise, so a write
// past it fails with EFBIG, as on a full disk) or the rights of the user "nobody" (a read-only folder or an
// unreadable file then means something even when the tests run as root). Both carry over to
// commands the child runs.
//
// The body's answer is the child's exit status; RunLimitedChild answers it, or kChildNotSetUp
// when the child could not be set up (no "nobody", not root): the caller skips the case then.
#ifndef TESTKIT_LIMITEDCHILD_H
#define TESTKIT_LIMITEDCHILD_H

#include <cstdint>
#include <functional>
#include <string>

namespace lvtest {

struct ChildLimits {
    // Largest file the child may write, in bytes; negative: no limit.
    std::int64_t maxFileSize = -1;
    // Run as the user "nobody" (needs root).
    bool asNobody = false;
    // Leave SIGXFSZ as the child found it: a write past the limit then kills a program that does
    // not ignore the signal itself (what a tool meets under a shell's file-size limit).
    bool keepFileSizeSignal = false;
};

inline constexpr int kChildNotSetUp = 125;

int RunLimitedChild(const ChildLimits& limits, const std::function<int()>& body);

// Why a case cannot be made here ("" when it can): for GTEST_SKIP.
std::string LimitedChildUnavailable(const ChildLimits& limits);

} // namespace lvtest

#endif
