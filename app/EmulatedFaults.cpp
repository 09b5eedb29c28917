/*
 * Keeps the named emulated faults in two kinds: those that change the instrument's fault plan
 * through an Apply function, and those of the USB pipes, looked up in a table of their own. The
 * pipe entries are also appended to the shared table with an Apply that does nothing, so lookups
 * by name and listings see every fault. EmulatedFaultPlan and EmulatedPipeFault each take only
 * their own kind from the same list of names.
 */
#include "app/EmulatedFaults.h"

#include "emulator/InstrumentConfig.h"

#include <algorithm>

using Frelk::Emulator::CFaultPlan;
using Frelk::Emulator::EPhase;
using Frelk::Emulator::Bus::CPipeFault;
using Frelk::Emulator::Bus::EPipeFault;

namespace
{

// Faults of the USB pipes below the instrument: the bus fails its transfers, not the instrument.
struct CPipeFaultEntry
{
    const char* Name;
    const char* Description;
    CPipeFault Fault;
};

// Each entry pairs the pipe fault with the phase it is tied to; EmulatedPipeFault copies the Fault
// field unchanged.
const CPipeFaultEntry PipeFaultTable[] = {
    {"usb-stall-bulk-out",
     "bulk OUT stalls from the first erase request on",
     {EPipeFault::StallBulkOut, EPhase::Erase}},
    {"usb-stall-bulk-in",
     "bulk IN stalls from the first erase request on",
     {EPipeFault::StallBulkIn, EPhase::Erase}},
    {"usb-stall-interrupt",
     "interrupt IN stalls from the first census request on",
     {EPipeFault::StallInterrupt, EPhase::Census}},
    {"usb-write-error",
     "the first data chunk's transfer fails with a protocol error",
     {EPipeFault::WriteError, EPhase::TransferData}},
    {"usb-write-never-completes",
     "the first data chunk's transfer never completes",
     {EPipeFault::WriteNeverCompletes, EPhase::TransferData}},
    {"usb-read-fails-once",
     "the read for the protocol query's reply fails once",
     {EPipeFault::ReadFailsOnce, EPhase::ProtocolQuery}},
    {"usb-read-keeps-failing",
     "every read fails from the first data chunk on",
     {EPipeFault::ReadKeepsFailing, EPhase::TransferData}},
    {"usb-vanish-in-flight",
     "leaves the bus while the first data chunk is in flight",
     {EPipeFault::VanishInFlight, EPhase::TransferData}},
};

// The instrument's own faults followed by the pipe faults, which leave the instrument's plan alone.
std::vector<CEmulatedFault> WithPipeFaults(std::vector<CEmulatedFault> table)
{
    for (const CPipeFaultEntry& entry : PipeFaultTable)
    {
        // An empty Apply lets EmulatedFaultPlan accept a pipe fault's name without changing the
        // plan.
        table.push_back({entry.Name, entry.Description, [](CFaultPlan&) {}});
    }
    return table;
}

} // namespace

const std::vector<CEmulatedFault>& EmulatedFaultTable()
{
    static const std::vector<CEmulatedFault> table{
        {"unplug-during-erase", "leaves the bus on the first erase request",
         [](CFaultPlan& plan) { plan.UnplugAtPhase = EPhase::Erase; }},
        {"unplug-during-transfer", "leaves the bus on the first data chunk",
         [](CFaultPlan& plan) { plan.UnplugAtPhase = EPhase::TransferData; }},
        {"refuse-erase", "refuses to erase its first sector",
         [](CFaultPlan& plan) { plan.FailEraseOfSector = 0; }},
        {"refuse-transfer-end", "refuses the end of the transfer",
         [](CFaultPlan& plan) { plan.StatusFaults.push_back(Frelk::Emulator::Faults::RefuseTransferEnd()); }},
        {"stay-in-os", "comes back from the reboot into update mode still in its OS",
         [](CFaultPlan& plan) { plan.StayInOsOnUpdateReboot = true; }},
        {"old-version-after-restart", "still reports OS v0.98 build 500 after the update",
         [](CFaultPlan& plan) {
             // The plug notice shows version 98 as v0.98, from 98 / 100 and 98 % 100.
             plan.VersionAfterRestart = Frelk::Emulator::CFirmwareVersion{98, 500};
         }},
        {"held-by-other-application", "another application holds the instrument open",
         [](CFaultPlan& plan) { plan.HeldByAnotherApplication = true; }},
        {"stay-away-after-update-reboot", "stays away after the reboot into update mode",
         [](CFaultPlan& plan) { plan.StayAwayAfterRebootInto = Frelk::Emulator::ComponentUpdate; }},
        {"stay-away-after-restart", "stays away after the restart into its OS",
         [](CFaultPlan& plan) { plan.StayAwayAfterRebootInto = Frelk::Emulator::ComponentOs; }},
    };
    // Both tables are function-local statics, built once on the first call; the returned reference
    // stays valid for the program's life.
    static const std::vector<CEmulatedFault> withPipeFaults = WithPipeFaults(table);
    return withPipeFaults;
}

const CEmulatedFault* FindEmulatedFault(std::string_view name)
{
    const auto& table = EmulatedFaultTable();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [name](const CEmulatedFault& fault) { return fault.Name == name; });
    // The pointer points into the static table, so it stays valid; the first entry with the name
    // is taken.
    return found != table.end() ? &*found : nullptr;
}

CFaultPlan EmulatedFaultPlan(const std::vector<std::string>& names)
{
    CFaultPlan plan;
    for (const std::string& name : names)
    {
        if (const CEmulatedFault* fault = FindEmulatedFault(name))
        {
            // Faults apply in the order named: two that set the same field leave the later one's
            // value (unplug-during-erase then unplug-during-transfer ends at TransferData), while
            // refuse-transfer-end named twice appends its status fault twice.
            fault->Apply(plan);
        }
    }
    return plan;
}

std::optional<CPipeFault> EmulatedPipeFault(const std::vector<std::string>& names)
{
    std::optional<CPipeFault> fault;
    for (const std::string& name : names)
    {
        for (const CPipeFaultEntry& entry : PipeFaultTable)
        {
            if (name == entry.Name)
            {
                // There is no break: a later name replaces an earlier match, so the last pipe
                // fault named wins.
                fault = entry.Fault;
            }
        }
    }
    return fault;
}
