/*
 * Picks the instrument's interface out of a configuration descriptor. For each interface it takes
 * alternate setting 0 and skips it unless the setting is vendor-specific. It then turns the
 * endpoints into pipe records and returns the first interface that has an interrupt IN, a bulk IN
 * and a bulk OUT pipe.
 */
#include "external/orvel/usb/platform/libusb/InstrumentInterface.h"

#include <algorithm>

namespace Orvel::USB::Platform::LibUsb
{

namespace
{

constexpr std::uint8_t VendorSpecificClass = 0xFF;

EPipeType PipeTypeOf(std::uint8_t attributes)
{
    // Only the transfer-type bits count; the one value left, 0, is control.
    switch (attributes & LIBUSB_TRANSFER_TYPE_MASK)
    {
    case LIBUSB_ENDPOINT_TRANSFER_TYPE_ISOCHRONOUS:
        return EPipeType::Isochronous;
    case LIBUSB_ENDPOINT_TRANSFER_TYPE_BULK:
        return EPipeType::Bulk;
    case LIBUSB_ENDPOINT_TRANSFER_TYPE_INTERRUPT:
        return EPipeType::Interrupt;
    default:
        return EPipeType::Control;
    }
}

std::vector<CPipeInfo> PipesOf(const libusb_interface_descriptor& setting)
{
    std::vector<CPipeInfo> pipes;
    for (int i = 0; i < setting.bNumEndpoints; ++i)
    {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
        // The endpoint address keeps its direction bit, so PipeId 0x81 is IN endpoint 1.
        pipes.push_back(
            {PipeTypeOf(endpoint.bmAttributes), endpoint.bEndpointAddress, endpoint.wMaxPacketSize});
    }
    return pipes;
}

bool HasPipe(const std::vector<CPipeInfo>& pipes, EPipeType type, bool in)
{
    return std::any_of(pipes.begin(), pipes.end(),
                       [&](const CPipeInfo& pipe)
                       { return pipe.Type == type && ((pipe.PipeId & LIBUSB_ENDPOINT_IN) != 0) == in; });
}

const libusb_interface_descriptor* SettingZero(const libusb_interface& usbInterface)
{
    for (int i = 0; i < usbInterface.num_altsetting; ++i)
    {
        if (usbInterface.altsetting[i].bAlternateSetting == 0)
        {
            return &usbInterface.altsetting[i];
        }
    }
    // The caller skips an interface that has no alternate setting 0.
    return nullptr;
}

} // namespace

std::optional<CInstrumentInterface> FindInstrumentInterface(const libusb_config_descriptor& config)
{
    for (int i = 0; i < config.bNumInterfaces; ++i)
    {
        const libusb_interface_descriptor* setting = SettingZero(config.interface[i]);
        if (setting == nullptr || setting->bInterfaceClass != VendorSpecificClass)
        {
            continue;
        }
        std::vector<CPipeInfo> pipes = PipesOf(*setting);
        if (HasPipe(pipes, EPipeType::Interrupt, true) && HasPipe(pipes, EPipeType::Bulk, true) &&
            HasPipe(pipes, EPipeType::Bulk, false))
        {
            // Any endpoints beyond the three required ones are kept in Pipes too.
            return CInstrumentInterface{setting->bInterfaceNumber, std::move(pipes)};
        }
    }
    return std::nullopt;
}

} // namespace Orvel::USB::Platform::LibUsb
