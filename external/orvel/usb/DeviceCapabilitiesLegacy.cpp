/*
 * Describes a device on the legacy driver through its I/O controls, where a control transfer
 * carries its serialized setup packet as input. DescribeLegacy first asks for the driver name, and
 * an old driver ends the query there. Otherwise it fills the caller's fields from the device
 * descriptor, the strings at the indices the driver reports, the interface, vendor values and
 * device text. A field whose request fails keeps its earlier value, except the vendor id, which is
 * zeroed.
 */
#include "external/orvel/usb/DeviceCapabilities.h"
#include "external/orvel/usb/DeviceRequests.h"
#include "external/orvel/usb/platform/LegacyIoctl.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace Orvel::USB::Capabilities
{

namespace
{

namespace Ioctl = Platform::LegacyIoctl;

// Length of a standard device descriptor; ReadIdentity accepts only an answer of exactly this many
// bytes.
constexpr std::size_t DeviceDescriptorSize = 18;
// Room for the longest descriptor a one-byte length can announce, so ReadString's second request
// always fits.
constexpr std::size_t TextBufferSize = 255;
constexpr std::size_t DriverNameUsed = 254;
// Compared without its terminating zero: sizeof minus one gives the eight letters matched at the
// start of the driver name.
constexpr char OldDriverPrefix[] = "OSTREUSB";
constexpr std::uint8_t InterfaceKindRequest = 9;
constexpr std::uint8_t DeviceTextRequest = 6;
constexpr std::uint8_t MaxMsgSizeRequest = 8;
constexpr std::array<std::uint8_t, 6> VersionRequestOrder = {4, 5, 2, 3, 1, 0};

using CSetupBytes = std::array<std::uint8_t, 8>;

// Lays out the setup packet as the control-transfer input, each 16-bit field low byte first; a
// Value of 0x0302 becomes the bytes 0x02, 0x03.
CSetupBytes Serialize(const Platform::CSetupPacket& setup)
{
    return {setup.RequestType,
            setup.Request,
            static_cast<std::uint8_t>(setup.Value),
            static_cast<std::uint8_t>(setup.Value >> 8),
            static_cast<std::uint8_t>(setup.Index),
            static_cast<std::uint8_t>(setup.Index >> 8),
            static_cast<std::uint8_t>(setup.Length),
            static_cast<std::uint8_t>(setup.Length >> 8)};
}

// Converts exactly length bytes with the current conversion (wxConvCurrent), so the bytes need no
// terminating zero.
wxString Narrow(const std::uint8_t* bytes, std::size_t length)
{
    return wxString(reinterpret_cast<const char*>(bytes), *wxConvCurrent, length);
}

// Reads the device through the driver's control-transfer I/O control.
class CLegacyReader
{
public:
    explicit CLegacyReader(Platform::ILegacyDevice& device)
        : m_device(device), m_controlIn(
                                [this](const Platform::CSetupPacket& setup, std::span<std::uint8_t> data)
                                {
                                    CSetupBytes input = Serialize(setup);
                                    return m_device.IoControl(Ioctl::ControlTransfer, input, data);
                                })
    {
    }

    const CControlIn& ControlIn() const { return m_controlIn; }

    Platform::CTransferResult Ask(std::uint32_t code, std::span<std::uint8_t> output)
    {
        return m_device.IoControl(code, {}, output);
    }

    // The string whose descriptor index the index control names, keeping the low byte of each
    // UTF-16 unit; none when any step fails or a descriptor answer is empty.
    std::optional<wxString> ReadString(std::uint32_t indexControl)
    {
        std::array<std::uint8_t, 1> index{};
        Platform::CTransferResult transfer = Ask(indexControl, index);
        if (!transfer.IsOk() || transfer.Count < 1)
        {
            return std::nullopt;
        }
        std::array<std::uint8_t, TextBufferSize> buffer{};
        // Asks only for the two header bytes first, to learn the descriptor's full length from
        // byte 0.
        transfer = m_controlIn(DescriptorRequest(Platform::DescriptorTypeString, index[0], 2),
                               std::span<std::uint8_t>(buffer.data(), 2));
        if (!transfer.IsOk() || transfer.Count == 0)
        {
            return std::nullopt;
        }
        std::uint8_t length = buffer[0];
        // The second request fetches the whole descriptor, header included, at the announced
        // length.
        transfer = m_controlIn(DescriptorRequest(Platform::DescriptorTypeString, index[0], length),
                               std::span<std::uint8_t>(buffer.data(), length));
        if (!transfer.IsOk() || transfer.Count == 0)
        {
            return std::nullopt;
        }
        std::string lowBytes;
        // Units start after the two header bytes: a count of 8 takes bytes 2, 4 and 6, giving
        // three characters, and an odd count of 7 still takes byte 6.
        for (std::size_t i = 2; i < transfer.Count; i += 2)
        {
            lowBytes.push_back(static_cast<char>(buffer[i]));
        }
        return Narrow(reinterpret_cast<const std::uint8_t*>(lowBytes.data()), lowBytes.size());
    }

private:
    Platform::ILegacyDevice& m_device;
    CControlIn m_controlIn;
};

bool IsOldDriver(CLegacyReader& reader)
{
    std::array<std::uint8_t, Ioctl::DriverNameMaxSize> name{};
    Platform::CTransferResult transfer = reader.Ask(Ioctl::GetDriverName, name);
    // A driver that cannot report its name is treated as old.
    if (!transfer.IsOk())
    {
        return true;
    }
    std::size_t used = std::min(transfer.Count, DriverNameUsed);
    std::size_t prefix = sizeof(OldDriverPrefix) - 1;
    // An answer shorter than the prefix is not an old driver; otherwise only its first bytes are
    // compared.
    return used >= prefix && std::memcmp(name.data(), OldDriverPrefix, prefix) == 0;
}

bool ReadIdentity(CLegacyReader& reader, CUSBDeviceInfo::CFields& fields)
{
    std::array<std::uint8_t, DeviceDescriptorSize> descriptor{};
    Platform::CTransferResult transfer = reader.ControlIn()(
        DescriptorRequest(Platform::DescriptorTypeDevice, 0, DeviceDescriptorSize), descriptor);
    if (!transfer.IsOk() || transfer.Count != DeviceDescriptorSize)
    {
        // Only the vendor id is cleared on failure; the product id keeps its earlier value.
        fields.VendorId = 0;
        return false;
    }
    // The vendor and product ids sit at byte offsets 8 and 10 of the device descriptor and are
    // read with LittleEndian16.
    fields.VendorId = LittleEndian16(&descriptor[8]);
    fields.ProductId = LittleEndian16(&descriptor[10]);
    return true;
}

bool ReadText(CLegacyReader& reader, std::uint32_t indexControl, wxString& text)
{
    std::optional<wxString> read = reader.ReadString(indexControl);
    if (read)
    {
        text = DeviceString(*read);
    }
    return read.has_value();
}

bool ReadInterface(CLegacyReader& reader, CUSBDeviceInfo::CFields& fields)
{
    std::array<std::uint8_t, 2> number{};
    Platform::CTransferResult transfer = reader.Ask(Ioctl::GetInterfaceNumber, number);
    bool ok = transfer.IsOk() && transfer.Count == number.size();
    if (ok)
    {
        fields.InterfaceNumber = LittleEndian16(number.data());
    }
    // Asked even when the number read failed, using whatever interface number fields already held.
    std::optional<std::uint32_t> kind = ReadValue(
        reader.ControlIn(), VendorInterfaceRequest(InterfaceKindRequest, fields.InterfaceNumber, 2));
    if (kind)
    {
        fields.InterfaceKind = static_cast<std::int32_t>(*kind);
    }
    return ok && kind.has_value();
}

bool ReadVendorValue(CLegacyReader& reader, std::uint8_t request, CUSBDeviceInfo::CFields& fields)
{
    // The table entry gives the answer's length and how the value is stored into fields; a failed
    // read stores nothing.
    const CVendorValue& vendorValue = VendorValue(request);
    std::optional<std::uint32_t> value =
        ReadValue(reader.ControlIn(), VendorDeviceRequest(request, vendorValue.Length));
    if (value)
    {
        vendorValue.Store(fields, *value);
    }
    return value.has_value();
}

bool ReadDeviceText(CLegacyReader& reader, CUSBDeviceInfo::CFields& fields)
{
    std::array<std::uint8_t, TextBufferSize> text{};
    Platform::CTransferResult transfer = reader.ControlIn()(
        VendorInterfaceRequest(DeviceTextRequest, fields.InterfaceNumber, TextBufferSize), text);
    if (!transfer.IsOk())
    {
        return false;
    }
    // The count is capped at the buffer size, and the text ends at the first zero byte, so an
    // answer without a zero uses every byte received.
    std::size_t count = std::min(transfer.Count, text.size());
    const std::uint8_t* end = std::find(text.data(), text.data() + count, 0);
    fields.DeviceText = DeviceString(Narrow(text.data(), static_cast<std::size_t>(end - text.data())));
    return true;
}

} // namespace

// Every step runs even after an earlier one failed, so one broken request still leaves the
// other values filled in.
bool DescribeLegacy(Platform::ILegacyDevice& device, CUSBDeviceInfo::CFields& fields)
{
    CLegacyReader reader(device);
    // An old driver stops the description here and counts as complete, leaving every other field
    // as it was.
    if (IsOldDriver(reader))
    {
        fields.OldDriver = true;
        return true;
    }
    fields.OldDriver = false;
    bool complete = ReadIdentity(reader, fields);
    complete &= ReadText(reader, Ioctl::GetManufacturerIndex, fields.Manufacturer);
    complete &= ReadText(reader, Ioctl::GetProductIndex, fields.Product);
    complete &= ReadText(reader, Ioctl::GetInterfaceStringIndex, fields.InterfaceName);
    complete &= ReadInterface(reader, fields);
    complete &= ReadVendorValue(reader, MaxMsgSizeRequest, fields);
    complete &= ReadText(reader, Ioctl::GetSerialIndex, fields.SerialNumber);
    for (std::uint8_t request : VersionRequestOrder)
    {
        complete &= ReadVendorValue(reader, request, fields);
    }
    // Runs last because it addresses the interface number that ReadInterface stored.
    complete &= ReadDeviceText(reader, fields);
    return complete;
}

} // namespace Orvel::USB::Capabilities
