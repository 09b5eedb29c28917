// The capability query against a device whose every answer comes from the fuzz input: the
// device descriptor, string descriptors (the WinUSB reading and the legacy one), vendor
// requests and the legacy driver's I/O controls. Input: one byte choosing the interface class
// (bits 0-2, 5 and up an unknown one) and how opening goes (bits 3-4: opened, held by another
// application, gone, refused), then one answer per request in the order the query asks:
// a status byte (bit 0 set: the request fails), a length byte and that many bytes, of which
// the device returns as many as the request's buffer holds. Past the end of the input every
// request fails.
//
// Besides the sanitizers it checks that every request is well formed, that the device is
// released before the query returns, the result against how opening went, and what the
// description must hold whatever the device said.
#include "external/log/PrintableText.h"
#include "external/orvel/usb/DeviceCapabilities.h"
#include "external/orvel/usb/InterfaceClass.h"
#include "external/orvel/usb/platform/LegacyIoctl.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstring>

namespace
{

using namespace Orvel::USB;
using Frelk::Fuzz::Bytes;
using Frelk::Fuzz::CInputReader;
namespace Ioctl = Platform::LegacyIoctl;

constexpr std::size_t LargestAnswer = 255;
constexpr std::size_t LargestEscape = 6;

// Hands out the device's answers from the fuzz input.
class CAnswers
{
public:
    explicit CAnswers(CInputReader& input) : m_input(input) {}

    Platform::CTransferResult Answer(std::span<std::uint8_t> output)
    {
        if (m_input.Empty())
        {
            return {{Platform::EStatus::Failed, 5}, 0};
        }
        const bool fails = (m_input.Byte() & 1) != 0;
        const Bytes bytes = m_input.Take(m_input.Byte());
        const std::size_t count = std::min(bytes.size(), output.size());
        std::copy_n(bytes.begin(), count, output.begin());
        return {{fails ? Platform::EStatus::Failed : Platform::EStatus::Ok, fails ? 5 : 0}, count};
    }

    int LiveDevices = 0;

private:
    CInputReader& m_input;
};

// Only device-to-host requests of the query's three forms, with a buffer of the packet's length.
void CheckSetup(const Platform::CSetupPacket& setup, std::size_t bufferSize)
{
    FUZZ_CHECK(setup.RequestType == 0x80 || setup.RequestType == 0xC0 || setup.RequestType == 0xC1);
    FUZZ_CHECK(bufferSize == setup.Length && setup.Length <= LargestAnswer);
    if (setup.RequestType == 0x80)
    {
        const std::uint8_t type = static_cast<std::uint8_t>(setup.Value >> 8);
        FUZZ_CHECK(setup.Request == 6 &&
                   (type == Platform::DescriptorTypeDevice || type == Platform::DescriptorTypeString));
        FUZZ_CHECK(setup.Index == (type == Platform::DescriptorTypeString ? Platform::LanguageEnglishUs : 0));
    }
}

class CFuzzWinUsbDevice final : public Platform::IWinUsbDevice
{
public:
    explicit CFuzzWinUsbDevice(CAnswers& answers) : m_answers(answers) { ++m_answers.LiveDevices; }
    ~CFuzzWinUsbDevice() override { --m_answers.LiveDevices; }

    Platform::CTransferResult ControlTransfer(const Platform::CSetupPacket& setup,
                                              std::span<std::uint8_t> data) override
    {
        CheckSetup(setup, data.size());
        return m_answers.Answer(data);
    }

