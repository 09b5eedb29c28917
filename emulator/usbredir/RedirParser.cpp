/*
 * Binds one usbredirparser to a socket and forwards each decoded packet to an IRedirHandler. The
 * constructor puts static trampolines into the parser's callback table, with this object as their
 * private data, and then initialises the parser with this side's capabilities and role. Read and
 * Flush drive the parser's socket I/O through ReadSocket and WriteSocket, which mark a lost
 * connection in m_broken. Packet data is freed as soon as the handler returns, so a handler must
 * copy any bytes it keeps. Isochronous and buffered bulk packets are freed without reaching the
 * handler.
 */
#include "emulator/usbredir/RedirParser.h"

#include <cerrno>
#include <cstdio>
#include <sys/socket.h>

namespace Frelk::Emulator::Usbredir
{

namespace
{

// Sent as this side's version in the hello.
constexpr char Version[] = "frelk emulated instrument";

// Only the library's errors are worth a line: they mean a malformed packet or a lost one.
void Log(void*, int level, const char* message)
{
    // usbredirparser_error is the most severe level that gets a line; warnings, info and debug
    // messages are dropped.
    if (level <= usbredirparser_error)
    {
        std::fprintf(stderr, "usbredir: %s\n", message);
    }
}

// Takes over the packet data, which the parser hands to the callback to free.
class COwnedData
{
public:
    // A null pointer or a negative length gives an empty span, so handlers can use Bytes() without
    // checks.
    COwnedData(usbredirparser* parser, std::uint8_t* data, int length)
        : m_parser(parser), m_data(data),
          m_length(data == nullptr || length < 0 ? 0 : static_cast<std::size_t>(length))
    {
    }
    COwnedData(const COwnedData&) = delete;
    COwnedData& operator=(const COwnedData&) = delete;
    // Runs when the callback's scope ends, including the drop callbacks that never look at the
    // data.
    ~COwnedData() { usbredirparser_free_packet_data(m_parser, m_data); }

    // The span is valid only while this object lives, which is the duration of one callback.
    std::span<const std::uint8_t> Bytes() const { return {m_data, m_length}; }

private:
    usbredirparser* m_parser;
    std::uint8_t* m_data;
    std::size_t m_length;
};

} // namespace

// The library calls these with the parser object's address as its private data.
struct CRedirParser::CCallbacks
{
    // Works only because the constructor sets priv to this before init, so every callback finds
    // its CRedirParser.
    static IRedirHandler& HandlerOf(void* self) { return static_cast<CRedirParser*>(self)->m_handler; }
    static usbredirparser* ParserOf(void* self) { return static_cast<CRedirParser*>(self)->m_parser; }

