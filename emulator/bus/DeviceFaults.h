// What the emulated bus can make go wrong for one hosted instrument, on top of the faults the
// instrument commits itself.
#pragma once

#include "external/orvel/usb/platform/PlatformResult.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Frelk::Emulator::Bus
{

struct CDeviceFaults
{
    // Every open of the device fails with this (HeldByOther, NoPermission, Failed, ...).
    std::optional<Orvel::USB::Platform::CResult> OpenFailure;
    // bRequest values of control transfers that stall (standard and vendor alike).
    std::vector<std::uint8_t> StallingControlRequests;
    // Legacy I/O control codes the driver rejects.
    std::vector<std::uint32_t> FailingIoControls;
    // The next this many listings of its class report the device as unreadable instead of its path.
    std::uint32_t ListingFailures = 0;
    // Bulk OUT transfers are accepted but never carried out: only cancelling them, closing the
    // device or unplugging it ends them (a device that stopped taking data).
    bool BulkOutNeverCompletes = false;
    // Every read of the interrupt or the bulk IN pipe fails with this as soon as it is started
    // (a pipe that keeps failing, EPIPE or EIO on hardware).
    std::optional<Orvel::USB::Platform::CResult> InterruptReadFailure;
    std::optional<Orvel::USB::Platform::CResult> BulkInReadFailure;
};

} // namespace Frelk::Emulator::Bus