    // The query uses nothing else.
    std::vector<Platform::CPipeInfo> QueryPipes() override { std::abort(); }
    Platform::CResult SetShortPacketTerminate(std::uint8_t, bool) override { std::abort(); }
    Platform::CResult StartRead(std::uint8_t, std::span<std::uint8_t>, Platform::COverlapped&) override
    {
        std::abort();
    }
    Platform::CResult StartWrite(std::uint8_t, std::span<const std::uint8_t>, Platform::COverlapped&) override
    {
        std::abort();
    }
    Platform::CResult AbortPipe(std::uint8_t) override { std::abort(); }
    Platform::CTransferResult WriteSync(std::uint8_t, std::span<const std::uint8_t>) override
    {
        std::abort();
    }

private:
    CAnswers& m_answers;
};

void CheckIoControl(std::uint32_t code, std::span<const std::uint8_t> input, std::size_t outputSize)
{
    if (code == Ioctl::ControlTransfer)
    {
        FUZZ_CHECK(input.size() == 8);
        Platform::CSetupPacket setup;
        setup.RequestType = input[0];
        setup.Request = input[1];
        setup.Value = static_cast<std::uint16_t>(input[2] | input[3] << 8);
        setup.Index = static_cast<std::uint16_t>(input[4] | input[5] << 8);
        setup.Length = static_cast<std::uint16_t>(input[6] | input[7] << 8);
        CheckSetup(setup, outputSize);
        return;
    }
    FUZZ_CHECK(input.empty());
    const bool indexControl = code == Ioctl::GetManufacturerIndex || code == Ioctl::GetProductIndex ||
                              code == Ioctl::GetSerialIndex || code == Ioctl::GetInterfaceStringIndex;
    FUZZ_CHECK((code == Ioctl::GetDriverName && outputSize == Ioctl::DriverNameMaxSize) ||
               (indexControl && outputSize == 1) || (code == Ioctl::GetInterfaceNumber && outputSize == 2));
}

class CFuzzLegacyDevice final : public Platform::ILegacyDevice
{
public:
    explicit CFuzzLegacyDevice(CAnswers& answers) : m_answers(answers) { ++m_answers.LiveDevices; }
    ~CFuzzLegacyDevice() override { --m_answers.LiveDevices; }

    Platform::CTransferResult IoControl(std::uint32_t code, std::span<const std::uint8_t> input,
                                        std::span<std::uint8_t> output) override
    {
        CheckIoControl(code, input, output.size());
        return m_answers.Answer(output);
    }

    // The query uses nothing else.
    Platform::CResult RegisterEventNotification(Platform::CSyncEvent&) override { std::abort(); }
    Platform::CResult UnregisterEventNotification(Platform::CSyncEvent&) override { std::abort(); }
    Platform::CResult AttachCompletionQueue(Platform::CCompletionQueue&, std::uintptr_t) override
    {
        std::abort();
    }
    Platform::CResult StartRead(std::span<std::uint8_t>, Platform::COverlapped&) override { std::abort(); }
    Platform::CResult StartWrite(std::span<const std::uint8_t>, Platform::COverlapped&) override
    {
        std::abort();
    }
    Platform::CResult CancelIo() override { std::abort(); }

private:
    CAnswers& m_answers;
};

class CFuzzPlatform final : public Platform::IUsbPlatform
{
public:
    CFuzzPlatform(CAnswers& answers, Platform::EStatus openStatus)
        : m_answers(answers), m_openStatus(openStatus)
    {
    }

    void SetListener(Platform::IUsbPlatformListener*) override {}
    Platform::CInterfaceList ListInterfaces(Platform::EInterfaceClass) override { return {}; }
    Platform::CResult OpenWinUsb(const std::string&,
                                 std::unique_ptr<Platform::IWinUsbDevice>& device) override
    {
        return Open<CFuzzWinUsbDevice>(device);
    }
    Platform::CResult OpenLegacy(const std::string&,
                                 std::unique_ptr<Platform::ILegacyDevice>& device) override
    {
        return Open<CFuzzLegacyDevice>(device);
    }
    std::string SystemErrorText(int) const override { return {}; }

    int Opens = 0;

private:
    template <class TDevice, class THandle> Platform::CResult Open(std::unique_ptr<THandle>& device)
    {
        ++Opens;
        if (m_openStatus != Platform::EStatus::Ok)
        {
            return {m_openStatus, 13};
        }
        device = std::make_unique<TDevice>(m_answers);
        return {};
    }

