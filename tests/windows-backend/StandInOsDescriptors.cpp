#include "tests/windows-backend/StandInOsDescriptors.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace Orvel::USB::Platform::Windows::Test
{

namespace
{

namespace Usb = Frelk::Emulator::Usb;
using CBytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 16> MsOs20PlatformUuid = {0xDF, 0x60, 0xDD, 0xD8, 0x89, 0x45, 0xC7, 0x4C,
                                                             0x9C, 0xD2, 0x65, 0x9D, 0x9E, 0x64, 0x8A, 0x9F};
constexpr std::uint8_t DeviceCapabilityType = 16;
constexpr std::uint8_t PlatformCapability = 5;
constexpr std::uint16_t CompatibleIdFeature = 3;
constexpr std::uint16_t RegistryPropertyFeature = 4;
constexpr std::uint16_t MultiString = 7;
constexpr std::uint16_t BosRequestValue = Usb::BosDescriptorType << 8;

std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // Little-endian: bytes {0x01, 0x02} give 0x0201.
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// UTF-16LE code units as text; the stand-in's GUIDs and names are ASCII.
std::string Narrow(std::span<const std::uint8_t> utf16)
{
    std::string text;
    for (std::size_t at = 0; at + 1 < utf16.size(); at += 2)
    {
        // Keeps only the low byte of each code unit, and a trailing odd byte is ignored.
        text.push_back(static_cast<char>(Le16(utf16, at)));
    }
    return text;
}

std::vector<std::string> MultiStringOf(std::span<const std::uint8_t> utf16)
{
    std::vector<std::string> strings;
    const std::string text = Narrow(utf16);
    for (std::size_t start = 0; start < text.size() && text[start] != '\0';)
    {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        strings.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

struct CSetLocation
{
    std::uint8_t VendorCode = 0;
    std::uint16_t Length = 0;
};

// Microsoft's platform capability in a BOS descriptor.
std::optional<CSetLocation> FindPlatformCapability(std::span<const std::uint8_t> bos)
{
    // The walk starts after the 5-byte BOS header and steps by each capability's own length byte;
    // it stops at a length below 3 or one that would run past the end.
    for (std::size_t at = 5; at + 3 <= bos.size() && bos[at] >= 3 && at + bos[at] <= bos.size();
         at += bos[at])
    {
        const auto capability = bos.subspan(at, bos[at]);
        if (capability.size() >= 28 && capability[1] == DeviceCapabilityType &&
            capability[2] == PlatformCapability &&
            std::equal(MsOs20PlatformUuid.begin(), MsOs20PlatformUuid.end(), capability.begin() + 4))
        {
            // Vendor code at offset 26 and set length at offsets 24–25 of the matching capability.
            return CSetLocation{capability[26], Le16(capability, 24)};
        }
    }
    return std::nullopt;
}

std::optional<CWinUsbBinding> ParseDescriptorSet(std::span<const std::uint8_t> set)
{
    bool winUsb = false;
    CWinUsbBinding binding;
    // The first 10 bytes, the set header, are skipped; each feature begins with its length and
    // type.
    for (std::size_t at = 10; at + 4 <= set.size();)
    {
        const std::uint16_t length = Le16(set, at);
        if (length < 4 || at + length > set.size())
        {
            // One malformed feature makes the whole set unusable, even if earlier features were
            // good.
            return std::nullopt;
        }
        const auto feature = set.subspan(at, length);
        const std::uint16_t type = Le16(feature, 2);
        if (type == CompatibleIdFeature && length == 20)
        {
            // The compatible ID sits at offset 4; if there are several such features, the last one
            // decides.
            winUsb = std::string_view(reinterpret_cast<const char*>(feature.data() + 4), 6) == "WINUSB";
        }
        else if (type == RegistryPropertyFeature && length >= 10 && Le16(feature, 4) == MultiString)
        {
            const std::uint16_t nameLength = Le16(feature, 6);
            // The name starts at offset 8, and its data length follows it, so the name plus those
            // 2 bytes must fit.
            if (8u + nameLength + 2 <= length &&
                Narrow(feature.subspan(8, nameLength)) == std::string("DeviceInterfaceGUIDs") + '\0')
            {
                const std::uint16_t dataLength = Le16(feature, 8 + nameLength);
                const std::size_t data = 10u + nameLength;
                if (data + dataLength <= length)
                {
                    binding.InterfaceGuids = MultiStringOf(feature.subspan(data, dataLength));
                }
            }
        }
        at += length;
    }
    // Without a WINUSB compatible ID there is no binding, even when interface GUIDs were found.
    return winUsb ? std::optional(binding) : std::nullopt;
}

} // namespace

std::optional<CWinUsbBinding> ReadMsOsDescriptors(const CControlIn& controlIn)
{
    const auto device = controlIn({Usb::StandardDeviceIn, Usb::GetDescriptor, 0x0100, 0, 18});
    // The device descriptor's version field at offset 2 must be at least 0x0201, or no BOS is
    // requested.
    if (!device || device->size() < 4 || Le16(*device, 2) < 0x0201)
    {
        return std::nullopt;
    }
    const auto header = controlIn({Usb::StandardDeviceIn, Usb::GetDescriptor, BosRequestValue, 0, 5});
    if (!header || header->size() < 5)
    {
        return std::nullopt;
    }
    const auto bos =
        controlIn({Usb::StandardDeviceIn, Usb::GetDescriptor, BosRequestValue, 0, Le16(*header, 2)});
    const std::optional<CSetLocation> location = bos ? FindPlatformCapability(*bos) : std::nullopt;
    if (!location)
    {
        return std::nullopt;
    }
    const auto set = controlIn(
        {Usb::VendorDeviceIn, location->VendorCode, 0, Usb::MsOs20DescriptorIndex, location->Length});
    // Only an answer of exactly the advertised length is parsed.
    return set && set->size() == location->Length ? ParseDescriptorSet(*set) : std::nullopt;
}

} // namespace Orvel::USB::Platform::Windows::Test
