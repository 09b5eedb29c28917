// The port as the protocol engines see it: USB framing to and from the instrument, whether a
// stream to one is open, and the description of the instrument at its end. CPortUSB is the
// program's implementation; tests put the engines on other links through the same view.
#pragma once

#include "external/orvel/usb/USBDeviceInfo.h"
#include "message-core/Port.h"

namespace Orvel::Port
{

class CInstrumentPort : public Torva::Port::CPortUSBBase
{
public:
    // There is a stream and it is open to an instrument.
    virtual bool IsOpen() const = 0;
    // The connected instrument's description; null once the instrument has gone.
    virtual const Orvel::USB::CUSBDeviceInfo* GetDeviceInfo() const = 0;
};

} // namespace Orvel::Port
