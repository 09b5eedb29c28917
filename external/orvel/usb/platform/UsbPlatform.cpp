/*
 * Default behaviour shared by every backend: a GET_DESCRIPTOR request built on the device's own
 * ControlTransfer, and the errno number for conditions the transport detects itself.
 */
#include "external/orvel/usb/platform/UsbPlatform.h"

#include <algorithm>
#include <cerrno>

namespace Orvel::USB::Platform
{

CTransferResult IWinUsbDevice::GetDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t languageId,
                                             std::span<std::uint8_t> data)
{
    constexpr std::uint8_t DeviceToHostStandardDevice = 0x80;
    constexpr std::uint8_t RequestGetDescriptor = 6;
    CSetupPacket setup;
    setup.RequestType = DeviceToHostStandardDevice;
    setup.Request = RequestGetDescriptor;
    // The high byte is the descriptor type and the low byte its index: type 3, index 2 gives
    // 0x0302.
    setup.Value = static_cast<std::uint16_t>(type << 8 | index);
    setup.Index = languageId;
    // A larger buffer is clamped to the 16-bit length field.
    setup.Length = static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), 0xFFFF));
    return ControlTransfer(setup, data);
}

int IUsbPlatform::ConditionError(ECondition condition) const
{
    switch (condition)
    {
    case ECondition::TimedOut:
        return ETIMEDOUT;
    case ECondition::InUse:
        return EBUSY;
    case ECondition::NoDevice:
        break;
    }
    return ENODEV;
}

} // namespace Orvel::USB::Platform
