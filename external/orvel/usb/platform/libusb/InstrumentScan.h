// The instruments on the bus: USB devices of the maker's vendor id that have the instrument
// interface, each with its path, in bus and address order. Other devices of the vendor id are not
// listed.
#pragma once

#include "external/orvel/usb/platform/PlatformResult.h"
#include "external/orvel/usb/platform/libusb/InstrumentInterface.h"

#include <cstdint>
#include <libusb.h>
#include <span>
#include <string>
#include <vector>

namespace Orvel::USB::Platform::LibUsb
{

// libusb's device list of a moment; the devices stay valid while it exists. May block briefly.
class CDeviceList
{
public:
    explicit CDeviceList(libusb_context* context);
    CDeviceList(const CDeviceList&) = delete;
    CDeviceList& operator=(const CDeviceList&) = delete;
    ~CDeviceList();

    CResult GetResult() const { return m_result; }
    std::span<libusb_device* const> Devices() const;

private:
    libusb_device** m_devices = nullptr;
    std::size_t m_count = 0;
    CResult m_result;
};

struct CFoundInstrument
{
    std::string Path;
    libusb_device* Device = nullptr; // valid while the list it came from exists
    CInstrumentInterface Interface;
};

struct CInstrumentScan
{
    std::vector<CFoundInstrument> Instruments;
    // Devices of the vendor id whose configuration could not be read.
    std::vector<CResult> Failures;
};

CInstrumentScan ScanInstruments(const CDeviceList& list, std::uint16_t vendorId);

} // namespace Orvel::USB::Platform::LibUsb
