#include "external/drivertools/linux/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    const auto child = DriverTools::StartChild(
        {"/bin/sh", "-c", "kill -" + std::to_string(signal) + " $$; exit 7"}, systemError);
    ASSERT_TRUE(child.has_value()) << systemError;
    const auto status = DriverTools::WaitForChild(*child, -1, systemError);
    ASSERT_TRUE(status.has_value()) << systemError;
    EXPECT_TRUE(WIFSIGNALED(*status)) << DriverTools::DescribeWaitStatus(*status);
    EXPECT_EQ(WIFSIGNALED(*status) ? WTERMSIG(*status) : 0, signal);
}

INSTANTIATE_TEST_SUITE_P(HeldOrIgnoredHere, ChildSignalsTest,
                         testing::Values(SIGHUP, SIGINT, SIGTERM, SIGPIPE));

// The wait ends when the child does, or, first, when its stop descriptor becomes readable: the
// child then goes on unwaited.
TEST(ChildWaitTest, EndsWithTheChildOrWhenStoppedFirst)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    int systemError = 0;
    const auto child = DriverTools::StartChild({"/bin/sh", "-c", "exec sleep 60"}, systemError);
    ASSERT_TRUE(child.has_value()) << systemError;
    std::thread stopper([&] { ASSERT_EQ(::write(ends[1], "x", 1), 1); });

    EXPECT_FALSE(DriverTools::WaitForChild(*child, ends[0], systemError).has_value());
    EXPECT_EQ(systemError, EINTR);
    stopper.join();

    ::kill(*child, SIGKILL);
    const auto status = DriverTools::WaitForChild(*child, -1, systemError);
    ASSERT_TRUE(status.has_value()) << systemError;
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)
        << DriverTools::DescribeWaitStatus(*status);
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(ChildWaitTest, AProgramThatCannotStartIsNotWaitedFor)
{
    int systemError = 0;
    EXPECT_FALSE(DriverTools::StartChild({"/nonexistent/program"}, systemError).has_value());
    EXPECT_EQ(systemError, ENOENT);
}

} // namespace
