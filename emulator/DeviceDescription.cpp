/*
 * Builds the instrument's USB descriptors as byte vectors from the configuration and answers
 * control-IN requests with them. ControlIn routes a setup packet to the standard descriptors, the
 * Microsoft OS 2.0 descriptor set, the vendor device requests or, for legacy driver kinds, the
 * vendor interface requests. An empty optional means the request stalls, and every answer is cut
 * to the length the packet asks for. The legacy driver's I/O controls either answer directly or
 * parse an embedded setup packet and go through ControlIn. Multi-byte values are written low byte
 * first by PutLe.
 */
#include "emulator/DeviceDescription.h"

#include <algorithm>
#include <string_view>

namespace Frelk::Emulator
{

namespace
{

using CBytes = std::vector<std::uint8_t>;

// USB descriptors and vendor values are little-endian.
void PutLe(CBytes& bytes, std::uint32_t value, std::size_t width)
{
    // PutLe(0x0201, 2) appends 0x01 and then 0x02.
    for (std::size_t i = 0; i < width; ++i)
    {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

CBytes Le(std::uint32_t value, std::size_t width)
{
    CBytes bytes;
    PutLe(bytes, value, width);
    return bytes;
}

CBytes CutTo(CBytes bytes, std::uint16_t length)
{
    // Only shortens: a host asking for the first 8 bytes of the 18-byte device descriptor gets 8,
    // and a longer request gets the whole answer.
    bytes.resize(std::min<std::size_t>(bytes.size(), length));
    return bytes;
}

// UTF-8 to UTF-16 code units; a malformed sequence becomes U+FFFD.
std::u16string ToUtf16(std::string_view text)
{
    std::u16string units;
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        // The lead byte alone sets the sequence length; a continuation byte in lead position gets
        // 0.
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xF0 ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC0 ? 2
                                                  : 0;
        // A sequence cut off by the end of the text also becomes U+FFFD; only one byte is
        // consumed, so the following bytes are decoded on their own.
        if (length == 0 || i + length > text.size())
        {
            units.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. The bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
        char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length; ++k)
        {
            code = (code << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
        }
        // Code points above the basic plane become a surrogate pair: U+1F600 minus 0x10000 is
        // 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000)
        {
            units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
        else
        {
            units.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return units;
}

// A string descriptor holds at most 126 code units (its length is one byte).
CBytes StringDescriptorOf(std::string_view text)
{
    std::u16string units = ToUtf16(text);
    // At the cap the length byte is 2 + 2 × 126 = 254.
    units.resize(std::min<std::size_t>(units.size(), 126));
    // The descriptor begins with its own length, then its type, then the UTF-16LE units.
    CBytes bytes{static_cast<std::uint8_t>(2 + 2 * units.size()), Usb::StringDescriptorType};
    for (char16_t unit : units)
    {
        PutLe(bytes, unit, 2);
    }
    return bytes;
}

// The Microsoft OS 2.0 platform capability's UUID, D8DD60DF-4589-4CC7-9CD2-659D9E648A9F, in its
// wire order (the first three fields little-endian).
constexpr std::uint8_t MsOs20PlatformUuid[16] = {0xDF, 0x60, 0xDD, 0xD8, 0x89, 0x45, 0xC7, 0x4C,
                                                 0x9C, 0xD2, 0x65, 0x9D, 0x9E, 0x64, 0x8A, 0x9F};
constexpr std::uint32_t MsOs20WindowsVersion = 0x06030000; // Windows 8.1, the first to read them

// UTF-16LE code units of text with its terminating zero.
void PutUtf16z(CBytes& bytes, std::string_view text)
{
    for (char16_t unit : ToUtf16(text))
    {
        PutLe(bytes, unit, 2);
    }
    // One zero unit terminates the string.
    PutLe(bytes, 0, 2);
}

// The descriptor set of a single-interface device: its header, the compatible id "WINUSB", and
// the registry property DeviceInterfaceGUIDs (a multi-string of one GUID).
CBytes MsOs20DescriptorSet(std::string_view interfaceGuid)
{
    CBytes guids;
    PutUtf16z(guids, interfaceGuid);
    // A second zero unit closes the multi-string after the single GUID.
    PutLe(guids, 0, 2);
    CBytes name;
    PutUtf16z(name, "DeviceInterfaceGUIDs");

    CBytes features{20, 0, 3, 0, 'W', 'I', 'N', 'U', 'S', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The property's length counts its ten fixed bytes (five two-byte fields) plus the name and
    // data; it leaves out the 20 compatible-id bytes before it.
    PutLe(features, 10 + name.size() + guids.size(), 2);
    PutLe(features, 4, 2); // registry property
    PutLe(features, 7, 2); // REG_MULTI_SZ
    PutLe(features, name.size(), 2);
    features.insert(features.end(), name.begin(), name.end());
    PutLe(features, guids.size(), 2);
    features.insert(features.end(), guids.begin(), guids.end());

    CBytes set;
    // The set header is ten bytes: its length, its type, the Windows version and the total length.
    PutLe(set, 10, 2);
    PutLe(set, 0, 2); // set header
    PutLe(set, MsOs20WindowsVersion, 4);
    // The total length covers the header and every feature after it.
    PutLe(set, 10 + features.size(), 2);
    set.insert(set.end(), features.begin(), features.end());
    return set;
}

} // namespace

bool CDeviceDescription::HasMsOsDescriptors() const
{
    // An empty GUID turns the MS OS descriptors off: no BOS descriptor, version 0x0200, and the
    // set's vendor code falls through to the generic vendor requests.
    return !m_config.MsOsInterfaceGuid.empty();
}

// The BOS descriptor with one platform capability, Microsoft's, that says how to fetch the set.
CBytes CDeviceDescription::BosDescriptor() const
{
    CBytes bytes{5, Usb::BosDescriptorType};
    // The total is the 5-byte BOS header plus one 28-byte capability: 4 header bytes, 16 of UUID,
    // 4 of version, 2 of set length, the vendor code and the trailing zero.
    PutLe(bytes, 5 + 28, 2);
    bytes.push_back(1);
    bytes.insert(bytes.end(), {28, 16, 5, 0}); // device capability: platform
    bytes.insert(bytes.end(), std::begin(MsOs20PlatformUuid), std::end(MsOs20PlatformUuid));
    PutLe(bytes, MsOs20WindowsVersion, 4);
    // The set is built here only to measure it, so the advertised length always matches what
    // ControlIn returns for the vendor request.
    PutLe(bytes, MsOs20DescriptorSet(m_config.MsOsInterfaceGuid).size(), 2);
    bytes.push_back(Usb::MsOs20VendorCode);
    bytes.push_back(0); // no alternate enumeration
    return bytes;
}

CBytes CDeviceDescription::DeviceDescriptor() const
{
    CBytes bytes{18, Usb::DeviceDescriptorType};
    PutLe(bytes, HasMsOsDescriptors() ? 0x0201 : 0x0200, 2); // USB 2.0; 2.01 has a BOS descriptor
    bytes.insert(bytes.end(), {0x00, 0x00, 0x00, 64});
    PutLe(bytes, m_config.VendorId, 2);
    PutLe(bytes, m_config.ProductId, 2);
    PutLe(bytes, m_config.HardwareRevision, 2);
    // The fields add up to the 18 bytes given in the first one.
    bytes.insert(bytes.end(),
                 {Usb::ManufacturerStringIndex, Usb::ProductStringIndex, Usb::SerialStringIndex, 1});
    return bytes;
}

// One configuration, one vendor-specific interface with interrupt IN, bulk IN and bulk OUT.
CBytes CDeviceDescription::ConfigurationDescriptor() const
{
    CBytes bytes{9, Usb::ConfigurationDescriptorType};
    // 39 = configuration 9 + interface 9 + three 7-byte endpoints; adding an endpoint means
    // changing this total and the interface's endpoint count.
    PutLe(bytes, 9 + 9 + 3 * 7, 2);
    bytes.insert(bytes.end(), {1, 1, 0, 0xC0, 50});
    // The interface declares 3 endpoints, matching the three descriptors that follow.
    bytes.insert(bytes.end(), {9, 4, static_cast<std::uint8_t>(m_config.InterfaceNumber), 0, 3, 0xFF, 0, 0,
                               Usb::InterfaceStringIndex});
    bytes.insert(bytes.end(), {7, 5, Usb::InterruptInEndpoint, 3});
    PutLe(bytes, Usb::InterruptMaxBytes, 2);
    bytes.push_back(1);
    // Both bulk endpoints get 512-byte packets and an interval of 0.
    for (std::uint8_t endpoint : {Usb::BulkInEndpoint, Usb::BulkOutEndpoint})
    {
        bytes.insert(bytes.end(), {7, 5, endpoint, 2});
        PutLe(bytes, 512, 2);
        bytes.push_back(0);
    }
    return bytes;
}

std::optional<CBytes> CDeviceDescription::ControlIn(const CSetupPacket& setup,
                                                    const CRunningFirmware& running) const
{
    std::optional<CBytes> answer;
    // The MS OS branch is tested before the generic vendor branch, so the descriptor set wins for
    // its vendor code and index; other vendor device requests go to VendorDeviceRequest.
    if (setup.RequestType == Usb::StandardDeviceIn && setup.Request == Usb::GetDescriptor)
    {
        answer = Descriptor(setup);
    }
    else if (setup.RequestType == Usb::VendorDeviceIn && setup.Request == Usb::MsOs20VendorCode &&
             setup.Index == Usb::MsOs20DescriptorIndex && HasMsOsDescriptors())
    {
        answer = MsOs20DescriptorSet(m_config.MsOsInterfaceGuid);
    }
    else if (setup.RequestType == Usb::VendorDeviceIn)
    {
        answer = VendorDeviceRequest(setup.Request, running);
    }
    else if (setup.RequestType == Usb::VendorInterfaceIn && IsLegacy(m_config.DriverKind))
    {
        answer = VendorInterfaceRequest(setup);
    }
    if (!answer)
    {
        return std::nullopt;
    }
    // The answer is cut to the packet's length.
    return CutTo(std::move(*answer), setup.Length);
}

std::optional<CBytes> CDeviceDescription::Descriptor(const CSetupPacket& setup) const
{
    // The high byte of the value selects the descriptor type and the low byte its index.
    const auto type = static_cast<std::uint8_t>(setup.Value >> 8);
    const auto index = static_cast<std::uint8_t>(setup.Value);
    // The FailDeviceDescriptor fault makes the device descriptor request stall.
    if (type == Usb::DeviceDescriptorType && index == 0 && !m_config.Faults.FailDeviceDescriptor)
    {
        return DeviceDescriptor();
    }
    if (type == Usb::ConfigurationDescriptorType && index == 0)
    {
        return ConfigurationDescriptor();
    }
    if (type == Usb::StringDescriptorType)
    {
        return StringDescriptor(index, setup.Index);
    }
    if (type == Usb::BosDescriptorType && index == 0 && HasMsOsDescriptors())
    {
        return BosDescriptor();
    }
    return std::nullopt;
}

std::optional<CBytes> CDeviceDescription::StringDescriptor(std::uint8_t index, std::uint16_t language) const
{
    // Index 0, the language list, is answered for any language; every other index needs the
    // English (US) language or stalls.
    if (index == 0)
    {
        return CBytes{4, Usb::StringDescriptorType, 0x09, 0x04};
    }
    if (language != Usb::LanguageEnglishUs)
    {
        return std::nullopt;
    }
    switch (index)
    {
    case Usb::ManufacturerStringIndex:
        return StringDescriptorOf(m_config.Manufacturer);
    case Usb::ProductStringIndex:
        return StringDescriptorOf(m_config.Product);
    case Usb::SerialStringIndex:
        return StringDescriptorOf(m_config.SerialNumber);
    case Usb::InterfaceStringIndex:
        return StringDescriptorOf(m_config.InterfaceText);
    default:
        return std::nullopt;
    }
}

bool CDeviceDescription::VendorRequestFails(std::uint8_t request) const
{
    // The same fault list is checked for both vendor device and vendor interface requests.
    const auto& failing = m_config.Faults.FailingVendorRequests;
    return std::find(failing.begin(), failing.end(), request) != failing.end();
}

std::optional<CBytes> CDeviceDescription::VendorDeviceRequest(std::uint8_t request,
                                                              const CRunningFirmware& running) const
{
    if (VendorRequestFails(request))
    {
        return std::nullopt;
    }
    switch (request)
    {
    case VendorDeviceValue0:
        return Le(m_config.DeviceValue0, 2);
    case VendorHardwareRevision:
        return Le(m_config.HardwareRevision, 2);
    // The mode and OS version come from the caller's running firmware, not from the configuration.
    case VendorMode:
        return Le(running.Mode, 2);
    case VendorBuildType:
        return Le(m_config.BuildType, 2);
    case VendorOsVersion:
        return Le(running.Os.Version, 2);
    case VendorOsBuild:
        return Le(running.Os.Build, 2);
    case VendorMaxMsgSize:
        // MaxMsgSize is answered in four bytes; the other values in two.
        return Le(m_config.MaxMsgSize, 4);
    default:
        return std::nullopt;
    }
}

// Interface requests name the interface in the packet's index.
std::optional<CBytes> CDeviceDescription::VendorInterfaceRequest(const CSetupPacket& setup) const
{
    // A request for another interface number stalls just as a failing one does.
    if (setup.Index != m_config.InterfaceNumber || VendorRequestFails(setup.Request))
    {
        return std::nullopt;
    }
    if (setup.Request == VendorInterfaceKind)
    {
        return Le(static_cast<std::uint16_t>(m_config.InterfaceKind), 2);
    }
    if (setup.Request == VendorDeviceText)
    {
        // The text is capped at 254 bytes plus a terminating zero, so a 300-character text gives
        // 255 bytes before ControlIn cuts it again to the packet's length.
        CBytes text(m_config.DeviceText.begin(), m_config.DeviceText.end());
        text.resize(std::min<std::size_t>(text.size(), 254));
        text.push_back(0);
        return text;
    }
    return std::nullopt;
}

std::optional<CBytes> CDeviceDescription::DescriptionIoctl(std::uint32_t code,
                                                           std::span<const std::uint8_t> input,
                                                           const CRunningFirmware& running) const
{
    switch (code)
    {
    case IoctlGetDriverName:
        // The driver name is cut to 255 bytes, with no terminator added.
        return CutTo(CBytes(m_config.DriverName.begin(), m_config.DriverName.end()), 255);
    case IoctlGetManufacturerIndex:
        return CBytes{Usb::ManufacturerStringIndex};
    case IoctlGetProductIndex:
        return CBytes{Usb::ProductStringIndex};
    case IoctlGetSerialIndex:
        return CBytes{Usb::SerialStringIndex};
    case IoctlGetInterfaceStringIndex:
        return CBytes{Usb::InterfaceStringIndex};
    case IoctlGetInterfaceNumber:
        return Le(m_config.InterfaceNumber, 2);
    case IoctlControlTransfer:
    {
        const auto setup = CSetupPacket::Parse(input);
        // Only device-to-host transfers (bit 7 of the request type set) are answered; a
        // host-to-device or unparsable packet gives nothing.
        if (!setup || (setup->RequestType & 0x80) == 0)
        {
            return std::nullopt;
        }
        return ControlIn(*setup, running);
    }
    default:
        return std::nullopt;
    }
}

} // namespace Frelk::Emulator
