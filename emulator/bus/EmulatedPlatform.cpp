/*
 * Presents one session of the shared bus core through the platform interface. The constructor
 * registers a session, the listener is stored against that session, and the destructor removes it.
 * Opening a path asks the core for a device reference and, only on success, wraps it in the handle
 * for the requested driver kind, which takes its own share of the core.
 */
#include "emulator/bus/EmulatedPlatform.h"

#include "emulator/bus/EmulatedDevices.h"
#include "external/orvel/usb/platform/SystemError.h"

namespace Frelk::Emulator::Bus
{

CEmulatedPlatform::CEmulatedPlatform(std::shared_ptr<CBusCore> core)
    : m_core(std::move(core)), m_session(m_core->AddSession())
{
}

CEmulatedPlatform::~CEmulatedPlatform()
{
    m_core->RemoveSession(m_session);
}

void CEmulatedPlatform::SetListener(Platform::IUsbPlatformListener* listener)
{
    m_core->SetListener(m_session, listener);
}

Platform::CInterfaceList CEmulatedPlatform::ListInterfaces(Platform::EInterfaceClass interfaceClass)
{
    return m_core->ListInterfaces(interfaceClass);
}

Platform::CResult CEmulatedPlatform::OpenWinUsb(const std::string& path,
                                                std::unique_ptr<Platform::IWinUsbDevice>& device)
{
    CDeviceRef ref;
    // The flag tells the core which driver kind is opening the path: false here, true in
    // OpenLegacy.
    const Platform::CResult result = m_core->Open(path, false, ref);
    // On failure, device is left as it was and the core's result goes straight back to the caller.
    if (result.IsOk())
    {
        device = std::make_unique<CEmulatedWinUsbDevice>(m_core, ref);
    }
    return result;
}

Platform::CResult CEmulatedPlatform::OpenLegacy(const std::string& path,
                                                std::unique_ptr<Platform::ILegacyDevice>& device)
{
    CDeviceRef ref;
    const Platform::CResult result = m_core->Open(path, true, ref);
    if (result.IsOk())
    {
        device = std::make_unique<CEmulatedLegacyDevice>(m_core, ref);
    }
    return result;
}

std::string CEmulatedPlatform::SystemErrorText(int systemError) const
{
    // System error numbers are rendered as errno text.
    return Orvel::USB::Platform::ErrnoText(systemError);
}

} // namespace Frelk::Emulator::Bus
