#include "tests/soak/SoakCycle.h"

#include "resources/CarriedImage.h"
#include "tests/support-stack/SmallContainer.h"

#include <algorithm>
#include <array>

namespace Frelk::Test
{

namespace
{

using namespace std::chrono_literals;
using EKind = CProgressLog::EKind;
using EState = CUpdateEngine::EState;
using Emulator::CFaultPlan;
using Emulator::EPhase;
using Emulator::EReplyFault;

constexpr std::chrono::milliseconds ReplyTimeout = 200ms;
constexpr std::chrono::milliseconds CycleGuard = 30s;
// Every this many cycles the update carries the program's own container; else a small one.
constexpr int CarriedEvery = 25;

struct CRequest
{
    std::int32_t ProtocolId;
    std::int32_t MsgId;
    std::uint32_t MaxOccurrence; // in one run
};

// The requests of one run that answer: Ctrl version and protocol queries, the display's info,
// begin and end, the IT info, the 4 erases, begin, the 5 chunks and end of the small container.
constexpr std::array<CRequest, 10> Requests{{
    {7, 0, 2},
    {7, 2, 1},
    {6, 4, 1},
    {6, 0, 1},
    {6, 2, 1},
    {2, 0, 1},
    {2, 8, 4},
    {2, 2, 1},
    {2, 4, 5},
    {2, 6, 1},
}};

struct CUnplugPhase
{
    EPhase Phase;
    std::uint32_t MaxOccurrence; // requests of the phase in one run of the small container
};

constexpr std::array<CUnplugPhase, 9> UnplugPhases{{
    {EPhase::VersionQuery, 2},
    {EPhase::RebootToUpdate, 1},
    {EPhase::ProtocolQuery, 1},
    {EPhase::Info, 1},
    {EPhase::Erase, 4},
    {EPhase::TransferBegin, 1},
    {EPhase::TransferData, 5},
    {EPhase::TransferEnd, 1},
    {EPhase::RestartToOs, 1},
}};

// The program's own container now and then; else a small one of 4 sectors and 5 chunks whose
// contents differ from cycle to cycle.
std::vector<std::uint8_t> ContainerFor(int cycle)
{
    const auto carried = CarriedContainer();
    if (cycle % CarriedEvery == 0 && !carried.empty())
    {
        return {carried.begin(), carried.end()};
    }
    return SmallContainer(100, 534, 200000, static_cast<std::uint32_t>(cycle));
}

bool IsWaitingForInstrument(EState state)
{
    return state == EState::Rebooting || state == EState::WaitingForRestart;
}

} // namespace

void CSoakReport::Print(std::FILE* out) const
{
    std::fprintf(out, "cycles: %d\n", Cycles);
    std::fprintf(out, "completed updates: %d, failed updates: %d\n", CompletedUpdates, FailedUpdates);
    std::fprintf(out, "faults injected:\n");
    for (const auto& [kind, count] : FaultsByKind)
    {
        std::fprintf(out, "  %-24s %d\n", kind.c_str(), count);
    }
    for (const std::string& failure : Failures)
    {
        std::fprintf(out, "FAILED: %s\n", failure.c_str());
    }
}

CSoakRun::CSoakRun(std::uint32_t seed) : m_random(seed), m_stack(ReplyTimeout, CycleGuard) {}

CSoakReport CSoakRun::Run(int cycles)
{
    m_stack.AddInstrument({});
    if (!m_stack.WaitForLink())
    {
        m_report.Failures.push_back("no census at the start: " + m_stack.Failure());
        return m_report;
    }
    for (int cycle = 1; cycle <= cycles && m_report.Failures.empty(); ++cycle)
    {
        m_stack.RestartGuard();
        ++m_report.Cycles;
        RunCycle(cycle);
    }
    return m_report;
}

bool CSoakRun::RunCycle(int cycle)
{
    if (!m_stack.LoadContainer(ContainerFor(cycle)))
    {
        return Fail(cycle, "the container does not validate");
    }
    CFaultPlan plan;
    ++m_report.FaultsByKind[PlanFault(plan)];
    m_stack.Instrument().SetFaults(plan);
    m_stack.Log().Clear();
    if (!m_stack.StartUpdate())
    {
        return Fail(cycle, "the update did not start: " + m_stack.Log().StatusLine());
    }
    if (!WaitForRunEnd())
    {
        return Fail(cycle, m_stack.Failure());
    }
    const bool completed = m_stack.Log().Contains(EKind::Message, "Update completed successfully.");
    ++(completed ? m_report.CompletedUpdates : m_report.FailedUpdates);
    m_stack.Instrument().SetFaults({});
    return RecoverWithCensus() || Fail(cycle, "no census after plugging back: " + m_stack.Failure());
}

// A run ends when the engine stops being busy, or waits for an instrument that stays away.
bool CSoakRun::WaitForRunEnd()
{
    CUpdateEngine& engine = m_stack.Engine();
    const auto ended = [&]
    {
        return !engine.IsBusy() ||
               (IsWaitingForInstrument(engine.GetState()) && !m_stack.Instrument().IsAttached());
    };
    do
    {
        if (!m_stack.WaitUntil(ended, "the run to end"))
        {
            return false;
        }
        m_stack.RunFor(ReplyTimeout * 3 / 2);
    } while (!ended());
    return true;
}

// The plug-in after a failure with the instrument away is ignored, and one the engine was waiting
// for is judged; the next one starts the census.
bool CSoakRun::RecoverWithCensus()
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        m_stack.Log().Clear();
        if (!m_stack.Replug())
        {
            return false;
        }
        if (m_stack.Engine().GetState() == EState::Idle && m_stack.Log().Count(EKind::EnableUpdate) > 0 &&
            m_stack.Log().Values(EKind::EnableUpdate).back() == 1)
        {
            return true;
        }
    }
    return false;
}

