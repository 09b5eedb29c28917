// The libusb backend's pure parts: which interface is the instrument's, device paths, error
// mapping and texts; and the backend on this machine's own USB, outside umockdev.
#include "external/orvel/usb/platform/SystemError.h"
#include "external/orvel/usb/platform/libusb/DevicePath.h"
#include "external/orvel/usb/platform/libusb/InstrumentInterface.h"
#include "external/orvel/usb/platform/libusb/LibUsbPlatform.h"
#include "external/orvel/usb/platform/libusb/LibUsbResult.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <vector>

namespace Orvel::USB::Platform::LibUsb
{
namespace
{

// These values go into bmAttributes as the transfer type. The direction is bit 7 of the endpoint
// address, so 0x81 is IN and 0x02 is OUT.
constexpr std::uint8_t Interrupt = LIBUSB_ENDPOINT_TRANSFER_TYPE_INTERRUPT;
constexpr std::uint8_t Bulk = LIBUSB_ENDPOINT_TRANSFER_TYPE_BULK;
constexpr std::uint8_t Isochronous = LIBUSB_ENDPOINT_TRANSFER_TYPE_ISOCHRONOUS;

struct CEndpointDesc
{
    std::uint8_t Address;
    std::uint8_t Type;
    std::uint16_t PacketSize;
};

// Each entry is one alternate setting of one interface number.
struct CSettingDesc
{
    std::uint8_t Number;
    std::uint8_t AlternateSetting;
    std::uint8_t Class;
    std::vector<CEndpointDesc> Endpoints;
};

// A configuration descriptor as libusb parses one, built from descriptions of its settings; one
// libusb interface per interface number, holding its alternate settings in order.
class CConfiguration
{
public:
    // The parts are built in three passes so that no pointer is taken into a vector still growing.
    // Endpoint arrays are completed first; moving the inner vectors keeps their buffers. Then each
    // setting points at its endpoints, and only after every setting exists are interfaces pointed
    // into m_settings.
    explicit CConfiguration(std::vector<CSettingDesc> descriptions)
    {
        for (const CSettingDesc& description : descriptions)
        {
            std::vector<libusb_endpoint_descriptor> endpoints;
            for (const CEndpointDesc& endpoint : description.Endpoints)
            {
                libusb_endpoint_descriptor descriptor{};
                descriptor.bEndpointAddress = endpoint.Address;
                descriptor.bmAttributes = endpoint.Type;
                descriptor.wMaxPacketSize = endpoint.PacketSize;
                endpoints.push_back(descriptor);
            }
            m_endpoints.push_back(std::move(endpoints));
        }
        for (std::size_t i = 0; i < descriptions.size(); ++i)
        {
            libusb_interface_descriptor setting{};
            setting.bInterfaceNumber = descriptions[i].Number;
            setting.bAlternateSetting = descriptions[i].AlternateSetting;
            setting.bInterfaceClass = descriptions[i].Class;
            setting.bNumEndpoints = static_cast<std::uint8_t>(m_endpoints[i].size());
            setting.endpoint = m_endpoints[i].data();
            m_settings.push_back(setting);
        }
        // Adjacent descriptions with the same Number form one libusb interface, so settings of one
        // interface must be listed together. For example, {0,0},{0,1} give one interface with two
        // alternate settings, and {0,0},{2,0} give two interfaces.
        for (std::size_t first = 0; first < descriptions.size();)
        {
            std::size_t end = first;
            while (end < descriptions.size() && descriptions[end].Number == descriptions[first].Number)
            {
                ++end;
            }
            // libusb_interface holds the first alternate setting and their count, in that order.
            m_interfaces.push_back({&m_settings[first], static_cast<int>(end - first)});
            first = end;
        }
        m_config.bNumInterfaces = static_cast<std::uint8_t>(m_interfaces.size());
        m_config.interface = m_interfaces.data();
    }

