#include "app/EmulatedFaults.h"

#include "emulator/InstrumentConfig.h"

#include <algorithm>

using Frelk::Emulator::CFaultPlan;
using Frelk::Emulator::EPhase;

const std::vector<CEmulatedFault>& EmulatedFaultTable()
{
    static const std::vector<CEmulatedFault> table{
        {"unplug-during-erase", "the instrument leaves the bus on the first erase request",
         [](CFaultPlan& plan) { plan.UnplugAtPhase = EPhase::Erase; }},
        {"unplug-during-transfer", "the instrument leaves the bus on the first data chunk",
         [](CFaultPlan& plan) { plan.UnplugAtPhase = EPhase::TransferData; }},
        {"refuse-erase", "the instrument refuses to erase its first sector",
         [](CFaultPlan& plan) { plan.FailEraseOfSector = 0; }},
        {"refuse-transfer-end", "the instrument refuses the end of the transfer",
         [](CFaultPlan& plan) { plan.StatusFaults.push_back(Frelk::Emulator::Faults::RefuseTransferEnd()); }},
        {"stay-in-os", "the instrument comes back from the reboot into update mode still in its OS",
         [](CFaultPlan& plan) { plan.StayInOsOnUpdateReboot = true; }},
        {"old-version-after-restart", "the instrument still reports OS v0.98 build 500 after the update",
         [](CFaultPlan& plan) {
             plan.VersionAfterRestart = Frelk::Emulator::CFirmwareVersion{98, 500};
         }},
        {"held-by-other-application", "another application holds the instrument open",
         [](CFaultPlan& plan) { plan.HeldByAnotherApplication = true; }},
        {"stay-away-after-update-reboot",
         "the instrument does not come back from the reboot into update mode",
         [](CFaultPlan& plan) { plan.StayAwayAfterRebootInto = Frelk::Emulator::ComponentUpdate; }},
        {"stay-away-after-restart", "the instrument does not come back from the restart into its OS",
         [](CFaultPlan& plan) { plan.StayAwayAfterRebootInto = Frelk::Emulator::ComponentOs; }},
    };
    return table;
}

const CEmulatedFault* FindEmulatedFault(std::string_view name)
{
    const auto& table = EmulatedFaultTable();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [name](const CEmulatedFault& fault) { return fault.Name == name; });
    return found != table.end() ? &*found : nullptr;
}

CFaultPlan EmulatedFaultPlan(const std::vector<std::string>& names)
{
    CFaultPlan plan;
    for (const std::string& name : names)
    {
        if (const CEmulatedFault* fault = FindEmulatedFault(name))
        {
            fault->Apply(plan);
        }
    }
    return plan;
}
