#include "external/orvel/usb/DeviceCapabilities.h"
#include "external/orvel/usb/DeviceRequests.h"

#include <array>

namespace Orvel::USB::Capabilities
{

namespace
{

constexpr std::size_t DeviceDescriptorSize = 18;
constexpr std::size_t StringBufferSize = 255;
// The order matters: the first failing request ends the sequence.
constexpr std::array<std::uint8_t, 7> VendorRequestOrder = {4, 8, 5, 2, 3, 1, 0};

// A string descriptor is valid when its length byte equals the count received and the count is
// even and at least 3; its UTF-16 units follow the two header bytes.
wxString ReadString(Platform::IWinUsbDevice& device, std::uint8_t index)
{
    std::array<std::uint8_t, StringBufferSize> buffer{};
    Platform::CTransferResult transfer =
        device.GetDescriptor(Platform::DescriptorTypeString, index, Platform::LanguageEnglishUs, buffer);
    std::size_t n = transfer.Count;
    if (!transfer.IsOk() || n < 3 || n != buffer[0] || n % 2 != 0)
    {
        return wxString();
    }
    return DeviceString(wxString(reinterpret_cast<const char*>(&buffer[2]), wxMBConvUTF16LE(), n - 2));
}

bool ReadVendorValues(Platform::IWinUsbDevice& device, CUSBDeviceInfo::CFields& fields)
{
    CControlIn controlIn = [&](const Platform::CSetupPacket& setup, std::span<std::uint8_t> data)
    { return device.ControlTransfer(setup, data); };
    for (std::uint8_t request : VendorRequestOrder)
    {
        const CVendorValue& vendorValue = VendorValue(request);
        std::optional<std::uint32_t> value =
            ReadValue(controlIn, VendorDeviceRequest(request, vendorValue.Length));
        if (!value)
        {
            if (vendorValue.Length == 2)
            {
                vendorValue.Store(fields, 0);
            }
            return false;
        }
        vendorValue.Store(fields, *value);
    }
    return true;
}

} // namespace

bool DescribeWinUsb(Platform::IWinUsbDevice& device, CUSBDeviceInfo::CFields& fields)
{
    fields.OldDriver = false;
    fields.InterfaceKind = 0;
    fields.InterfaceNumber = 0;
    std::array<std::uint8_t, DeviceDescriptorSize> descriptor{};
    Platform::CTransferResult transfer =
        device.GetDescriptor(Platform::DescriptorTypeDevice, 0, 0, descriptor);
    if (!transfer.IsOk() || transfer.Count != DeviceDescriptorSize)
    {
        return false;
    }
    fields.VendorId = LittleEndian16(&descriptor[8]);
    fields.ProductId = LittleEndian16(&descriptor[10]);
    fields.Manufacturer = ReadString(device, descriptor[14]);
    fields.Product = ReadString(device, descriptor[15]);
    fields.SerialNumber = ReadString(device, descriptor[16]);
    fields.InterfaceName = fields.Product;
    if (fields.VendorId == 0 || fields.ProductId == 0 || fields.Manufacturer.empty() ||
        fields.Product.empty())
    {
        return false;
    }
    return ReadVendorValues(device, fields);
}

} // namespace Orvel::USB::Capabilities