    const libusb_config_descriptor& Get() const { return m_config; }

private:
    std::vector<std::vector<libusb_endpoint_descriptor>> m_endpoints;
    std::vector<libusb_interface_descriptor> m_settings;
    std::vector<libusb_interface> m_interfaces;
    libusb_config_descriptor m_config{};
};

// An interrupt IN pipe of 16 bytes, a bulk IN pipe and a bulk OUT pipe, both 512 bytes.
const std::vector<CEndpointDesc> InstrumentEndpoints = {
    {0x81, Interrupt, 16}, {0x82, Bulk, 512}, {0x02, Bulk, 512}};

TEST(InstrumentInterfaceTest, VendorInterfaceWithTheThreePipesIsFound)
{
    const CConfiguration config({{0, 0, 0xFF, InstrumentEndpoints}});
    const auto found = FindInstrumentInterface(config.Get());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Number, 0);
    // The pipes come back in descriptor order, with interrupt IN first.
    ASSERT_EQ(found->Pipes.size(), 3u);
    EXPECT_EQ(found->Pipes[0].Type, EPipeType::Interrupt);
    EXPECT_EQ(found->Pipes[0].PipeId, 0x81);
    EXPECT_EQ(found->Pipes[0].MaximumPacketSize, 16);
    EXPECT_EQ(found->Pipes[1].Type, EPipeType::Bulk);
    EXPECT_EQ(found->Pipes[2].PipeId, 0x02);
}

// Each case is checked against FindInstrumentInterface. Pipes present only in setting 1 do not
// count. An earlier vendor interface without the pipes is passed over, and its later neighbour's
// number, 2, is reported. An extra isochronous pipe does not disqualify an interface.
TEST(InstrumentInterfaceTest, OnlyACompleteVendorInterfaceInSettingZeroCounts)
{
    const struct
    {
        const char* Name;
        std::vector<CSettingDesc> Settings;
        std::optional<std::uint8_t> Expected;
    } cases[] = {
        {"audio class", {{0, 0, 0x01, InstrumentEndpoints}}, std::nullopt},
        {"no bulk OUT", {{0, 0, 0xFF, {{0x81, Interrupt, 16}, {0x82, Bulk, 512}}}}, std::nullopt},
        {"bulk instead of interrupt IN",
         {{0, 0, 0xFF, {{0x81, Bulk, 512}, {0x82, Bulk, 512}, {0x02, Bulk, 512}}}},
         std::nullopt},
        {"OUT interrupt only",
         {{0, 0, 0xFF, {{0x01, Interrupt, 16}, {0x82, Bulk, 512}, {0x02, Bulk, 512}}}},
         std::nullopt},
        {"pipes only in setting 1", {{0, 0, 0xFF, {}}, {0, 1, 0xFF, InstrumentEndpoints}}, std::nullopt},
        {"second interface",
         {{0, 0, 0xFF, {{0x83, Isochronous, 192}}}, {2, 0, 0xFF, InstrumentEndpoints}},
         2},
        {"extra pipes",
         {{1, 0, 0xFF, {{0x84, Isochronous, 64}, {0x81, Interrupt, 16}, {0x82, Bulk, 64}, {0x02, Bulk, 64}}}},
         1},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Name);
        const CConfiguration config(test.Settings);
        const auto found = FindInstrumentInterface(config.Get());
        // ASSERT_EQ returns from the whole test, so later cases go unchecked after the first
        // mismatch in presence.
        ASSERT_EQ(found.has_value(), test.Expected.has_value());
        if (found)
        {
            EXPECT_EQ(found->Number, *test.Expected);
        }
    }
}

// The format is "usb:<bus>-<ports joined by dots>:<address>". An empty chain drops the dash part,
// so bus 3, address 1 gives "usb:3:1".
TEST(DevicePathTest, NamesBusPortChainAndAddress)
{
    const std::uint8_t deep[] = {3, 1, 4};
    EXPECT_EQ(FormatDevicePath(1, deep, 17), "usb:1-3.1.4:17");
    const std::uint8_t direct[] = {2};
    EXPECT_EQ(FormatDevicePath(2, direct, 5), "usb:2-2:5");
    EXPECT_EQ(FormatDevicePath(3, {}, 1), "usb:3:1");
}

// NO_DEVICE and NOT_FOUND share the NoDevice status but keep distinct errno values, ENODEV and
// ENOENT. OTHER falls back to EIO, the same as IO.
TEST(LibUsbResultTest, ErrorsMapToStatusAndSystemError)
{
    const struct
    {
        int Error;
        EStatus Status;
        int SystemError;
    } cases[] = {
        {LIBUSB_SUCCESS, EStatus::Ok, 0},
        {LIBUSB_ERROR_BUSY, EStatus::HeldByOther, EBUSY},
        {LIBUSB_ERROR_ACCESS, EStatus::NoPermission, EACCES},
        {LIBUSB_ERROR_NO_DEVICE, EStatus::NoDevice, ENODEV},
        {LIBUSB_ERROR_NOT_FOUND, EStatus::NoDevice, ENOENT},
        {LIBUSB_ERROR_NOT_SUPPORTED, EStatus::Unsupported, ENOSYS},
        {LIBUSB_ERROR_TIMEOUT, EStatus::Failed, ETIMEDOUT},
        {LIBUSB_ERROR_PIPE, EStatus::Failed, EPIPE},
        {LIBUSB_ERROR_OVERFLOW, EStatus::Failed, EOVERFLOW},
        {LIBUSB_ERROR_IO, EStatus::Failed, EIO},
        {LIBUSB_ERROR_OTHER, EStatus::Failed, EIO},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(libusb_error_name(test.Error));
        const CResult result = ResultOf(test.Error);
        EXPECT_EQ(result.Status, test.Status);
        EXPECT_EQ(result.SystemError, test.SystemError);
    }
}

