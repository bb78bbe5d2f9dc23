/*
 * Forks, applies the limits in the child, runs the body there and reduces the wait status to one
 * int. Because only the child changes user or limits, the test process keeps its own.
 */
#include "LimitedChild.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace lvtest {

std::string LimitedChildUnavailable(const ChildLimits& limits) {
    if (!limits.asNobody) return {};
    if (::geteuid() != 0) return "only root can become another user";
    if (::getpwnam("nobody") == nullptr) return "there is no user nobody";
    return {};
}

int RunLimitedChild(const ChildLimits& limits, const std::function<int()>& body) {
    if (!LimitedChildUnavailable(limits).empty()) return kChildNotSetUp;
    // Flushed before the fork, or text still buffered would be copied into the child and written
    // twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return kChildNotSetUp;
    if (pid == 0) {
        if (limits.asNobody) {
            const passwd* nobody = ::getpwnam("nobody");
            // The groups go before the user: after setuid the process is no longer root and could
            // not change them.
            if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                ::setuid(nobody->pw_uid) != 0)
                ::_exit(kChildNotSetUp);
        }
        if (limits.maxFileSize >= 0) {
            ::signal(SIGXFSZ, limits.keepFileSizeSignal ? SIG_DFL : SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(limits.maxFileSize), static_cast<rlim_t>(limits.maxFileSize)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kChildNotSetUp);
        }
        int status = kChildNotSetUp;
        try {
            status = body();
        } catch (...) {
            // Caught here so that an exception cannot unwind into the child's copy of the test
            // runner.
            status = 126;
        }
        // _exit does not flush stdio, so the body's output is written out first.
        std::fflush(nullptr);
        ::_exit(status);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGKILL (9) gives 137, as a shell reports it.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace lvtest
