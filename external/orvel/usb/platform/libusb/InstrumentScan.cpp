/*
 * Takes libusb's device list once and filters it down to instruments. For each device of the
 * vendor id it reads the active configuration, or the first one, and searches it for the
 * instrument interface. Read failures are collected, and the instruments found are sorted by bus,
 * then address. The device pointers stay owned by the CDeviceList.
 */
#include "external/orvel/usb/platform/libusb/InstrumentScan.h"

#include "external/orvel/usb/platform/libusb/DevicePath.h"
#include "external/orvel/usb/platform/libusb/LibUsbResult.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace Orvel::USB::Platform::LibUsb
{

namespace
{

// The active configuration, or the first one while the device is not configured.
int ReadConfiguration(libusb_device* device, libusb_config_descriptor*& config)
{
    const int active = libusb_get_active_config_descriptor(device, &config);
    // Only LIBUSB_ERROR_NOT_FOUND, an unconfigured device, falls back to configuration 0; every
    // other result is returned as it is.
    if (active != LIBUSB_ERROR_NOT_FOUND)
    {
        return active;
    }
    return libusb_get_config_descriptor(device, 0, &config);
}

// Bus by bus, in the order the devices enumerated.
std::tuple<int, int> BusOrder(libusb_device* device)
{
    return {libusb_get_bus_number(device), libusb_get_device_address(device)};
}

} // namespace

CDeviceList::CDeviceList(libusb_context* context)
{
    const ssize_t count = libusb_get_device_list(context, &m_devices);
    if (count < 0)
    {
        // Reset so that the destructor frees nothing after a failed listing; Devices() is then
        // empty because m_count stays 0.
        m_devices = nullptr;
        m_result = ResultOf(static_cast<int>(count));
        return;
    }
    m_count = static_cast<std::size_t>(count);
}

CDeviceList::~CDeviceList()
{
    if (m_devices != nullptr)
    {
        // The 1 also drops the reference libusb holds on each device, so pointers from Devices()
        // and from CFoundInstrument must not outlive the list.
        libusb_free_device_list(m_devices, 1);
    }
}

std::span<libusb_device* const> CDeviceList::Devices() const
{
    return {m_devices, m_count};
}

CInstrumentScan ScanInstruments(const CDeviceList& list, std::uint16_t vendorId)
{
    CInstrumentScan scan;
    for (libusb_device* device : list.Devices())
    {
        libusb_device_descriptor descriptor{};
        // A device whose descriptor cannot be read is skipped without adding a failure, unlike a
        // configuration read failure.
        if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS ||
            descriptor.idVendor != vendorId)
        {
            continue;
        }
        libusb_config_descriptor* config = nullptr;
        const int read = ReadConfiguration(device, config);
        if (read != LIBUSB_SUCCESS)
        {
            scan.Failures.push_back(ResultOf(read));
            continue;
        }
        std::optional<CInstrumentInterface> found = FindInstrumentInterface(*config);
        // The result holds copied values, so the descriptor can be freed before the result is
        // used.
        libusb_free_config_descriptor(config);
        if (found)
        {
            scan.Instruments.push_back({DevicePathOf(device), device, std::move(*found)});
        }
    }
    std::sort(scan.Instruments.begin(), scan.Instruments.end(),
              [](const auto& a, const auto& b) { return BusOrder(a.Device) < BusOrder(b.Device); });
    return scan;
}

} // namespace Orvel::USB::Platform::LibUsb
