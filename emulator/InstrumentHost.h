// What the emulated instrument needs of the side that hosts it: a scheduler for delayed work
// and notifications of what the instrument has to offer. The emulated USB bus implements it on
// its device thread; tests implement it with a hand-stepped clock.
#pragma once

#include <chrono>
#include <functional>

namespace Frelk::Emulator
{

class IInstrumentHost
{
public:
    virtual ~IInstrumentHost() = default;

    // Runs task once, after delay, on the host's device thread. Must never run it before
    // returning; tasks of equal due time run in the order they were scheduled. A task may
    // outlive the instrument that scheduled it: it then does nothing.
    virtual void Schedule(std::chrono::microseconds delay, std::function<void()> task) = 0;

    // Notifications, never called while the instrument holds its lock, so the host may call
    // straight back into the instrument.
    virtual void OnBulkInReady() = 0;    // a frame waits in TakeBulkIn
    virtual void OnInterruptReady() = 0; // interrupt data (TakeInterrupt) or a driver event record
    virtual void OnDetached() = 0;       // the instrument left the bus (reboot, unplug)
    virtual void OnAttached() = 0;       // it is on the bus again, as a new device
};

} // namespace Frelk::Emulator
