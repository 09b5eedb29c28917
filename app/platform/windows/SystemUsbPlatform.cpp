/*
 * Chooses the USB platform maker when the program is built. With FRELK_WINDOWS_USB_BACKEND defined
 * it returns the Windows backend's maker. Otherwise it returns a maker whose platform ignores its
 * listener, lists no interfaces and fails both kinds of open with NoDevice.
 */
#include "app/platform/SystemUsbPlatform.h"

#ifdef FRELK_WINDOWS_USB_BACKEND

#include "external/orvel/usb/platform/windows/WindowsPlatform.h"

Orvel::USB::Platform::UsbPlatformMaker SystemUsbPlatformMaker()
{
    return Orvel::USB::Platform::Windows::WindowsPlatformMaker();
}

#else

#include <windows.h>

namespace
{

using namespace Orvel::USB::Platform;

// A build without the Windows backend sees no instruments: it lists nothing and opens nothing.
class CNoUsbPlatform final : public IUsbPlatform
{
public:
    void SetListener(IUsbPlatformListener*) override {}
    CInterfaceList ListInterfaces(EInterfaceClass) override { return {}; }
    // Each failure pairs the status with a Windows error code, so callers that show a system error
    // still get one.
    CResult OpenWinUsb(const std::string&, std::unique_ptr<IWinUsbDevice>&) override
    {
        return {EStatus::NoDevice, ERROR_FILE_NOT_FOUND};
    }
    CResult OpenLegacy(const std::string&, std::unique_ptr<ILegacyDevice>&) override
    {
        return {EStatus::NoDevice, ERROR_FILE_NOT_FOUND};
    }
    std::string SystemErrorText(int systemError) const override
    {
        return "Windows error " + std::to_string(systemError);
    }
};

} // namespace

UsbPlatformMaker SystemUsbPlatformMaker()
{
    // Each call of the maker builds a new CNoUsbPlatform that the caller owns.
    return [] { return std::make_unique<CNoUsbPlatform>(); };
}

#endif
