#include "external/drivertools/linux/ChildProcess.h"

#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/wait.h>

namespace
{

// The program holds back the ending signals and ignores SIGPIPE; a child it starts (the driver
// installer) must take each signal as any program does, or it could never be stopped.
class ChildSignalsTest : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGHUP, SIGINT, SIGTERM})
        {
            sigaddset(&held, signal);
        }
        pthread_sigmask(SIG_BLOCK, &held, &m_mask);
        m_pipe = std::signal(SIGPIPE, SIG_IGN);
    }

    void TearDown() override
    {
        std::signal(SIGPIPE, m_pipe);
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }

private:
    sigset_t m_mask{};
    void (*m_pipe)(int) = SIG_DFL;
};

TEST_P(ChildSignalsTest, ChildEndsOnTheSignalSentToIt)
{
    const int signal = GetParam();
    int systemError = 0;
    const auto status = DriverTools::RunAndWait(
        {"/bin/sh", "-c", "kill -" + std::to_string(signal) + " $$; exit 7"}, systemError);
    ASSERT_TRUE(status.has_value()) << systemError;
    EXPECT_TRUE(WIFSIGNALED(*status)) << DriverTools::DescribeWaitStatus(*status);
    EXPECT_EQ(WIFSIGNALED(*status) ? WTERMSIG(*status) : 0, signal);
}

INSTANTIATE_TEST_SUITE_P(HeldOrIgnoredHere, ChildSignalsTest,
                         testing::Values(SIGHUP, SIGINT, SIGTERM, SIGPIPE));

} // namespace
