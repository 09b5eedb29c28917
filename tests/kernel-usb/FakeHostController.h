// The host controller's side of a usbredir connection, as QEMU's usb-redir device plays it,
// driven by a test: it connects to the adapter's socket, sends requests and transfers, and
// records every answer by its packet id. Everything runs on the test's thread, in Pump; what is
// sent between two pumps reaches the adapter at once.
#pragma once

#include "emulator/usbredir/RedirParser.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Frelk::Emulator::Usbredir::Test
{

using CBytes = std::vector<std::uint8_t>;

struct CControlReply
{
    usb_redir_control_packet_header Header{};
    CBytes Data;
};

struct CBulkReply
{
    usb_redir_bulk_packet_header Header{};
    CBytes Data;
};

struct CInterruptData
{
    std::uint8_t Endpoint = 0;
    std::uint8_t Status = 0;
    CBytes Data;
};

class CFakeHostController final : private IRedirHandler
{
public:
    // Connects to the socket; Connected() tells whether that worked.
    explicit CFakeHostController(const std::string& socketPath);
    CFakeHostController(const CFakeHostController&) = delete;
    CFakeHostController& operator=(const CFakeHostController&) = delete;
    ~CFakeHostController() override;

    bool Connected() const { return m_parser != nullptr; }

    // Reads and writes for a while; false once the connection has ended.
    bool Pump(std::chrono::milliseconds limit = std::chrono::milliseconds(10));
    // Pumps until the condition holds; false when the limit passed first.
    bool PumpUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

    // Each returns the packet's id.
    std::uint64_t Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                          std::uint16_t index, std::uint16_t length, const CBytes& data = {});
    std::uint64_t BulkOut(std::uint8_t endpoint, const CBytes& data);
    std::uint64_t BulkIn(std::uint8_t endpoint, std::uint32_t length);
    std::uint64_t SetConfiguration(std::uint8_t configuration);
    std::uint64_t SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alt);
    std::uint64_t GetAltSetting(std::uint8_t interfaceNumber);
    std::uint64_t StartInterruptReceiving(std::uint8_t endpoint);
    void Cancel(std::uint64_t id);
    void Reset();

    // A control transfer and its answer; none when it did not come within the limit.
    std::optional<CControlReply> ControlAndWait(std::uint8_t requestType, std::uint8_t request,
                                                std::uint16_t value, std::uint16_t index,
                                                std::uint16_t length, const CBytes& data = {});
    std::optional<CBulkReply> WaitForBulk(std::uint64_t id,
                                          std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

    // What has arrived.
    std::vector<usb_redir_device_connect_header> Connects;
    int Disconnects = 0;
    std::optional<usb_redir_interface_info_header> InterfaceInfo;
    std::optional<usb_redir_ep_info_header> EpInfo;
    std::map<std::uint64_t, CControlReply> ControlReplies;
    std::map<std::uint64_t, CBulkReply> BulkReplies;
    std::map<std::uint64_t, usb_redir_configuration_status_header> ConfigurationStatus;
    std::map<std::uint64_t, usb_redir_alt_setting_status_header> AltSettingStatus;
    std::vector<usb_redir_interrupt_receiving_status_header> InterruptStatus;
    std::vector<CInterruptData> Interrupts;
    bool HelloSeen = false;

    // The device is announced (connected and not disconnected since).
    bool DevicePresent() const
    {
        return !Connects.empty() && Disconnects < static_cast<int>(Connects.size());
    }

private:
    void OnHello() override { HelloSeen = true; }
    void OnDeviceConnect(const usb_redir_device_connect_header& header) override
    {
        Connects.push_back(header);
    }
    void OnDeviceDisconnect() override { ++Disconnects; }
    void OnInterfaceInfo(const usb_redir_interface_info_header& header) override { InterfaceInfo = header; }
    void OnEpInfo(const usb_redir_ep_info_header& header) override { EpInfo = header; }
    void OnConfigurationStatus(std::uint64_t id, const usb_redir_configuration_status_header& header) override
    {
        ConfigurationStatus[id] = header;
    }
    void OnAltSettingStatus(std::uint64_t id, const usb_redir_alt_setting_status_header& header) override
    {
        AltSettingStatus[id] = header;
    }
    void OnInterruptReceivingStatus(std::uint64_t,
                                    const usb_redir_interrupt_receiving_status_header& header) override
    {
        InterruptStatus.push_back(header);
    }
    void OnControlPacket(std::uint64_t id, const usb_redir_control_packet_header& header,
                         std::span<const std::uint8_t> data) override
    {
        ControlReplies[id] = {header, CBytes(data.begin(), data.end())};
    }
    void OnBulkPacket(std::uint64_t id, const usb_redir_bulk_packet_header& header,
                      std::span<const std::uint8_t> data) override
    {
        BulkReplies[id] = {header, CBytes(data.begin(), data.end())};
    }
    void OnInterruptPacket(std::uint64_t, const usb_redir_interrupt_packet_header& header,
                           std::span<const std::uint8_t> data) override
    {
        Interrupts.push_back({header.endpoint, header.status, CBytes(data.begin(), data.end())});
    }

    bool Forward(int from, int to);

    int m_socket = -1;         // to the adapter
    int m_inner[2] = {-1, -1}; // the parser's end, and the end forwarded to the adapter
    std::unique_ptr<CRedirParser> m_parser;
    std::uint64_t m_nextId = 1;
};

// The index of an endpoint in usbredir's endpoint arrays.
int EndpointIndex(std::uint8_t address);

} // namespace Frelk::Emulator::Usbredir::Test
