/*
 * Plays the host-controller side of usbredir against a unix socket. A CRedirParser, in the
 * host-controller role and with this object as its handler, works on one end of an internal socket
 * pair. Pump shuttles bytes between the pair's other end and the real socket, so the parser's
 * output reaches the peer in single sends. Each request method queues a packet under a fresh id
 * from m_nextId and returns that id; nothing is sent until Pump runs. ControlAndWait and
 * WaitForBulk pump until ControlReplies or BulkReplies holds the id.
 */
#include "tests/kernel-usb/FakeHostController.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Frelk::Emulator::Usbredir::Test
{

int EndpointIndex(std::uint8_t address)
{
    // The direction bit 0x80 becomes 0x10 and is joined with the endpoint number. For example,
    // 0x81 gives 17 and 0x02 gives 2, so IN endpoints take 16 to 31 and OUT endpoints take 0 to
    // 15.
    return ((address & 0x80) >> 3) | (address & 0x0F);
}

CFakeHostController::CFakeHostController(const std::string& socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // address is zero-filled, so copying one byte less than the buffer keeps a terminating zero; a
    // longer path is cut short.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    m_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // On any failure the constructor returns without a parser, and Pump then returns false.
    if (m_socket < 0 || connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_inner) != 0)
    {
        return;
    }
    // The socket is made non-blocking only after connect, so connecting itself blocks.
    fcntl(m_socket, F_SETFL, fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    IRedirHandler& handler = *this;
    m_parser = std::make_unique<CRedirParser>(m_inner[0], ERedirRole::HostController, handler);
}

CFakeHostController::~CFakeHostController()
{
    // The parser goes first, before the socket-pair end it uses is closed.
    m_parser.reset();
    for (int socket : {m_socket, m_inner[0], m_inner[1]})
    {
        if (socket >= 0)
        {
            close(socket);
        }
    }
}

// The parser talks to one end of a socket pair; what it wrote goes on to the adapter in one
// send, so that packets sent together arrive together, as QEMU's do when it is busy.
bool CFakeHostController::Pump(std::chrono::milliseconds limit)
{
    // Sends whatever the request methods queued before waiting for replies.
    if (!m_parser || !m_parser->Flush() || !Forward(m_inner[1], m_socket))
    {
        return false;
    }
    pollfd watched{m_socket, POLLIN, 0};
    // POLLHUP counts too, so a closed peer makes Forward's recv return 0 and Pump return false.
    if (poll(&watched, 1, static_cast<int>(limit.count())) > 0 &&
        (watched.revents & (POLLIN | POLLHUP)) != 0 && (!Forward(m_socket, m_inner[1]) || !m_parser->Read()))
    {
        return false;
    }
    // Sends on, within the same pump, anything the parser queued while reading.
    return m_parser->Flush() && Forward(m_inner[1], m_socket);
}

// Everything from one socket to the other; false once the source has closed or one failed.
bool CFakeHostController::Forward(int from, int to)
{
    std::vector<char> bytes;
    char buffer[65536];
    for (;;)
    {
        // Drains everything available without waiting; the first negative result, such as EAGAIN,
        // ends the draining.
        const ssize_t got = recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0)
        {
            return false;
        }
        if (got < 0)
        {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    for (std::size_t sent = 0; sent < bytes.size();)
    {
        pollfd room{to, POLLOUT, 0};
        // Waits up to a second for room each time. EAGAIN is retried until every byte has gone.
        poll(&room, 1, 1000);
        const ssize_t written =
            send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0 && errno != EAGAIN)
        {
            return false;
        }
        sent += written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    return true;
}

bool CFakeHostController::PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    // The condition is checked before each pump. On giving up, its current value is returned, so a
    // reply that came in with the last pump still counts.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline || !Pump())
        {
            return condition();
        }
    }
    return true;
}

