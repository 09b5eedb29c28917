// The receiver of one open device's I/O results. Every operation but OnDisconnect runs on a
// worker thread; data pointers are valid only during the call.
#pragma once

#include "external/orvel/usb/USBResult.h"

#include <cstddef>
#include <cstdint>

namespace Orvel::USB
{

class IStreamCallback
{
public:
    virtual ~IStreamCallback() = default;

    // Interrupt data (WinUSB interrupt pipe or a legacy driver event record), or a failure to
    // fetch it.
    virtual void OnInterrupt(const CUSBResult& result, const std::uint8_t* data, std::size_t length) = 0;
    // A bulk read completed with at least one byte.
    virtual void OnRead(const CUSBResult& result, const std::uint8_t* data, std::size_t length) = 0;
    // A write on the bulk OUT side completed.
    virtual void OnWrite(const CUSBResult& result, std::size_t length, std::uint64_t userValue,
                         std::int32_t sequence) = 0;
    // An error not tied to one transfer.
    virtual void OnStreamError(const CUSBResult& result) = 0;
    // GUI thread: the device is being removed.
    virtual void OnDisconnect() = 0;
};

} // namespace Orvel::USB
