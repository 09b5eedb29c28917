// The instrument's USB description: descriptors, vendor requests, the legacy driver's I/O
// controls and driver events, and interrupt data.
#include "emulator/Instrument.h"
#include "frelk/BuildSettings.h"
#include "tests/emulator/ManualHost.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace Frelk::Emulator::Test
{
namespace
{

// Builds a USB string descriptor the way the instrument must send it. The length byte is 2 plus 2
// per UTF-16 unit, the type byte is 3, and each unit follows low byte first. "Frelk Solen 3" has
// 13 units, so its length byte is 28; a character beyond the BMP counts as two units.
CBytes Utf16Descriptor(const std::u16string& text)
{
    CBytes bytes{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char16_t unit : text)
    {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

// Lays the setup packet out as the 8 bytes USB puts on the wire: request type, then request, then
// value, index and length, each low byte first. The legacy control-transfer ioctl takes its input
// in this form.
CBytes SetupBytes(const CSetupPacket& setup)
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

// Writes a 64-bit event handle low byte first into exactly 8 bytes, the size the register and
// unregister ioctls require.
CBytes HandleBytes(std::uint64_t handle)
{
    CBytes bytes;
    for (int i = 0; i < 8; ++i)
    {
        bytes.push_back(static_cast<std::uint8_t>(handle >> (8 * i)));
    }
    return bytes;
}

class DescriptionTest : public ::testing::Test
{
protected:
    // Builds a fresh instrument from the current config and host, so each test must set config
    // before calling. A second call destroys the previous instrument, so references to it must not
    // be used afterwards, while the host's counters carry over.
    CEmulatedInstrument& Make()
    {
        instrument = std::make_unique<CEmulatedInstrument>(host, config);
        return *instrument;
    }

    CInstrumentConfig config;
    CManualHost host;
    // Declared after config and host, so it is destroyed before them.
    std::unique_ptr<CEmulatedInstrument> instrument;
};

TEST_F(DescriptionTest, IdentityComesFromTheConfigurationAndBuildSettings)
{
    // The product id, product and manufacturer come from the default configuration; the vendor id
    // and both class GUIDs come from the build settings.
    const CEmulatedInstrument& device = Make();
    EXPECT_EQ(device.GetDriverKind(), EDriverKind::WinUsb);
    EXPECT_EQ(device.GetVendorId(), Settings::UsbVendorId);
    EXPECT_EQ(device.GetProductId(), 58);
    EXPECT_EQ(device.GetInterfaceKind(), 0);
    EXPECT_EQ(device.GetProduct(), "Frelk Solen 3");
    EXPECT_EQ(device.GetManufacturer(), "Ostrel Audio AB");
    EXPECT_EQ(std::string(InterfaceClassGuid(EDriverKind::WinUsb)), Settings::GuidWinUsb);
    EXPECT_EQ(std::string(InterfaceClassGuid(EDriverKind::LegacySkarn)), Settings::GuidLegacySkarn);
}

TEST_F(DescriptionTest, DeviceDescriptorNamesVendorProductAndStrings)
{
    // A standard GET_DESCRIPTOR, with descriptor type 1 in the high byte of the value, asking for
    // all 18 bytes of the device descriptor.
    const auto descriptor = Make().ControlIn({0x80, 6, 0x0100, 0, 18});
    ASSERT_TRUE(descriptor);
    ASSERT_EQ(descriptor->size(), 18u);
    EXPECT_EQ((*descriptor)[0], 18);
    EXPECT_EQ((*descriptor)[1], 1);
    // Offsets follow the USB device descriptor: vendor id at 8–9 and product id at 10–11, low byte
    // first, then the manufacturer, product and serial string indices at 14, 15 and 16.
    EXPECT_EQ((*descriptor)[8] | (*descriptor)[9] << 8, Settings::UsbVendorId);
    EXPECT_EQ((*descriptor)[10] | (*descriptor)[11] << 8, 58);
    EXPECT_EQ((*descriptor)[14], 1);
    EXPECT_EQ((*descriptor)[15], 2);
    EXPECT_EQ((*descriptor)[16], 3);
}

TEST_F(DescriptionTest, ConfigurationDescriptorHasTheThreePipes)
{
    // Asking for 255 bytes returns only 39: a 9-byte configuration header, one 9-byte interface
    // and three 7-byte endpoints. The interface therefore starts at offset 9 and the endpoints at
    // 18, 25 and 32; byte 2 holds the total length.
    const auto descriptor = Make().ControlIn({0x80, 6, 0x0200, 0, 255});
    ASSERT_TRUE(descriptor);
    ASSERT_EQ(descriptor->size(), 39u);
    EXPECT_EQ((*descriptor)[2], 39);
    EXPECT_EQ((*descriptor)[9 + 4], 3) << "endpoints of the interface";
    EXPECT_EQ((*descriptor)[9 + 5], 0xFF) << "vendor-specific class";
    // 0x81 is IN endpoint 1, an interrupt endpoint with a 16-byte maximum packet; 0x82 and 0x02
    // are the IN and OUT directions of endpoint 2.
    EXPECT_EQ((*descriptor)[18 + 2], 0x81);
    EXPECT_EQ((*descriptor)[18 + 3], 3) << "interrupt";
    EXPECT_EQ((*descriptor)[18 + 4], 16);
    EXPECT_EQ((*descriptor)[25 + 2], 0x82);
    EXPECT_EQ((*descriptor)[32 + 2], 0x02);
}

struct CStringCase
{
    std::uint16_t Value;
    std::uint16_t Language;
    std::uint16_t Length;
    std::optional<CBytes> Expected;
};

TEST_F(DescriptionTest, StringDescriptorsInEnglishOnly)
{
    config.Manufacturer = "Ostrel \xC3\x85 \xF0\x9F\x8E\xB9"; // Å and a character beyond the BMP
    CEmulatedInstrument& device = Make();
    // The value carries descriptor type 3 in its high byte and the string index in its low byte,
    // and the index field carries the language. Index 0 answers the language list, here only
    // 0x0409; any other language, or an index without a string, stalls. A length of 2 cuts the
    // product string to its header, whose length byte still reports the full 28.
    const CStringCase cases[] = {
        {0x0300, 0, 255, CBytes{4, 3, 0x09, 0x04}},
        {0x0302, 0x0409, 255, Utf16Descriptor(u"Frelk Solen 3")},
        {0x0303, 0x0409, 255, Utf16Descriptor(u"FS3-000001")},
        {0x0304, 0x0409, 255, Utf16Descriptor(u"Frelk Solen 3 Main")},
        {0x0301, 0x0409, 255, Utf16Descriptor(u"Ostrel \u00C5 \U0001F3B9")},
        {0x0302, 0x0409, 2, CBytes{28, 3}},
        {0x0302, 0x0407, 255, std::nullopt},
        {0x0309, 0x0409, 255, std::nullopt},
    };
    for (const CStringCase& c : cases)
    {
        EXPECT_EQ(device.ControlIn({0x80, 6, c.Value, c.Language, c.Length}), c.Expected)
            << std::hex << c.Value << " language " << c.Language;
    }
}

struct CVendorCase
{
    std::uint8_t Request;
    std::uint16_t Length;
    std::optional<CBytes> Expected;
};

TEST_F(DescriptionTest, VendorRequestsAnswerLittleEndianCutToTheRequestedLength)
{
    CEmulatedInstrument& device = Make();
    // Vendor device requests (0xC0) answer at most the requested length and never more than their
    // own value, so request 4 with length 8 still returns two bytes. 0xF4, 0x01 is 500, low byte
    // first. Requests 6, 7 and 9 stall at device level.
    const CVendorCase cases[] = {
        {0, 2, CBytes{0, 0}},          {1, 2, CBytes{3, 0}},    {2, 2, CBytes{0, 0}},
        {3, 2, CBytes{0, 0}},          {4, 2, CBytes{98, 0}},   {5, 2, CBytes{0xF4, 0x01}},
        {8, 4, CBytes{0, 0xC0, 0, 0}}, {8, 2, CBytes{0, 0xC0}}, {4, 1, CBytes{98}},
        {4, 8, CBytes{98, 0}},         {6, 255, std::nullopt},  {7, 2, std::nullopt},
        {9, 2, std::nullopt},
    };
    for (const CVendorCase& c : cases)
    {
        EXPECT_EQ(device.ControlIn({0xC0, c.Request, 0, 0, c.Length}), c.Expected)
            << "request " << int{c.Request} << " length " << c.Length;
    }
}

TEST_F(DescriptionTest, InterfaceRequestsAreLegacyOnly)
{
    // Request type 0xC1 addresses an interface. The WinUSB instrument stalls it; the legacy one
    // answers only when the index matches the configured interface number.
    EXPECT_FALSE(Make().ControlIn({0xC1, 9, 0, 0, 2}));

    config.DriverKind = EDriverKind::LegacyControl;
    config.InterfaceNumber = 1;
    CEmulatedInstrument& legacy = Make();
    EXPECT_EQ(legacy.ControlIn({0xC1, 9, 0, 1, 2}), (CBytes{0, 0}));
    EXPECT_FALSE(legacy.ControlIn({0xC1, 9, 0, 0, 2})) << "another interface";
    const std::string text = "Solen main processor";
    CBytes expected(text.begin(), text.end());
    expected.push_back(0);
    // Interface request 6 returns the 20 characters plus a terminating zero, 21 bytes, even though
    // 255 were requested.
    EXPECT_EQ(legacy.ControlIn({0xC1, 6, 0, 1, 255}), expected);
}

TEST_F(DescriptionTest, ModeAndOsVersionFollowTheRunningFirmware)
{
    config.Mode = ComponentUpdate;
    config.Components[ComponentOs].Version = {301, 12};
    CEmulatedInstrument& device = Make();
    // In ComponentUpdate mode request 2 answers 4. Request 4 gives the OS component's first
    // version number, 301 = 0x012D, sent as 0x2D, 0x01, and request 5 gives its second, 12.
    EXPECT_EQ(device.ControlIn({0xC0, 2, 0, 0, 2}), (CBytes{4, 0}));
    EXPECT_EQ(device.ControlIn({0xC0, 4, 0, 0, 2}), (CBytes{0x2D, 0x01}));
    EXPECT_EQ(device.ControlIn({0xC0, 5, 0, 0, 2}), (CBytes{12, 0}));
}

TEST_F(DescriptionTest, PlannedDescriptionFailuresStall)
{
    // Only the listed vendor requests stall; others still answer. Failing the device descriptor
    // leaves the string descriptors answered.
    config.Faults.FailingVendorRequests = {5, 8};
    config.Faults.FailDeviceDescriptor = true;
    CEmulatedInstrument& device = Make();
    EXPECT_FALSE(device.ControlIn({0xC0, 5, 0, 0, 2}));
    EXPECT_FALSE(device.ControlIn({0xC0, 8, 0, 0, 4}));
    EXPECT_TRUE(device.ControlIn({0xC0, 4, 0, 0, 2}));
    EXPECT_FALSE(device.ControlIn({0x80, 6, 0x0100, 0, 18}));
    EXPECT_TRUE(device.ControlIn({0x80, 6, 0x0302, 0x0409, 255}));
}

TEST_F(DescriptionTest, NothingIsAnsweredWhileAway)
{
    config.DriverKind = EDriverKind::LegacyControl;
    CEmulatedInstrument& device = Make();
    // After Unplug neither control requests nor legacy ioctls are answered, even ones a plugged
    // legacy instrument would take.
    device.Unplug();
    EXPECT_FALSE(device.ControlIn({0x80, 6, 0x0100, 0, 18}));
    EXPECT_FALSE(device.LegacyIoctl(IoctlGetDriverName, {}));
}

TEST_F(DescriptionTest, LegacyDescriptionControls)
{
    config.DriverKind = EDriverKind::LegacyMabrik;
    config.InterfaceNumber = 0x0102;
    CEmulatedInstrument& device = Make();
    const std::string name = "OSTRELGEN";
    EXPECT_EQ(device.LegacyIoctl(IoctlGetDriverName, {}), CBytes(name.begin(), name.end()));
    EXPECT_EQ(device.LegacyIoctl(IoctlGetManufacturerIndex, {}), CBytes{1});
    EXPECT_EQ(device.LegacyIoctl(IoctlGetProductIndex, {}), CBytes{2});
    EXPECT_EQ(device.LegacyIoctl(IoctlGetSerialIndex, {}), CBytes{3});
    EXPECT_EQ(device.LegacyIoctl(IoctlGetInterfaceStringIndex, {}), CBytes{4});
    // The interface number is sent as two bytes, low byte first, so 0x0102 comes back as 0x02,
    // 0x01. The string indices match those in the device descriptor.
    EXPECT_EQ(device.LegacyIoctl(IoctlGetInterfaceNumber, {}), (CBytes{0x02, 0x01}));
    // An ioctl code the instrument does not know gets no answer.
    EXPECT_FALSE(device.LegacyIoctl(0x222FFC, {}));
}

TEST_F(DescriptionTest, LegacyControlTransferCarriesASetupPacket)
{
    config.DriverKind = EDriverKind::LegacyControl;
    CEmulatedInstrument& device = Make();
    // The control-transfer ioctl answers exactly what ControlIn answers for the same setup packet,
    // including the cut to the requested length.
    const auto descriptor = device.LegacyIoctl(IoctlControlTransfer, SetupBytes({0x80, 6, 0x0100, 0, 18}));
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(*descriptor, *device.ControlIn({0x80, 6, 0x0100, 0, 18}));
    EXPECT_EQ(device.LegacyIoctl(IoctlControlTransfer, SetupBytes({0x80, 6, 0x0302, 0x0409, 2})),
              (CBytes{28, 3}));
    EXPECT_EQ(device.LegacyIoctl(IoctlControlTransfer, SetupBytes({0xC0, 8, 0, 0, 4})),
              (CBytes{0, 0xC0, 0, 0}));
    // Seven bytes, one short of a packet, are refused. So is request type 0x40, whose clear top
    // bit marks a host-to-device transfer.
    EXPECT_FALSE(device.LegacyIoctl(IoctlControlTransfer, CBytes{0x80, 6, 0, 1, 0, 0, 18}))
        << "a packet is 8 bytes";
    EXPECT_FALSE(device.LegacyIoctl(IoctlControlTransfer, SetupBytes({0x40, 1, 0, 0, 0})))
        << "host-to-device transfers are not carried";
}

TEST_F(DescriptionTest, WinUsbInstrumentHasNoLegacyControls)
{
    // A WinUSB instrument refuses every legacy ioctl tried here, event registration included.
    EXPECT_FALSE(Make().LegacyIoctl(IoctlGetDriverName, {}));
    EXPECT_FALSE(instrument->LegacyIoctl(IoctlRegisterEvent, HandleBytes(1)));
}

TEST_F(DescriptionTest, DriverEventsReachRegisteredHandlesAsRecordsOfAtMost16Bytes)
{
    config.DriverKind = EDriverKind::LegacyControl;
    CEmulatedInstrument& device = Make();
    const CBytes first{1, 2, 3};
    // The record is queued even though no handle is registered; only the host notification is
    // withheld. IoctlGetEvent below still returns this record first.
    device.InjectInterrupt(first);
    EXPECT_EQ(host.InterruptReady, 0) << "nobody registered";

    // A successful registration answers an empty byte string. A second registration of the same
    // handle, or a handle that is not 8 bytes long, is refused.
    EXPECT_EQ(device.LegacyIoctl(IoctlRegisterEvent, HandleBytes(0x1234)), CBytes{});
    EXPECT_FALSE(device.LegacyIoctl(IoctlRegisterEvent, HandleBytes(0x1234))) << "registered twice";
    EXPECT_FALSE(device.LegacyIoctl(IoctlRegisterEvent, CBytes{1, 2, 3, 4})) << "a handle has 8 bytes";
    CBytes long20(20);
    for (std::size_t i = 0; i < long20.size(); ++i)
    {
        long20[i] = static_cast<std::uint8_t>(i);
    }
    // With a handle registered, the 20-byte interrupt notifies the host once and is kept only up
    // to 16 bytes.
    device.InjectInterrupt(long20);
    EXPECT_EQ(host.InterruptReady, 1);

    // Records come back oldest first. An empty queue gives an empty answer rather than a refusal.
    EXPECT_EQ(device.LegacyIoctl(IoctlGetEvent, {}), first);
    EXPECT_EQ(device.LegacyIoctl(IoctlGetEvent, {}), CBytes(long20.begin(), long20.begin() + 16));
    EXPECT_EQ(device.LegacyIoctl(IoctlGetEvent, {}), CBytes{}) << "no more records";

    // Unregistering an unknown handle is refused. Once the real handle is removed, an interrupt no
    // longer notifies the host, so the count stays 1.
    EXPECT_FALSE(device.LegacyIoctl(IoctlUnregisterEvent, HandleBytes(0x9999)));
    EXPECT_EQ(device.LegacyIoctl(IoctlUnregisterEvent, HandleBytes(0x1234)), CBytes{});
    device.InjectInterrupt(first);
    EXPECT_EQ(host.InterruptReady, 1);
}

TEST_F(DescriptionTest, RegistrationsEndWhenTheInstrumentLeaves)
{
    config.DriverKind = EDriverKind::LegacyControl;
    CEmulatedInstrument& device = Make();
    device.LegacyIoctl(IoctlRegisterEvent, HandleBytes(7));
    device.Unplug();
    device.Plug();
    // Unplugging drops every registration, so after plugging back in the old handle is unknown.
    EXPECT_FALSE(device.LegacyIoctl(IoctlUnregisterEvent, HandleBytes(7)));
}

TEST_F(DescriptionTest, WinUsbInterruptDataIsCutTo16Bytes)
{
    CEmulatedInstrument& device = Make();
    // WinUSB interrupt data keeps only its first 16 bytes, and taking it once empties it.
    device.InjectInterrupt(CBytes(40, 0xAB));
    EXPECT_EQ(host.InterruptReady, 1);
    EXPECT_EQ(device.TakeInterrupt(), CBytes(16, 0xAB));
    EXPECT_FALSE(device.TakeInterrupt());
}

// Windows reads the BOS descriptor of a USB 2.01 device, finds Microsoft's platform capability and
// asks for the descriptor set with the vendor request it names; the set binds WinUSB and registers
// the interface class. Byte for byte, as the host parses it.
TEST_F(DescriptionTest, MicrosoftOsDescriptorsAskForWinUsbUnderTheConfiguredClass)
{
    // The GUID set in the config is the one the descriptor set registers; without it there is no
    // BOS descriptor, as the next test shows.
    const std::string guid = "{C74E1B80-41C8-4226-9145-489278ADC089}";
    config.MsOsInterfaceGuid = guid;
    CEmulatedInstrument& device = Make();

    const auto descriptor = device.ControlIn({0x80, 6, 0x0100, 0, 18});
    ASSERT_TRUE(descriptor);
    // bcdUSB is at bytes 2–3, low byte first.
    EXPECT_EQ((*descriptor)[2] | (*descriptor)[3] << 8, 0x0201) << "a BOS descriptor needs USB 2.01";

    // A 5-byte read returns the header alone; the full read with 255 returns the 33 bytes listed
    // below.
    EXPECT_EQ(device.ControlIn({0x80, 6, 0x0F00, 0, 5}), (CBytes{5, 15, 33, 0, 1})) << "the header first";
    const CBytes bos{5,    15,   33,   0,    1,    28,   16,   5,    0,    0xDF, 0x60,
                     0xDD, 0xD8, 0x89, 0x45, 0xC7, 0x4C, 0x9C, 0xD2, 0x65, 0x9D, 0x9E,
                     0x64, 0x8A, 0x9F, 0x00, 0x00, 0x03, 0x06, 162,  0,    0x20, 0};
    EXPECT_EQ(device.ControlIn({0x80, 6, 0x0F00, 0, 255}), bos);

    // The descriptor set is fetched with a vendor device request, code 0x20 and index 7, asking
    // for 162 bytes.
    const auto set = device.ControlIn({0xC0, 0x20, 0, 7, 162});
    ASSERT_TRUE(set);
    ASSERT_EQ(set->size(), 162u);
    // The test reads the set as a 10-byte header, a 20-byte block naming WINUSB, and from offset
    // 30 a block of 132 bytes; 10 + 20 + 132 = 162.
    EXPECT_EQ(CBytes(set->begin(), set->begin() + 10), (CBytes{10, 0, 0, 0, 0x00, 0x00, 0x03, 0x06, 162, 0}));
    EXPECT_EQ(CBytes(set->begin() + 10, set->begin() + 30),
              (CBytes{20, 0, 3, 0, 'W', 'I', 'N', 'U', 'S', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(CBytes(set->begin() + 30, set->begin() + 38), (CBytes{132, 0, 4, 0, 7, 0, 42, 0}));
    // Drops the 2-byte descriptor header from Utf16Descriptor, leaving bare UTF-16 text, low byte
    // first.
    const auto utf16 = [](std::u16string text)
    {
        CBytes bytes = Utf16Descriptor(text);
        return CBytes(bytes.begin() + 2, bytes.end());
    };
    // The property name plus its NUL is 21 units, or 42 bytes, filling offsets 38 to 80. The two
    // bytes at 80 give the length of the data that follows.
    EXPECT_EQ(CBytes(set->begin() + 38, set->begin() + 80),
              utf16(std::u16string(u"DeviceInterfaceGUIDs") + u'\0'));
    EXPECT_EQ(CBytes(set->begin() + 80, set->begin() + 82), (CBytes{80, 0}));
    // The GUID's 38 characters plus two NULs make 40 units, or 80 bytes, so the set ends exactly
    // at 82 + 80 = 162.
    EXPECT_EQ(CBytes(set->begin() + 82, set->end()),
              utf16(std::u16string(guid.begin(), guid.end()) + u'\0' + u'\0'));
}

TEST_F(DescriptionTest, WithoutAnInterfaceClassThereAreNoMicrosoftOsDescriptors)
{
    CEmulatedInstrument& device = Make();
    const auto descriptor = device.ControlIn({0x80, 6, 0x0100, 0, 18});
    ASSERT_TRUE(descriptor);
    // Without a configured GUID the device reports USB 2.00, and both the BOS request and the
    // descriptor-set request stall.
    EXPECT_EQ((*descriptor)[2] | (*descriptor)[3] << 8, 0x0200);
    EXPECT_FALSE(device.ControlIn({0x80, 6, 0x0F00, 0, 5})) << "the BOS request stalls";
    EXPECT_FALSE(device.ControlIn({0xC0, 0x20, 0, 7, 162}));
}

} // namespace
} // namespace Frelk::Emulator::Test
