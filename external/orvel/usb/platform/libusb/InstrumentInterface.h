// Which interface of a USB device is the instrument's: the first whose alternate setting 0 is
// vendor-specific and has an interrupt IN, a bulk IN and a bulk OUT endpoint.
#pragma once

#include "external/orvel/usb/platform/UsbPlatform.h"

#include <cstdint>
#include <libusb.h>
#include <optional>
#include <vector>

namespace Orvel::USB::Platform::LibUsb
{

struct CInstrumentInterface
{
    std::uint8_t Number = 0;
    // Every endpoint of alternate setting 0, in descriptor order.
    std::vector<CPipeInfo> Pipes;
};

std::optional<CInstrumentInterface> FindInstrumentInterface(const libusb_config_descriptor& config);

} // namespace Orvel::USB::Platform::LibUsb
