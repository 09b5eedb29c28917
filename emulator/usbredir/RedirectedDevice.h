// The emulated instrument as the device on one usbredir connection, as a USB device answers its
// host controller: every appearance of the instrument on the bus is a "device connect" with its
// interfaces and endpoints, every departure (reboot, unplug) a "device disconnect", after which
// nothing of the old appearance is answered. Control requests, bulk and interrupt transfers go
// to the instrument; configuration, alternate settings and endpoint halts are kept here.
//
// The instrument's pipe faults show as the wire can show them: a stall halts the endpoint until
// the host clears the halt (or resets the device, or it leaves the bus); a transfer that never
// completes stays unanswered until the host cancels it; a device that vanishes does so with its
// transfers in flight.
//
// Threads: everything here runs on the server's I/O thread.
#pragma once

#include "emulator/Instrument.h"
#include "emulator/bus/PipeFaults.h"
#include "emulator/usbredir/ConfigurationLayout.h"
#include "emulator/usbredir/RedirParser.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace Frelk::Emulator::Usbredir
{

class CRedirectedDevice final : private IRedirHandler
{
public:
    // socket: connected, non-blocking, the caller's. offerAudio: the audio and MIDI function
    // (AudioFunction.h) beside the instrument's interface while the instrument runs its OS.
    CRedirectedDevice(int socket, CEmulatedInstrument& instrument, Bus::CPipeFaultState& pipeFaults,
                      bool offerAudio);
    CRedirectedDevice(const CRedirectedDevice&) = delete;
    CRedirectedDevice& operator=(const CRedirectedDevice&) = delete;
    ~CRedirectedDevice() override;

    // The wire follows the instrument: a disconnect when the appearance it announced has gone,
    // a connect when the instrument is on the bus and none is announced.
    void Sync();
    // Hands data the instrument has to waiting transfers, and fails them when a fault says so.
    void Pump();

    // The connection: false once it has ended.
    bool Read() { return m_parser.Read(); }
    bool Flush() { return m_parser.Flush(); }
    bool HasPendingWrites() const { return m_parser.HasPendingWrites(); }

private:
    enum class EWire
    {
        AwaitingHello,
        Absent,  // no device announced
        Present, // the appearance below is announced
        Leaving, // disconnect sent, its acknowledgement not yet received
    };

    struct CInRequest
    {
        std::uint64_t Id = 0;
        std::uint8_t Endpoint = 0;
        std::uint32_t Length = 0;
    };

    // One appearance of the instrument on the bus, from its connect to its disconnect.
    struct CAppearance
    {
        std::uint32_t Generation = 0;
        std::vector<std::uint8_t> DeviceDescriptor;
        std::vector<std::uint8_t> ConfigurationDescriptor;
        CConfigurationLayout Layout;
        std::uint8_t Configuration = 0;
        std::map<std::uint8_t, std::uint8_t> AltSettings; // by interface number
        std::set<std::uint8_t> Halted;
        std::map<std::uint8_t, std::deque<CInRequest>> BulkIn; // waiting, by endpoint
        std::vector<CInRequest> HeldOut;                       // bulk OUT transfers left in flight
        std::set<std::uint8_t> InterruptReceiving;
    };

    // IRedirHandler.
    void OnHello() override;
    void OnDeviceDisconnectAck() override;
    void OnReset() override;
    void OnSetConfiguration(std::uint64_t id, std::uint8_t configuration) override;
    void OnGetConfiguration(std::uint64_t id) override;
    void OnSetAltSetting(std::uint64_t id, std::uint8_t interfaceNumber, std::uint8_t alt) override;
    void OnGetAltSetting(std::uint64_t id, std::uint8_t interfaceNumber) override;
    void OnStartInterruptReceiving(std::uint64_t id, std::uint8_t endpoint) override;
    void OnStopInterruptReceiving(std::uint64_t id, std::uint8_t endpoint) override;
    void OnCancelDataPacket(std::uint64_t id) override;
    void OnControlPacket(std::uint64_t id, const usb_redir_control_packet_header& header,
                         std::span<const std::uint8_t> data) override;
    void OnBulkPacket(std::uint64_t id, const usb_redir_bulk_packet_header& header,
                      std::span<const std::uint8_t> data) override;

    bool StillPresent();
    void Connect();
    void Disconnect();
    std::optional<CAppearance> DescribeAppearance() const;
    void SendInterfaceAndEndpointInfo();
    const CEndpointLayout* ActiveEndpoint(std::uint8_t address) const;

    // Control requests; the answer's bytes, or nothing for a stall.
    std::optional<std::vector<std::uint8_t>> ControlIn(const usb_redir_control_packet_header& header);
    bool ControlOut(const usb_redir_control_packet_header& header);
    std::optional<std::vector<std::uint8_t>> StandardControlIn(const usb_redir_control_packet_header& header);
    bool SetHalt(std::uint8_t endpoint, bool halted);
    // Ends a stall fault of the endpoint too.
    void ClearHalt(std::uint8_t endpoint);

    void BulkOut(std::uint64_t id, std::uint8_t endpoint, std::span<const std::uint8_t> data);
    void BulkIn(const CInRequest& request);
    void PumpInstrumentBulkIn();
    void PumpInterrupt();
    // A transfer that stalled halts its endpoint.
    void FailIn(const CInRequest& request, int error);
    void ReplyBulk(std::uint64_t id, std::uint8_t endpoint, std::uint8_t status,
                   std::span<const std::uint8_t> data = {}, std::uint32_t length = 0);

    CEmulatedInstrument& m_instrument;
    Bus::CPipeFaultState& m_pipeFaults;
    const bool m_offerAudio;
    CRedirParser m_parser; // after the members above: the handler is this object
    EWire m_wire = EWire::AwaitingHello;
    std::optional<CAppearance> m_appearance; // while Present
    std::uint64_t m_nextInterruptId = 1;
};

} // namespace Frelk::Emulator::Usbredir
