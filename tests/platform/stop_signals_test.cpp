// Stop signals wait for the program to take them, until it asks that the next one end it at once.

#include "platform/stop_signals.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using koltar::StopSignals;

TEST(StopSignals, WaitForTheProgramUntilTheNextIsToEndItAtOnce)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        // In a child, which only the async-signal-safe calls below may run in.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            StopSignals::blockInThisThread();
            ::raise(signal);
            if (!StopSignals::pending())
                ::_exit(1);
            // The program takes the first, as its event loop does.
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, signal);
            const timespec now {};
            if (::sigtimedwait(&set, nullptr, &now) != signal)
                ::_exit(2);
            StopSignals::endAtOnceOnTheNext();
            ::raise(signal);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
    }
}
