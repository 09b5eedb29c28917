// Whether a port error says that the instrument has left the bus: only a transport error whose
// system error is the platform's number for a missing device does.
#include "tests/usb/TransportFixture.h"

#include <cerrno>

namespace Orvel::USB::Test
{
namespace
{

using Torva::Port::CPortError;

class PortPeerGoneTest : public CTransportFixture
{
};

TEST_F(PortPeerGoneTest, OnlyATransportErrorOfAMissingDeviceMeansTheInstrumentLeft)
{
    CreatePort();
    const int noDevice = Manager().ConditionError(CUSBMan::ECondition::NoDevice);
    const struct
    {
        CPortError Error;
        bool Gone;
    } cases[] = {
        {{20, noDevice}, true},  // a write failed: the device has gone
        {{19, noDevice}, true},  // a read failed
        {{13, noDevice}, true},  // the open failed
        {{20, EPIPE}, false},    // a stalled write: the device is still there
        {{20, EPROTO}, false},   // a protocol error
        {{20, 0}, false},        // no system error
        {{45, noDevice}, false}, // not a transport code
        {{2, noDevice}, false},  // a frame error
        {{0, noDevice}, false},  // no error at all
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Port->IsPeerGone(c.Error), c.Gone)
            << "port code " << c.Error.Code << ", detail " << c.Error.Detail;
    }
}

} // namespace
} // namespace Orvel::USB::Test
