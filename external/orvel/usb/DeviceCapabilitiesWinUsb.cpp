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

// The device's requests, until one times out: every later one then fails at once without
// reaching the device, so that a device that stopped answering costs one time-out, not one per
// request (each blocks the GUI thread for the transfer's whole limit).
class CRequests
{
public:
    CRequests(Platform::IWinUsbDevice& device, int timedOutError)
        : m_device(device), m_timedOutError(timedOutError)
    {
    }

    Platform::CTransferResult Control(const Platform::CSetupPacket& setup, std::span<std::uint8_t> data)
    {
        return Send([&] { return m_device.ControlTransfer(setup, data); });
    }

    Platform::CTransferResult Descriptor(std::uint8_t type, std::uint8_t index, std::uint16_t languageId,
                                         std::span<std::uint8_t> data)
    {
        return Send([&] { return m_device.GetDescriptor(type, index, languageId, data); });
    }

    bool TimedOut() const { return m_timedOut; }

private:
    template <typename Request> Platform::CTransferResult Send(const Request& request)
    {
        if (m_timedOut)
        {
            return {{Platform::EStatus::Failed, m_timedOutError}, 0};
        }
        Platform::CTransferResult transfer = request();
        m_timedOut = !transfer.IsOk() && transfer.Result.SystemError == m_timedOutError;
        return transfer;
    }

    Platform::IWinUsbDevice& m_device;
    const int m_timedOutError;
    bool m_timedOut = false;
};

// A string descriptor is valid when its length byte equals the count received and the count is
// even and at least 3; its UTF-16 units follow the two header bytes.
wxString ReadString(CRequests& requests, std::uint8_t index)
{
    std::array<std::uint8_t, StringBufferSize> buffer{};
    Platform::CTransferResult transfer =
        requests.Descriptor(Platform::DescriptorTypeString, index, Platform::LanguageEnglishUs, buffer);
    std::size_t n = transfer.Count;
    if (!transfer.IsOk() || n < 3 || n != buffer[0] || n % 2 != 0)
    {
        return wxString();
    }
    return DeviceString(wxString(reinterpret_cast<const char*>(&buffer[2]), wxMBConvUTF16LE(), n - 2));
}

bool ReadVendorValues(CRequests& requests, CUSBDeviceInfo::CFields& fields)
{
    CControlIn controlIn = [&](const Platform::CSetupPacket& setup, std::span<std::uint8_t> data)
    { return requests.Control(setup, data); };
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

bool Describe(CRequests& requests, CUSBDeviceInfo::CFields& fields)
{
    fields.OldDriver = false;
    fields.InterfaceKind = 0;
    fields.InterfaceNumber = 0;
    std::array<std::uint8_t, DeviceDescriptorSize> descriptor{};
    Platform::CTransferResult transfer =
        requests.Descriptor(Platform::DescriptorTypeDevice, 0, 0, descriptor);
    if (!transfer.IsOk() || transfer.Count != DeviceDescriptorSize)
    {
        return false;
    }
    fields.VendorId = LittleEndian16(&descriptor[8]);
    fields.ProductId = LittleEndian16(&descriptor[10]);
    fields.Manufacturer = ReadString(requests, descriptor[14]);
    fields.Product = ReadString(requests, descriptor[15]);
    fields.SerialNumber = ReadString(requests, descriptor[16]);
    fields.InterfaceName = fields.Product;
    if (fields.VendorId == 0 || fields.ProductId == 0 || fields.Manufacturer.empty() ||
        fields.Product.empty())
    {
        return false;
    }
    return ReadVendorValues(requests, fields);
}

} // namespace

EDescribed DescribeWinUsb(Platform::IWinUsbDevice& device, int timedOutError, CUSBDeviceInfo::CFields& fields)
{
    CRequests requests(device, timedOutError);
    const bool complete = Describe(requests, fields);
    return requests.TimedOut() ? EDescribed::StoppedAtTimeOut
           : complete          ? EDescribed::Fully
                               : EDescribed::Partly;
}

} // namespace Orvel::USB::Capabilities
