// The cycles of the soak test: one stack and one instrument for the whole run; per cycle a fault
// drawn from a seeded generator, an update, and the plug-back that must end in a census. GUI
// thread only.
#pragma once

#include "emulator/Faults.h"
#include "tests/support-stack/UpdateStack.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace Frelk::Test
{

struct CSoakReport
{
    int Cycles = 0;
    std::map<std::string, int> FaultsByKind; // planned faults, by kind
    int CompletedUpdates = 0;                // runs that ended in "Update completed successfully."
    int FailedUpdates = 0;                   // runs that ended with an error on the status line
    std::vector<std::string> Failures;       // cycles that hung or did not recover

    void Print(std::FILE* out) const;
};

class CSoakRun
{
public:
    explicit CSoakRun(std::uint32_t seed);

    CSoakReport Run(int cycles);

private:
    // Plans one fault, names its kind.
    std::string PlanFault(Emulator::CFaultPlan& plan);
    void PlanPhaseUnplug(Emulator::CFaultPlan& plan);
    Emulator::CMessageSelector PickRequest();
    std::uint32_t Received(std::int32_t protocolId, std::int32_t msgId);

    bool RunCycle(int cycle);
    bool WaitForRunEnd();
    bool RecoverWithCensus();
    bool Fail(int cycle, const std::string& what);

    std::mt19937 m_random;
    CUpdateStack m_stack;
    CSoakReport m_report;
};

} // namespace Frelk::Test
