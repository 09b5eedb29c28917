// One view of the emulated bus through the USB platform interface, with its own listener. Every
// CFactory the program creates gets one; all of them see the same instruments.
#pragma once

#include "emulator/bus/BusCore.h"

#include <memory>

namespace Frelk::Emulator::Bus
{

class CEmulatedPlatform final : public Platform::IUsbPlatform
{
public:
    explicit CEmulatedPlatform(std::shared_ptr<CBusCore> core);
    CEmulatedPlatform(const CEmulatedPlatform&) = delete;
    CEmulatedPlatform& operator=(const CEmulatedPlatform&) = delete;
    ~CEmulatedPlatform() override;

    void SetListener(Platform::IUsbPlatformListener* listener) override;
    Platform::CInterfaceList ListInterfaces(Platform::EInterfaceClass interfaceClass) override;
    Platform::CResult OpenWinUsb(const std::string& path,
                                 std::unique_ptr<Platform::IWinUsbDevice>& device) override;
    Platform::CResult OpenLegacy(const std::string& path,
                                 std::unique_ptr<Platform::ILegacyDevice>& device) override;
    std::string SystemErrorText(int systemError) const override;

private:
    std::shared_ptr<CBusCore> m_core;
    const std::uint64_t m_session;
};

} // namespace Frelk::Emulator::Bus