bool CSoakRun::Fail(int cycle, const std::string& what)
{
    m_report.Failures.push_back("cycle " + std::to_string(cycle) + ": " + what + " (status line: \"" +
                                m_stack.Log().StatusLine() + "\")");
    return false;
}

std::string CSoakRun::PlanFault(CFaultPlan& plan)
{
    switch (std::uniform_int_distribution<int>(0, 10)(m_random))
    {
    case 0:
        return "none";
    case 1:
        plan.ReplyFaults = {{PickRequest(), EReplyFault::NoReply, {}}};
        return "no reply";
    case 2:
        plan.ReplyFaults = {{PickRequest(), EReplyFault::Delay, ReplyTimeout * 3 / 2}};
        return "late reply";
    case 3:
        plan.ReplyFaults = {{PickRequest(), EReplyFault::CorruptCrc, {}}};
        return "corrupt CRC";
    case 4:
        plan.ReplyFaults = {{PickRequest(), EReplyFault::WrongLength, {}}};
        return "wrong length";
    case 5:
        plan.StatusFaults = {{PickRequest(), 1}};
        return "non-zero status";
    case 6:
        plan.FailEraseOfSector = std::uniform_int_distribution<std::uint32_t>(0, 3)(m_random);
        return "erase fails";
    case 7:
        PlanPhaseUnplug(plan);
        return "unplug at phase";
    case 8:
        plan.StayInOsOnUpdateReboot = true;
        return "still OS after reboot";
    case 9:
        plan.StayAwayAfterReboot = true;
        return "stays away after reboot";
    default:
        plan.VersionAfterRestart = Emulator::CFirmwareVersion{101, 7};
        return "other version";
    }
}

// Any request of a phase in the coming run; the phase's requests are counted from the plan.
void CSoakRun::PlanPhaseUnplug(CFaultPlan& plan)
{
    const CUnplugPhase& phase =
        UnplugPhases[std::uniform_int_distribution<std::size_t>(0, UnplugPhases.size() - 1)(m_random)];
    plan.UnplugAtPhase = phase.Phase;
    plan.UnplugAtOccurrence = std::uniform_int_distribution<std::uint32_t>(1, phase.MaxOccurrence)(m_random);
}

// A request of the coming run; its occurrence counts over the instrument's whole life.
Emulator::CMessageSelector CSoakRun::PickRequest()
{
    const CRequest& request =
        Requests[std::uniform_int_distribution<std::size_t>(0, Requests.size() - 1)(m_random)];
    const std::uint32_t nth =
        std::uniform_int_distribution<std::uint32_t>(1, request.MaxOccurrence)(m_random);
    return {request.ProtocolId, request.MsgId, Received(request.ProtocolId, request.MsgId) + nth};
}

std::uint32_t CSoakRun::Received(std::int32_t protocolId, std::int32_t msgId)
{
    const auto frames = m_stack.Instrument().Observe().Frames;
    return static_cast<std::uint32_t>(std::count_if(
        frames.begin(), frames.end(),
        [&](const Emulator::CReceivedFrame& frame)
        { return frame.ProtocolId == protocolId && static_cast<std::int32_t>(frame.MsgId) == msgId; }));
}

} // namespace Frelk::Test
