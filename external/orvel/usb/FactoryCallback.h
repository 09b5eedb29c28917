// What the device manager reports about devices coming and going. GUI thread, except
// OnManagerError, which the event-listener thread may also call.
#pragma once

#include "external/orvel/usb/USBResult.h"

#include <cstdint>

namespace Orvel::USB
{

class IFactoryCallback
{
public:
    virtual ~IFactoryCallback() = default;

    // A new device was described successfully.
    virtual void OnDeviceArrived(std::int32_t slot) = 0;
    // A known device disappeared and its slot was freed.
    virtual void OnDeviceRemoved(std::int32_t slot) = 0;
    // A device could not be described or opened; code 2 means another application holds it.
    virtual void OnDeviceError(std::int32_t slot, const CUSBResult& result) = 0;
    // An error not tied to a slot.
    virtual void OnManagerError(const CUSBResult& result) = 0;
};

} // namespace Orvel::USB
