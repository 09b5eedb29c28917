// Describing devices of both driver kinds over the emulated bus: the fields each kind fills,
// old legacy drivers, partly described devices and the driver-events rule.
#include "emulator/bus/EmulatedBus.h"
#include "external/orvel/usb/DeviceCapabilities.h"
#include "external/orvel/usb/platform/LegacyIoctl.h"
#include "frelk/BuildSettings.h"
#include "tests/usb/UsbTestSupport.h"

#include <gtest/gtest.h>

namespace Orvel::USB::Test
{
namespace
{

using Frelk::Emulator::Bus::CDeviceFaults;
using Frelk::Emulator::Bus::CEmulatedBus;

// Plugs one emulated instrument per Describe call and writes its description into Info. m_platform
// is created from m_bus in its initializer, so m_bus must stay declared before it.
class CapabilitiesTest : public testing::Test
{
protected:
    // Adds the instrument, applies the faults to it before the query, and passes the interface
    // class derived from the config's driver kind. Tests assert on the outcome's Result, and the
    // described fields land in Info.
    CQueryOutcome Describe(const CInstrumentConfig& config, const CDeviceFaults& faults = {})
    {
        auto& instrument = m_bus.AddInstrument(config, true);
        m_bus.SetDeviceFaults(instrument, faults);
        return QueryDeviceCapabilities(*m_platform, m_bus.GetPath(instrument),
                                       Frelk::Emulator::InterfaceClassGuid(config.DriverKind), Info);
    }