// The count of 7 survives every status, failures included, so partial transfers are not lost. A
// negative count of -1 becomes 0.
TEST(LibUsbResultTest, TransferStatesKeepTheirByteCount)
{
    const struct
    {
        libusb_transfer_status Status;
        EStatus Expected;
        int SystemError;
    } cases[] = {
        {LIBUSB_TRANSFER_COMPLETED, EStatus::Ok, 0},
        {LIBUSB_TRANSFER_CANCELLED, EStatus::Cancelled, ECANCELED},
        {LIBUSB_TRANSFER_NO_DEVICE, EStatus::NoDevice, ENODEV},
        {LIBUSB_TRANSFER_STALL, EStatus::Failed, EPIPE},
        {LIBUSB_TRANSFER_TIMED_OUT, EStatus::Failed, ETIMEDOUT},
        {LIBUSB_TRANSFER_OVERFLOW, EStatus::Failed, EOVERFLOW},
        {LIBUSB_TRANSFER_ERROR, EStatus::Failed, EIO},
    };
    for (const auto& test : cases)
    {
        const CTransferResult result = TransferResultOf(test.Status, 7);
        EXPECT_EQ(result.Result.Status, test.Expected) << test.Status;
        EXPECT_EQ(result.Result.SystemError, test.SystemError) << test.Status;
        EXPECT_EQ(result.Count, 7u) << test.Status;
    }
    EXPECT_EQ(TransferResultOf(LIBUSB_TRANSFER_ERROR, -1).Count, 0u);
}

TEST(LibUsbResultTest, PermissionTextNamesTheUdevRuleOthersAreTheSystemText)
{
    // Only EACCES gets the udev rule text. Other errno values come back exactly as ErrnoText gives
    // them.
    const std::string permission = SystemErrorText(EACCES);
    EXPECT_TRUE(
        permission.starts_with("Permission denied: this user may not use the instrument's USB device. "))
        << permission;
    EXPECT_NE(permission.find("udev rule 70-frelk-solen.rules"), std::string::npos) << permission;
    EXPECT_EQ(SystemErrorText(EBUSY), ErrnoText(EBUSY));
    EXPECT_EQ(SystemErrorText(ENODEV), ErrnoText(ENODEV));
}

// This machine's own USB, wherever the tests run: with or without a USB stack, and whether or not
// libusb starts, nothing of the maker is listed and nothing fails.
TEST(LibUsbWithoutInstrumentsTest, MachineWithoutTheInstrumentListsNothingQuietly)
{
    CLibUsbOptions options;
    // With no sleep watcher, this runs on any machine without a bus.
    options.WatchSleep = false;
    CLibUsbPlatform platform(options);
    for (EInterfaceClass interfaceClass : AllInterfaceClasses)
    {
        const CInterfaceList list = platform.ListInterfaces(interfaceClass);
        EXPECT_TRUE(list.Result.IsOk());
        EXPECT_TRUE(list.MemberFailures.empty());
        EXPECT_TRUE(list.Paths.empty());
    }
    std::unique_ptr<IWinUsbDevice> device;
    // A path that names no present device gives NoDevice and leaves the out pointer null.
    EXPECT_EQ(platform.OpenWinUsb("usb:1-1:2", device).Status, EStatus::NoDevice);
    EXPECT_EQ(device, nullptr);
}

TEST(LibUsbWithoutInstrumentsTest, MakerMakesIndependentPlatforms)
{
    CLibUsbOptions options;
    options.WatchSleep = false;
    // Each call to the maker builds a new, separate platform from the same options.
    const UsbPlatformMaker maker = LibUsbPlatformMaker(options);
    const std::unique_ptr<IUsbPlatform> first = maker();
    const std::unique_ptr<IUsbPlatform> second = maker();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(dynamic_cast<CLibUsbPlatform*>(first.get()), nullptr);
    // The platform's own SystemErrorText agrees with the free function.
    EXPECT_EQ(first->SystemErrorText(EACCES), SystemErrorText(EACCES));
}

} // namespace
} // namespace Orvel::USB::Platform::LibUsb
