// An instrument host for tests: a virtual clock stepped by hand, and a log of what the instrument
// announced. Single-threaded: tasks run on the caller's thread inside RunUntilIdle / Advance.
#pragma once

#include "emulator/InstrumentHost.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Frelk::Emulator::Test
{

class CManualHost final : public IInstrumentHost
{
public:
    void Schedule(std::chrono::microseconds delay, std::function<void()> task) override;
    void OnBulkInReady() override { ++BulkInReady; }
    void OnInterruptReady() override { ++InterruptReady; }
    void OnDetached() override { Presence.push_back("detached"); }
    void OnAttached() override { Presence.push_back("attached"); }

    // Runs every task due within the limit, in due order, moving the clock to each one.
    void RunUntilIdle(std::chrono::microseconds limit = std::chrono::hours{1});
    // Runs what falls due within the next span and leaves the clock at its end.
    void Advance(std::chrono::microseconds span);

    std::chrono::microseconds Now() const { return m_now; }
    std::size_t PendingTasks() const { return m_tasks.size(); }

    int BulkInReady = 0;
    int InterruptReady = 0;
    std::vector<std::string> Presence;

private:
    struct CTask
    {
        std::chrono::microseconds Due;
        std::uint64_t Order;
        std::function<void()> Run;
    };

    // False when no task is due by the deadline.
    bool RunNextDueBy(std::chrono::microseconds deadline);

    std::chrono::microseconds m_now{0};
    std::uint64_t m_nextOrder = 0;
    std::vector<CTask> m_tasks;
};

} // namespace Frelk::Emulator::Test
