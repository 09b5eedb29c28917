// One end of a usbredir connection: libusbredirparser on a connected, non-blocking stream socket,
// in either role (the side with the device, or the side with the host controller, as QEMU is).
// Received packets go to a handler; packets are sent through the parser's own send functions on
// Get(), then Flush.
//
// Not thread-safe: one thread reads, sends and flushes, and the handler runs on it, inside Read.
#pragma once

#include <cstdint>
#include <span>
#include <usbredirparser.h>

namespace Frelk::Emulator::Usbredir
{

// What arrives from the peer. The packet headers live only during the call; packets that the
// role never receives, and those of isochronous streams, bulk streams and buffered bulk input
// (capabilities this side does not announce), are dropped.
class IRedirHandler
{
public:
    virtual ~IRedirHandler() = default;

    virtual void OnHello() {}
    virtual void OnDeviceConnect(const usb_redir_device_connect_header&) {}
    virtual void OnDeviceDisconnect() {}
    virtual void OnDeviceDisconnectAck() {}
    virtual void OnReset() {}
    virtual void OnInterfaceInfo(const usb_redir_interface_info_header&) {}
    virtual void OnEpInfo(const usb_redir_ep_info_header&) {}
    virtual void OnSetConfiguration(std::uint64_t, std::uint8_t) {}
    virtual void OnGetConfiguration(std::uint64_t) {}
    virtual void OnConfigurationStatus(std::uint64_t, const usb_redir_configuration_status_header&) {}
    virtual void OnSetAltSetting(std::uint64_t, std::uint8_t, std::uint8_t) {}
    virtual void OnGetAltSetting(std::uint64_t, std::uint8_t) {}
    virtual void OnAltSettingStatus(std::uint64_t, const usb_redir_alt_setting_status_header&) {}
    virtual void OnStartInterruptReceiving(std::uint64_t, std::uint8_t) {}
    virtual void OnStopInterruptReceiving(std::uint64_t, std::uint8_t) {}
    virtual void OnInterruptReceivingStatus(std::uint64_t, const usb_redir_interrupt_receiving_status_header&)
    {
    }
    virtual void OnCancelDataPacket(std::uint64_t) {}
    virtual void OnControlPacket(std::uint64_t, const usb_redir_control_packet_header&,
                                 std::span<const std::uint8_t>)
    {
    }
    virtual void OnBulkPacket(std::uint64_t, const usb_redir_bulk_packet_header&,
                              std::span<const std::uint8_t>)
    {
    }
    virtual void OnInterruptPacket(std::uint64_t, const usb_redir_interrupt_packet_header&,
                                   std::span<const std::uint8_t>)
    {
    }
};

enum class ERedirRole
{
    Device,         // answers transfers ("usb-host" in the library's terms)
    HostController, // sends them ("usb-guest")
};

class CRedirParser
{
public:
    // Announces the capabilities both roles need over an xHCI controller (64-bit ids, 32-bit bulk
    // lengths, endpoint packet sizes, the device version) and the disconnect acknowledgement; the
    // hello goes out with the first Flush. The socket stays the caller's.
    CRedirParser(int socket, ERedirRole role, IRedirHandler& handler);
    CRedirParser(const CRedirParser&) = delete;
    CRedirParser& operator=(const CRedirParser&) = delete;
    ~CRedirParser();

    usbredirparser* Get() const { return m_parser; }
    // True once the peer's hello has arrived and it announced the capability.
    bool PeerHas(int capability) const;

    // Parses everything the socket has now; false once the peer has closed it or it failed.
    bool Read();
    // Writes what is queued as far as the socket takes it now (HasPendingWrites tells whether
    // something is left for when it takes more); false once the socket failed.
    bool Flush();
    bool HasPendingWrites() const;

private:
    struct CCallbacks;

    static int ReadSocket(void* self, std::uint8_t* data, int count);
    static int WriteSocket(void* self, std::uint8_t* data, int count);

    const int m_socket;
    IRedirHandler& m_handler;
    usbredirparser* m_parser;
    bool m_broken = false;
};

} // namespace Frelk::Emulator::Usbredir