std::uint64_t CFakeHostController::Control(std::uint8_t requestType, std::uint8_t request,
                                           std::uint16_t value, std::uint16_t index, std::uint16_t length,
                                           const CBytes& data)
{
    usb_redir_control_packet_header header{};
    // The request type's direction bit picks endpoint 0 IN (0x80) or OUT (0).
    header.endpoint = requestType & 0x80;
    header.request = request;
    header.requesttype = requestType;
    header.value = value;
    header.index = index;
    header.length = length;
    // The library's send functions take a non-const data pointer, hence the copy.
    CBytes copy = data;
    const std::uint64_t id = m_nextId++;
    usbredirparser_send_control_packet(m_parser->Get(), id, &header, copy.empty() ? nullptr : copy.data(),
                                       static_cast<int>(copy.size()));
    return id;
}

std::uint64_t CFakeHostController::BulkOut(std::uint8_t endpoint, const CBytes& data)
{
    usb_redir_bulk_packet_header header{};
    header.endpoint = endpoint;
    header.length = static_cast<std::uint16_t>(data.size());
    // The size is split across two 16-bit fields. For example, 70000 bytes gives a length of 4464
    // and a length_high of 1.
    header.length_high = static_cast<std::uint16_t>(data.size() >> 16);
    CBytes copy = data;
    const std::uint64_t id = m_nextId++;
    usbredirparser_send_bulk_packet(m_parser->Get(), id, &header, copy.empty() ? nullptr : copy.data(),
                                    static_cast<int>(copy.size()));
    return id;
}

std::uint64_t CFakeHostController::BulkIn(std::uint8_t endpoint, std::uint32_t length)
{
    usb_redir_bulk_packet_header header{};
    header.endpoint = endpoint;
    header.length = static_cast<std::uint16_t>(length);
    header.length_high = static_cast<std::uint16_t>(length >> 16);
    const std::uint64_t id = m_nextId++;
    // An IN transfer carries no data; its length is how many bytes to read.
    usbredirparser_send_bulk_packet(m_parser->Get(), id, &header, nullptr, 0);
    return id;
}

std::uint64_t CFakeHostController::SetConfiguration(std::uint8_t configuration)
{
    usb_redir_set_configuration_header header{configuration};
    const std::uint64_t id = m_nextId++;
    usbredirparser_send_set_configuration(m_parser->Get(), id, &header);
    return id;
}

std::uint64_t CFakeHostController::SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alt)
{
    usb_redir_set_alt_setting_header header{interfaceNumber, alt};
    const std::uint64_t id = m_nextId++;
    usbredirparser_send_set_alt_setting(m_parser->Get(), id, &header);
    return id;
}

std::uint64_t CFakeHostController::GetAltSetting(std::uint8_t interfaceNumber)
{
    usb_redir_get_alt_setting_header header{interfaceNumber};
    const std::uint64_t id = m_nextId++;
    usbredirparser_send_get_alt_setting(m_parser->Get(), id, &header);
    return id;
}

std::uint64_t CFakeHostController::StartInterruptReceiving(std::uint8_t endpoint)
{
    usb_redir_start_interrupt_receiving_header header{endpoint};
    const std::uint64_t id = m_nextId++;
    usbredirparser_send_start_interrupt_receiving(m_parser->Get(), id, &header);
    return id;
}

void CFakeHostController::Cancel(std::uint64_t id)
{
    usbredirparser_send_cancel_data_packet(m_parser->Get(), id);
}

void CFakeHostController::Reset()
{
    usbredirparser_send_reset(m_parser->Get());
}

std::optional<CControlReply> CFakeHostController::ControlAndWait(std::uint8_t requestType,
                                                                 std::uint8_t request, std::uint16_t value,
                                                                 std::uint16_t index, std::uint16_t length,
                                                                 const CBytes& data)
{
    const std::uint64_t id = Control(requestType, request, value, index, length, data);
    // Uses PumpUntil's default limit.
    if (!PumpUntil([&] { return ControlReplies.contains(id); }))
    {
        return std::nullopt;
    }
    return ControlReplies[id];
}

std::optional<CBulkReply> CFakeHostController::WaitForBulk(std::uint64_t id, std::chrono::milliseconds limit)
{
    if (!PumpUntil([&] { return BulkReplies.contains(id); }, limit))
    {
        return std::nullopt;
    }
    return BulkReplies[id];
}

} // namespace Frelk::Emulator::Usbredir::Test
