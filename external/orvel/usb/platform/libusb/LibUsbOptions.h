// How the libusb backend watches the bus. The defaults are the program's; tests shorten the poll
// period, force polling, point the sleep watcher at a private bus, or say where udev's control
// socket is.
#pragma once

#include "frelk/BuildSettings.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace Orvel::USB::Platform::LibUsb
{

struct CLibUsbOptions
{
    // Instruments are the devices of this vendor id that have the instrument interface.
    std::uint16_t VendorId = Frelk::Settings::UsbVendorId;
    // Poll even where libusb has hot-plug events.
    bool ForcePolling = false;
    // How often the device list is compared while polling.
    std::chrono::milliseconds PollPeriod{1000};
    // udev's control socket. Where it is missing no udev daemon runs, and libusb hears of no
    // device that comes or goes: its hot-plug events and its device list are fed by the daemon's
    // events only. The backend then polls, and scans with a fresh libusb context each time.
    std::string UdevControlSocket = "/run/udev/control";
    // Suspend and resume from systemd-logind, on the system bus or the bus at SleepBusAddress.
    bool WatchSleep = true;
    std::string SleepBusAddress;
};

} // namespace Orvel::USB::Platform::LibUsb