    // The hello header's contents are not passed on; PeerHas reads the peer's capabilities from
    // the parser instead.
    static void Hello(void* self, usb_redir_hello_header*) { HandlerOf(self).OnHello(); }
    static void DeviceConnect(void* self, usb_redir_device_connect_header* header)
    {
        // The header is passed by reference and lives only for this call.
        HandlerOf(self).OnDeviceConnect(*header);
    }
    static void DeviceDisconnect(void* self) { HandlerOf(self).OnDeviceDisconnect(); }
    static void DeviceDisconnectAck(void* self) { HandlerOf(self).OnDeviceDisconnectAck(); }
    static void Reset(void* self) { HandlerOf(self).OnReset(); }
    static void InterfaceInfo(void* self, usb_redir_interface_info_header* header)
    {
        HandlerOf(self).OnInterfaceInfo(*header);
    }
    static void EpInfo(void* self, usb_redir_ep_info_header* header) { HandlerOf(self).OnEpInfo(*header); }
    // The request id travels with the request so the handler can answer the matching one.
    static void SetConfiguration(void* self, std::uint64_t id, usb_redir_set_configuration_header* header)
    {
        HandlerOf(self).OnSetConfiguration(id, header->configuration);
    }
    static void GetConfiguration(void* self, std::uint64_t id) { HandlerOf(self).OnGetConfiguration(id); }
    static void ConfigurationStatus(void* self, std::uint64_t id,
                                    usb_redir_configuration_status_header* header)
    {
        HandlerOf(self).OnConfigurationStatus(id, *header);
    }
    static void SetAltSetting(void* self, std::uint64_t id, usb_redir_set_alt_setting_header* header)
    {
        HandlerOf(self).OnSetAltSetting(id, header->interface, header->alt);
    }
    static void GetAltSetting(void* self, std::uint64_t id, usb_redir_get_alt_setting_header* header)
    {
        HandlerOf(self).OnGetAltSetting(id, header->interface);
    }
    static void AltSettingStatus(void* self, std::uint64_t id, usb_redir_alt_setting_status_header* header)
    {
        HandlerOf(self).OnAltSettingStatus(id, *header);
    }
    static void StartInterruptReceiving(void* self, std::uint64_t id,
                                        usb_redir_start_interrupt_receiving_header* header)
    {
        HandlerOf(self).OnStartInterruptReceiving(id, header->endpoint);
    }
    static void StopInterruptReceiving(void* self, std::uint64_t id,
                                       usb_redir_stop_interrupt_receiving_header* header)
    {
        HandlerOf(self).OnStopInterruptReceiving(id, header->endpoint);
    }
    static void InterruptReceivingStatus(void* self, std::uint64_t id,
                                         usb_redir_interrupt_receiving_status_header* header)
    {
        HandlerOf(self).OnInterruptReceivingStatus(id, *header);
    }
    static void CancelDataPacket(void* self, std::uint64_t id) { HandlerOf(self).OnCancelDataPacket(id); }
    static void ControlPacket(void* self, std::uint64_t id, usb_redir_control_packet_header* header,
                              std::uint8_t* data, int length)
    {
        // owned frees the data after OnControlPacket returns, so the span must not be kept beyond
        // the call.
        const COwnedData owned(ParserOf(self), data, length);
        HandlerOf(self).OnControlPacket(id, *header, owned.Bytes());
    }
    static void BulkPacket(void* self, std::uint64_t id, usb_redir_bulk_packet_header* header,
                           std::uint8_t* data, int length)
    {
        const COwnedData owned(ParserOf(self), data, length);
        // The bulk length may be 32-bit, as advertised in the capabilities, yet it arrives here as
        // an int length.
        HandlerOf(self).OnBulkPacket(id, *header, owned.Bytes());
    }
    static void InterruptPacket(void* self, std::uint64_t id, usb_redir_interrupt_packet_header* header,
                                std::uint8_t* data, int length)
    {
        const COwnedData owned(ParserOf(self), data, length);
        HandlerOf(self).OnInterruptPacket(id, *header, owned.Bytes());
    }
    // Isochronous packets are not served: the data is taken over only to be freed.
    static void DropIsoPacket(void* self, std::uint64_t, usb_redir_iso_packet_header*, std::uint8_t* data,
                              int length)
    {
        const COwnedData owned(ParserOf(self), data, length);
    }
    static void DropBufferedBulkPacket(void* self, std::uint64_t, usb_redir_buffered_bulk_packet_header*,
                                       std::uint8_t* data, int length)
    {
        // Buffered bulk packets are likewise dropped, with their data freed.
        const COwnedData owned(ParserOf(self), data, length);
    }
};

CRedirParser::CRedirParser(int socket, ERedirRole role, IRedirHandler& handler)
    : m_socket(socket), m_handler(handler), m_parser(usbredirparser_create())
{
    // Every trampoline casts priv back to CRedirParser, so it is set before any callback can be
    // reached.
    m_parser->priv = this;
    m_parser->log_func = &Log;
    m_parser->read_func = &CRedirParser::ReadSocket;
    m_parser->write_func = &CRedirParser::WriteSocket;
    m_parser->hello_func = &CCallbacks::Hello;
    m_parser->device_connect_func = &CCallbacks::DeviceConnect;
    m_parser->device_disconnect_func = &CCallbacks::DeviceDisconnect;
    m_parser->device_disconnect_ack_func = &CCallbacks::DeviceDisconnectAck;
    m_parser->reset_func = &CCallbacks::Reset;
    m_parser->interface_info_func = &CCallbacks::InterfaceInfo;
    m_parser->ep_info_func = &CCallbacks::EpInfo;
    m_parser->set_configuration_func = &CCallbacks::SetConfiguration;
    m_parser->get_configuration_func = &CCallbacks::GetConfiguration;
    m_parser->configuration_status_func = &CCallbacks::ConfigurationStatus;
    m_parser->set_alt_setting_func = &CCallbacks::SetAltSetting;
    m_parser->get_alt_setting_func = &CCallbacks::GetAltSetting;
    m_parser->alt_setting_status_func = &CCallbacks::AltSettingStatus;
    m_parser->start_interrupt_receiving_func = &CCallbacks::StartInterruptReceiving;
    m_parser->stop_interrupt_receiving_func = &CCallbacks::StopInterruptReceiving;
    m_parser->interrupt_receiving_status_func = &CCallbacks::InterruptReceivingStatus;
    m_parser->cancel_data_packet_func = &CCallbacks::CancelDataPacket;
    m_parser->control_packet_func = &CCallbacks::ControlPacket;
    m_parser->bulk_packet_func = &CCallbacks::BulkPacket;
    m_parser->interrupt_packet_func = &CCallbacks::InterruptPacket;
    m_parser->iso_packet_func = &CCallbacks::DropIsoPacket;
    m_parser->buffered_bulk_packet_func = &CCallbacks::DropBufferedBulkPacket;

    // USB_REDIR_CAPS_SIZE words of capability bits, all clear before the chosen ones are set.
    std::uint32_t capabilities[USB_REDIR_CAPS_SIZE] = {};
    // Advertised: device version in connect, disconnect acknowledgement, max packet size in
    // endpoint info, 64-bit ids (matching the 64-bit id callbacks above) and 32-bit bulk lengths.
    for (int capability :
         {usb_redir_cap_connect_device_version, usb_redir_cap_device_disconnect_ack,
          usb_redir_cap_ep_info_max_packet_size, usb_redir_cap_64bits_ids, usb_redir_cap_32bits_bulk_length})
    {
        usbredirparser_caps_set_cap(capabilities, capability);
    }
    // The Device role plays usbredir's usb-host side, the side that owns the device; any other
    // role initialises as the guest side.
    usbredirparser_init(m_parser, Version, capabilities, USB_REDIR_CAPS_SIZE,
                        role == ERedirRole::Device ? usbredirparser_fl_usb_host : 0);
}

CRedirParser::~CRedirParser()
{
    usbredirparser_destroy(m_parser);
}

bool CRedirParser::PeerHas(int capability) const
{
    // Until the peer's hello has arrived no capabilities are known, so every query answers false.
    return usbredirparser_have_peer_caps(m_parser) != 0 &&
           usbredirparser_peer_has_cap(m_parser, capability) != 0;
}

bool CRedirParser::Read()
{
    // A packet the parser cannot make sense of is skipped; only the socket ends the connection.
    const int result = usbredirparser_do_read(m_parser);
    // m_broken catches a closed or failed socket even when the parser returns something other than
    // its I/O error code.
    return !m_broken && result != usbredirparser_read_io_error;
}

bool CRedirParser::Flush()
{
    // Writes only when data is queued; a non-zero result from do_write means the write failed.
    if (usbredirparser_has_data_to_write(m_parser) > 0 && usbredirparser_do_write(m_parser) != 0)
    {
        return false;
    }
    // A partial write leaves data queued and still returns true; HasPendingWrites tells the caller
    // to keep waiting for the socket to become writable.
    return !m_broken;
}

bool CRedirParser::HasPendingWrites() const
{
    return usbredirparser_has_data_to_write(m_parser) > 0;
}

// 0 when nothing is there now; -1 (the parser's I/O error) once the peer has gone.
int CRedirParser::ReadSocket(void* self, std::uint8_t* data, int count)
{
    auto* parser = static_cast<CRedirParser*>(self);
    // count is the room the parser offers and is non-negative, so the cast to size_t keeps its
    // value.
    const ssize_t got = recv(parser->m_socket, data, static_cast<std::size_t>(count), 0);
    if (got > 0)
    {
        return static_cast<int>(got);
    }
    // A would-block or interrupted recv counts as no data, and the parser returns to the caller's
    // poll loop.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    {
        return 0;
    }
    // Reached when recv returns 0 (the peer closed) or fails hard; both end the connection.
    parser->m_broken = true;
    return -1;
}

int CRedirParser::WriteSocket(void* self, std::uint8_t* data, int count)
{
    auto* parser = static_cast<CRedirParser*>(self);
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE; the failure comes back as an error
    // and marks the connection broken.
    const ssize_t sent = send(parser->m_socket, data, static_cast<std::size_t>(count), MSG_NOSIGNAL);
    if (sent >= 0)
    {
        return static_cast<int>(sent);
    }
    // Nothing was written; the data stays queued in the parser for the next Flush.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
    {
        return 0;
    }
    parser->m_broken = true;
    return -1;
}

} // namespace Frelk::Emulator::Usbredir