    CAnswers& m_answers;
    Platform::EStatus m_openStatus;
};

Platform::EStatus OpenStatusFrom(std::uint8_t selector)
{
    static constexpr Platform::EStatus Statuses[] = {Platform::EStatus::Ok, Platform::EStatus::HeldByOther,
                                                     Platform::EStatus::NoDevice,
                                                     Platform::EStatus::NoPermission};
    return Statuses[(selector >> 3) & 3];
}

bool SameFields(const CUSBDeviceInfo::CFields& a, const CUSBDeviceInfo::CFields& b)
{
    return a.InterfaceKind == b.InterfaceKind && a.InterfaceNumber == b.InterfaceNumber &&
           a.DeviceValue0 == b.DeviceValue0 && a.HardwareRevision == b.HardwareRevision && a.Mode == b.Mode &&
           a.BuildType == b.BuildType && a.DeviceText == b.DeviceText && a.VendorId == b.VendorId &&
           a.ProductId == b.ProductId && a.OsVersion == b.OsVersion && a.OsBuild == b.OsBuild &&
           a.MaxMsgSize == b.MaxMsgSize && a.UsesDriverEvents == b.UsesDriverEvents &&
           a.InterfaceName == b.InterfaceName && a.Manufacturer == b.Manufacturer && a.Product == b.Product &&
           a.SerialNumber == b.SerialNumber && a.OldDriver == b.OldDriver;
}

void CheckDescription(const CInterfaceClass& interfaceClass, EQueryResult result,
                      const CUSBDeviceInfo::CFields& f)
{
    FUZZ_CHECK(f.ProductId <= 0xFFFF);
    FUZZ_CHECK(!(f.UsesDriverEvents && (f.ProductId == 3 || f.ProductId == 4 || f.ProductId == 5)));
    for (const wxString* text :
         {&f.DeviceText, &f.InterfaceName, &f.Manufacturer, &f.Product, &f.SerialNumber})
    {
        // A device's text is made printable where it enters: an escape ("\u0085") stands for
        // one character at most six times as long.
        FUZZ_CHECK(text->length() <= LargestEscape * LargestAnswer);
        const std::string shown = text->utf8_string();
        FUZZ_CHECK(Frelk::Log::PrintableText(shown) == shown);
    }
    if (interfaceClass.Class == Platform::EInterfaceClass::WinUsb)
    {
        FUZZ_CHECK(f.InterfaceKind == 0 && f.InterfaceNumber == 0 && !f.OldDriver &&
                   f.DeviceText == "(unknown)");
        if (result == EQueryResult::Described)
        {
            FUZZ_CHECK(f.VendorId != 0 && f.ProductId != 0 && !f.Manufacturer.empty() && !f.Product.empty());
        }
    }
    else if (f.OldDriver)
    {
        // An old driver is asked nothing more: the defaults of its class stay.
        FUZZ_CHECK(result == EQueryResult::Described && f.InterfaceKind == -1 && f.MaxMsgSize == 0);
        FUZZ_CHECK(f.ProductId == interfaceClass.ProductId && f.Product == interfaceClass.ProductName);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CInputReader input(data, size);
    const std::uint8_t selector = input.Byte();
    const std::size_t classIndex = selector & 7;
    const std::string guid =
        classIndex < InterfaceClassCount ? InterfaceClasses()[classIndex].Guid : "{unknown}";
    const Platform::EStatus openStatus = OpenStatusFrom(selector);

    CAnswers answers(input);
    CFuzzPlatform platform(answers, openStatus);
    CUSBDeviceInfo description(3);
    const CQueryOutcome outcome = QueryDeviceCapabilities(platform, "/fuzz/device", guid, description);
    FUZZ_CHECK(answers.LiveDevices == 0);

    if (classIndex >= InterfaceClassCount || openStatus != Platform::EStatus::Ok)
    {
        const EQueryResult expected =
            openStatus == Platform::EStatus::HeldByOther && classIndex < InterfaceClassCount
                ? EQueryResult::HeldByOther
                : EQueryResult::Failed;
        FUZZ_CHECK(outcome.Result == expected);
        FUZZ_CHECK(SameFields(description.GetFields(), CUSBDeviceInfo(3).GetFields()));
        return 0;
    }
    FUZZ_CHECK(platform.Opens == 1);
    FUZZ_CHECK(outcome.Result == EQueryResult::Described || outcome.Result == EQueryResult::PartlyDescribed);
    CheckDescription(InterfaceClasses()[classIndex], outcome.Result, description.GetFields());
    return 0;
}
