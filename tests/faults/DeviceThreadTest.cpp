// The device thread that the fault matrix's bus runs on: tasks posted while it waits for a later
// task must not disturb that wait. The queue grows (and moves its elements) under the waiting
// thread; AddressSanitizer builds catch a wait that still reads the moved element.
#include "emulator/bus/DeviceThread.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace Frelk::Emulator::Bus
{
namespace
{

using namespace std::chrono_literals;

TEST(DeviceThreadTest, TasksPostedDuringAWaitRunAndTheLaterTaskStillRunsLast)
{
    CDeviceThread thread;
    std::mutex lock;
    std::vector<int> order;
    const auto record = [&](int value)
    {
        std::lock_guard guard(lock);
        order.push_back(value);
    };
    ASSERT_TRUE(thread.Schedule(100ms, [&] { record(-1); }));
    // Let the device thread start waiting for the later task.
    std::this_thread::sleep_for(20ms);
    constexpr int Posted = 64;
    for (int i = 0; i < Posted; ++i)
    {
        ASSERT_TRUE(thread.Post([&, i] { record(i); }));
    }
    std::atomic<bool> done = false;
    ASSERT_TRUE(thread.Schedule(150ms, [&] { done = true; }));
    while (!done)
    {
        std::this_thread::sleep_for(5ms);
    }
    std::lock_guard guard(lock);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(Posted + 1));
    EXPECT_EQ(order.back(), -1);
    for (int i = 0; i < Posted; ++i)
    {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

} // namespace
} // namespace Frelk::Emulator::Bus
