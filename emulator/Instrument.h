// The emulated instrument as a USB peer: identity and device description, the Ctrl, IT and UI
// protocols served from the instrument's side, a flash model, reboots that leave the bus and come
// back as a new device, timing profiles and fault injection.
//
// Transport-agnostic: no USB library, no toolkit, no threads of its own. Every entry point may be
// called from any thread (the emulated bus calls them from its device thread); one mutex inside
// guards the whole state, and host callbacks (IInstrumentHost) are only ever made after it has
// been released.
#pragma once

#include "emulator/FirmwareVersion.h"
#include "emulator/InstrumentConfig.h"
#include "emulator/InstrumentHost.h"
#include "emulator/UsbRequests.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Frelk::Emulator
{

class CInstrumentCore;

using CBytes = std::vector<std::uint8_t>;

// One frame as the instrument received it: its header words (0 when too short to hold them) and
// the port's verdict (0 accepted, 2 CRC error, 3 length error, 4 unknown protocol; -1 when the
// instrument left the bus on receiving it, as a fault plan told it to).
struct CReceivedFrame
{
    std::int32_t ProtocolId = 0;
    std::uint32_t Version = 0;
    std::uint32_t MsgId = 0;
    std::uint32_t Size = 0;
    std::int32_t PortResult = 0;
};

// A snapshot of what the instrument has seen and done, for tests.
struct CInstrumentObservation
{
    std::vector<CReceivedFrame> Frames;
    std::vector<std::uint32_t> ErasedSectors; // in the order they were erased
    std::uint64_t BytesWritten = 0;           // flash bytes programmed by transfers
    std::vector<std::string> DisplayTexts;    // UI CReqText, in order
    std::vector<std::uint8_t> ProgressValues; // UI CReqProgress values, in order
    std::uint8_t Mode = 0;                    // running mode
    CFirmwareVersion Os;                      // running OS version
    bool Attached = false;
    std::uint32_t Generation = 0; // how often it has (re)appeared on the bus
    bool ImageAccepted = false;   // the last transfer ended with a matching sum
};

class CEmulatedInstrument
{
public:
    // Starts attached when plugged is true. The host must outlive the instrument and every task
    // it schedules; tasks that run after the instrument is gone do nothing, and the destructor
    // waits for one that is running. Never destroy it from inside one of its host callbacks.
    CEmulatedInstrument(IInstrumentHost& host, CInstrumentConfig config, bool plugged = true);
    ~CEmulatedInstrument();
    CEmulatedInstrument(const CEmulatedInstrument&) = delete;
    CEmulatedInstrument& operator=(const CEmulatedInstrument&) = delete;

    // Identity (fixed for the instrument's life).
    EDriverKind GetDriverKind() const;
    std::uint16_t GetVendorId() const;
    std::uint16_t GetProductId() const;
    std::int16_t GetInterfaceKind() const;
    std::string GetManufacturer() const;
    std::string GetProduct() const;
    std::string GetSerialNumber() const;

    // Presence. The generation grows each time the instrument appears on the bus, so the bus can
    // give every appearance its own device path.
    bool IsAttached() const;
    std::uint32_t GetGeneration() const;
    bool IsHeldByAnotherApplication() const; // the bus refuses to open it while set

    // Device-to-host control transfer: standard GET_DESCRIPTOR (device, configuration, strings in
    // language 0x0409, index 0 the language table) and the vendor requests, each cut to the
    // packet's length. Nothing when the request stalls or the instrument is away.
    std::optional<CBytes> ControlIn(const CSetupPacket& setup);

    // A legacy driver I/O control (ELegacyIoctl). Nothing when the driver fails it, the kind is
    // not a legacy one or the instrument is away.
    std::optional<CBytes> LegacyIoctl(std::uint32_t code, std::span<const std::uint8_t> input);

    // One bulk OUT transfer carrying one frame. False (a stall) when the instrument is away or
    // the transfer is longer than the largest frame it accepts; anything shorter is accepted and
    // judged by the protocols.
    bool BulkOut(std::span<const std::uint8_t> frame);
    bool BulkOut(CBytes&& frame); // takes the bytes over instead of copying them

    // The next frame the instrument sends on bulk IN, if any (OnBulkInReady announces them).
    std::optional<CBytes> TakeBulkIn();

    // Interrupt IN data: the next transfer of at most 16 bytes (WinUSB kind).
    std::optional<CBytes> TakeInterrupt();
    // Queues interrupt data (at most 16 bytes, longer data is cut): on the WinUSB kind for
    // TakeInterrupt, on a legacy kind as a driver event record for IOCTL_GET_EVENT; the host
    // hears OnInterruptReady (legacy: only while an event is registered).
    void InjectInterrupt(std::span<const std::uint8_t> data);

    // Bench controls: pull the cable and put it back. A re-plugged instrument is a new device;
    // one that stayed away after a reboot starts again in its current mode.
    void Unplug();
    void Plug();

    // Replaces the fault plan; counts of frames received so far stay.
    void SetFaults(CFaultPlan faults);

    CInstrumentObservation Observe() const;

private:
    std::shared_ptr<CInstrumentCore> m_core;
};

} // namespace Frelk::Emulator