    // Built with slot index 4. The WinUSB test checks that describing leaves the slot unchanged.
    CUSBDeviceInfo Info{4};

private:
    CEmulatedBus m_bus;
    std::unique_ptr<Platform::IUsbPlatform> m_platform = m_bus.CreatePlatform();
};

// A fully described instrument reports these fields alike under either driver kind; the names
// and the interface number are where the kinds differ.
struct CDescribedNames
{
    const char* InterfaceName;
    const char* SerialNumber;
    const char* DeviceText;
    std::uint16_t InterfaceNumber;
};

// Checks shared by every fully described device in these tests. The fields that differ between
// driver kinds come in through names.
void ExpectFullyDescribed(const CUSBDeviceInfo::CFields& f, const CDescribedNames& names)
{
    EXPECT_EQ(f.VendorId, Frelk::Settings::UsbVendorId);
    EXPECT_EQ(f.ProductId, 58u);
    EXPECT_EQ(f.Manufacturer, "Ostrel Audio AB");
    EXPECT_EQ(f.Product, "Frelk Solen 3");
    EXPECT_EQ(f.InterfaceName, names.InterfaceName);
    EXPECT_EQ(f.SerialNumber, names.SerialNumber);
    EXPECT_EQ(f.DeviceText, names.DeviceText);
    EXPECT_EQ(f.InterfaceKind, 0);
    EXPECT_EQ(f.InterfaceNumber, names.InterfaceNumber);
    EXPECT_EQ(f.OsVersion, 98);
    EXPECT_EQ(f.OsBuild, 500);
    EXPECT_EQ(f.MaxMsgSize, 49152u);
    EXPECT_TRUE(f.UsesDriverEvents);
}

TEST_F(CapabilitiesTest, WinUsbDeviceIsDescribedFromDescriptorsAndVendorRequests)
{
    // Sets three values that only vendor requests can report, so seeing them back shows the vendor
    // requests ran.
    CInstrumentConfig config = Instrument(EDriverKind::WinUsb, "FS3-42");
    config.HardwareRevision = 7;
    config.BuildType = 1;
    config.DeviceValue0 = 0x1234;
    ASSERT_EQ(Describe(config).Result, EQueryResult::Described);
    const CUSBDeviceInfo::CFields& f = Info.GetFields();
    // Under WinUSB the interface name equals the product, the device text is "(unknown)" and the
    // interface number is 0.
    ExpectFullyDescribed(f, {"Frelk Solen 3", "FS3-42", "(unknown)", 0});
    EXPECT_EQ(f.Mode, 0);
    EXPECT_EQ(f.HardwareRevision, 7);
    EXPECT_EQ(f.BuildType, 1);
    EXPECT_EQ(f.DeviceValue0, 0x1234);
    EXPECT_FALSE(f.OldDriver);
    EXPECT_EQ(Info.GetSlotIndex(), 4);
}

TEST_F(CapabilitiesTest, WinUsbKeepsWholeUtf16Units)
{
    CInstrumentConfig config = Instrument(EDriverKind::WinUsb);
    // The product is given as UTF-8 bytes, and the expected value converts the same bytes. The
    // check passes only if every UTF-16 unit arrives whole.
    config.Product = "S\xC3\xB6len \xE2\x82\xAC";
    ASSERT_EQ(Describe(config).Result, EQueryResult::Described);
    EXPECT_EQ(Info.GetProduct(), wxString::FromUTF8("S\xC3\xB6len \xE2\x82\xAC"));
}

TEST_F(CapabilitiesTest, LegacyDeviceIsDescribedThroughTheDriverControls)
{
    CInstrumentConfig config = Instrument(EDriverKind::LegacyControl, "L-7");
    // The interface number has to come back through the legacy driver controls unchanged.
    config.InterfaceNumber = 2;
    ASSERT_EQ(Describe(config).Result, EQueryResult::Described);
    ExpectFullyDescribed(Info.GetFields(), {"Frelk Solen 3 Main", "L-7", "Solen main processor", 2});
}

// One old-driver row. DriverName is the name the driver reports, and RejectName makes the name
// query itself fail. ProductId and Product are the per-kind values expected.
struct COldDriverCase
{
    const char* Name;
    EDriverKind Kind;
    std::string DriverName;
    bool RejectName;
    std::uint32_t ProductId;
    const char* Product;
};

class OldDriverTest : public CapabilitiesTest, public testing::WithParamInterface<COldDriverCase>
{
};

TEST_P(OldDriverTest, IsDescribedWithTheKindsDefaultsOnly)
{
    const COldDriverCase& c = GetParam();
    CInstrumentConfig config = Instrument(c.Kind);
    config.DriverName = c.DriverName;
    CDeviceFaults faults;
    // A failing driver-name control counts like an old name: the result is still Described, with
    // OldDriver set.
    if (c.RejectName)
    {
        faults.FailingIoControls = {Platform::LegacyIoctl::GetDriverName};
    }
    ASSERT_EQ(Describe(config, faults).Result, EQueryResult::Described);
    const CUSBDeviceInfo::CFields& f = Info.GetFields();
    // An old driver gets only the kind's defaults: interface kind -1, OS version 0xFFFF and
    // message size 0, while the vendor id and manufacturer are still filled in.
    EXPECT_TRUE(f.OldDriver);
    EXPECT_EQ(f.VendorId, Frelk::Settings::UsbVendorId);
    EXPECT_EQ(f.ProductId, c.ProductId);
    EXPECT_EQ(f.Product, c.Product);
    EXPECT_EQ(f.InterfaceKind, -1);
    EXPECT_EQ(f.Manufacturer, "Ostrel Audio AB");
    EXPECT_EQ(f.SerialNumber, "(unknown)");
    EXPECT_EQ(f.OsVersion, 0xFFFF);
    EXPECT_EQ(f.MaxMsgSize, 0u);
}

// TraceKind expects 0xFFFF as its product id, while each other kind expects its own fixed number.
INSTANTIATE_TEST_SUITE_P(Drivers, OldDriverTest,
                         testing::Values(COldDriverCase{"NamedOld", EDriverKind::LegacyControl,
                                                        "OSTREUSB.SYS v1", false, 3,
                                                        "Ostrel Generic USB Driver"},
                                         COldDriverCase{"NameRejected", EDriverKind::LegacyControl,
                                                        "OSTRELGEN", true, 3, "Ostrel Generic USB Driver"},
                                         COldDriverCase{"TraceKind", EDriverKind::LegacyTrace, "OSTREUSB",
                                                        false, 0xFFFF, "Ostrel Generic Trace USB Driver"},
                                         COldDriverCase{"MabrikKind", EDriverKind::LegacyMabrik, "OSTREUSB2",
                                                        false, 2, "Frelk Mabrik X2"}),
                         [](const testing::TestParamInfo<COldDriverCase>& info) { return info.param.Name; });

TEST_F(CapabilitiesTest, WinUsbWithoutManufacturerIsPartlyDescribedBeforeAnyVendorRequest)
{
    CInstrumentConfig config = Instrument(EDriverKind::WinUsb);
    // An empty manufacturer string gives PartlyDescribed. The 0xFFFF values show that no vendor
    // request ran, while ProductId still comes from the device descriptor.
    config.Manufacturer = "";
    ASSERT_EQ(Describe(config).Result, EQueryResult::PartlyDescribed);
    const CUSBDeviceInfo::CFields& f = Info.GetFields();
    EXPECT_EQ(f.ProductId, 58u);
    EXPECT_EQ(f.OsVersion, 0xFFFF);
    EXPECT_EQ(f.OsBuild, 0xFFFF);
    EXPECT_EQ(f.Mode, 0xFFFF);
    EXPECT_EQ(f.MaxMsgSize, 0u);
    EXPECT_EQ(f.InterfaceKind, 0);
    EXPECT_EQ(f.InterfaceNumber, 0);
}

TEST_F(CapabilitiesTest, WinUsbStopsAtTheFirstFailingVendorRequest)
{
    CInstrumentConfig config = Instrument(EDriverKind::WinUsb);
    // Fails vendor request number 2. The checks below show that requests 4, 8 and 5 come before
    // it, and that the three requests after it are never sent.
    config.Faults.FailingVendorRequests = {2};
    ASSERT_EQ(Describe(config).Result, EQueryResult::PartlyDescribed);
    const CUSBDeviceInfo::CFields& f = Info.GetFields();
    EXPECT_EQ(f.OsVersion, 98) << "request 4 came before";
    EXPECT_EQ(f.MaxMsgSize, 49152u) << "request 8 came before";
    EXPECT_EQ(f.OsBuild, 500) << "request 5 came before";
    EXPECT_EQ(f.Mode, 0) << "the failing 2-byte request leaves 0";
    EXPECT_EQ(f.BuildType, 0xFFFF) << "not asked";
    EXPECT_EQ(f.HardwareRevision, 0xFFFF) << "not asked";
    EXPECT_EQ(f.DeviceValue0, 0xFFFF) << "not asked";
}

TEST_F(CapabilitiesTest, LegacyGoesOnAfterAFailingRequest)
{
    CInstrumentConfig config = Instrument(EDriverKind::LegacyControl);
    // Unlike WinUSB, a legacy description goes on after request 8 fails. Only MaxMsgSize stays 0,
    // and the later values, serial and device text are still read.
    config.Faults.FailingVendorRequests = {8};
    config.Mode = 4;
    ASSERT_EQ(Describe(config).Result, EQueryResult::PartlyDescribed);
    const CUSBDeviceInfo::CFields& f = Info.GetFields();
    EXPECT_EQ(f.MaxMsgSize, 0u);
    EXPECT_EQ(f.OsVersion, 98);
    EXPECT_EQ(f.Mode, 4);
    EXPECT_EQ(f.HardwareRevision, 3);
    EXPECT_EQ(f.SerialNumber, "FS3-000001");
    EXPECT_EQ(f.DeviceText, "Solen main processor");
}

TEST_F(CapabilitiesTest, LegacyWithoutDeviceDescriptorKeepsTheKindsProductId)
{
    CInstrumentConfig config = Instrument(EDriverKind::LegacyMabrik);
    // Without a device descriptor VendorId stays 0, but the Mabrik kind's product id 2 is kept.
    config.Faults.FailDeviceDescriptor = true;
    ASSERT_EQ(Describe(config).Result, EQueryResult::PartlyDescribed);
    EXPECT_EQ(Info.GetFields().VendorId, 0);
    EXPECT_EQ(Info.GetProductId(), 2u);
    EXPECT_EQ(Info.GetProduct(), "Frelk Solen 3") << "the other requests still ran";
}

struct CDriverEventsCase
{
    EDriverKind Kind;
    std::uint16_t ProductId;
    bool Expected;
};

class DriverEventsTest : public CapabilitiesTest, public testing::WithParamInterface<CDriverEventsCase>
{
};

TEST_P(DriverEventsTest, FollowTheClassUnlessTheProductIdRulesThemOut)
{
    CInstrumentConfig config = Instrument(GetParam().Kind);
    config.ProductId = GetParam().ProductId;
    ASSERT_EQ(Describe(config).Result, EQueryResult::Described);
    EXPECT_EQ(Info.UsesDriverEvents(), GetParam().Expected);
}

// In these rows the legacy control and Mabrik kinds use driver events only with product id 58. The
// Skarn kind with 58, and WinUSB with 4, do not.
INSTANTIATE_TEST_SUITE_P(Cases, DriverEventsTest,
                         testing::Values(CDriverEventsCase{EDriverKind::LegacyControl, 58, true},
                                         CDriverEventsCase{EDriverKind::LegacyControl, 4, false},
                                         CDriverEventsCase{EDriverKind::LegacyMabrik, 3, false},
                                         CDriverEventsCase{EDriverKind::LegacyMabrik, 5, false},
                                         CDriverEventsCase{EDriverKind::LegacyMabrik, 58, true},
                                         CDriverEventsCase{EDriverKind::LegacySkarn, 58, false},
                                         CDriverEventsCase{EDriverKind::WinUsb, 4, false}));

TEST_F(CapabilitiesTest, DeviceHeldByAnotherApplicationKeepsTheInitialDescription)
{
    CInstrumentConfig config = Instrument(EDriverKind::LegacyControl);
    config.Faults.HeldByAnotherApplication = true;
    // A device held by another application fails before anything is stored. Info keeps its
    // constructed values, and SystemError carries the nonzero platform error.
    CQueryOutcome outcome = Describe(config);
    EXPECT_EQ(outcome.Result, EQueryResult::HeldByOther);
    EXPECT_NE(outcome.SystemError, 0);
    EXPECT_EQ(Info.GetProductId(), 0xFFFFFFFFu);
    EXPECT_EQ(Info.GetInterfaceKind(), -1);
    EXPECT_EQ(Info.GetProduct(), "");
}

TEST_F(CapabilitiesTest, UnknownInterfaceClassFails)
{
    // Uses its own bus and platform because the fixture's Describe always derives a valid class.
    // Here an unknown class string must give Failed.
    CEmulatedBus bus;
    auto platform = bus.CreatePlatform();
    auto& instrument = bus.AddInstrument(Instrument(EDriverKind::WinUsb), true);
    EXPECT_EQ(QueryDeviceCapabilities(*platform, bus.GetPath(instrument), "not-a-class", Info).Result,
              EQueryResult::Failed);
}

} // namespace
} // namespace Orvel::USB::Test
