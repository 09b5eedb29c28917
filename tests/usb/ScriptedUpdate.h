// A small tool side of an update, scripted on the Ctrl and IT message classes and driven by the
// port's callbacks on the GUI thread: census of the four components, version query, reboot into
// update mode, protocol query, memory info, erase, and the image transfer up to its end.
#pragma once

#include "external/orvel/port/PortUSB.h"
#include "external/orvel/port/TimeoutHandler.h"
#include "message-core/ctrl/CtrlBase.h"
#include "message-core/it/ITBase.h"

#include <memory>
#include <string>
#include <vector>

namespace Orvel::USB::Test
{

class CScriptedUpdate : public Torva::Protocol::Ctrl::CCtrlBase, private Orvel::Port::CTimeoutHandler
{
public:
    enum class EStep
    {
        WaitingForDevice,
        Census,
        VersionQuery,
        Rebooting,
        UpdateModeCheck,
        ProtocolQuery,
        Info,
        Erase,
        TransferBegin,
        TransferData,
        TransferEnd,
        Done,
        Failed,
    };

    CScriptedUpdate(Orvel::Port::CPortUSB& port, std::vector<std::uint8_t> image);
    ~CScriptedUpdate() override;

    EStep GetStep() const { return m_step; }
    const std::string& GetFailure() const { return m_failure; }
    std::size_t GetErasedSectors() const { return m_erased; }
    std::size_t GetChunksSent() const { return m_chunksSent; }
    std::size_t GetCensusAnswers() const { return m_censusAnswers; }

    // The IT side, alive from the protocol query on; it reports back to the script.
    class CItSide;

private:
    void OnPortOpened() override;
    void OnPortClosed() override;
    void OnError(const Torva::Port::CPortError& error) override;
    void OnRpyVersionSpec(const Torva::Protocol::Ctrl::CRpyVersionSpec& reply) override;
    void OnRpyVersion(const Torva::Protocol::Ctrl::CRpyVersion& reply) override;
    void OnRpyProtocol(const Torva::Protocol::Ctrl::CRpyProtocol& reply) override;
    void OnTimeout() override;

    friend class CItSide;
    void OnInfo(const Torva::Protocol::IT::CRpyInfo& reply);
    void OnAck(std::uint32_t ackId, std::uint32_t status);

    void AskCensus();
    void SendErase();
    void SendChunk();
    void Request(Torva::Port::CProtocolBase& protocol, const Torva::Port::CMsgBase& message, EStep next);
    void Fail(const std::string& reason);

    Orvel::Port::CPortUSB& m_port;
    std::vector<std::uint8_t> m_image;
    std::vector<std::uint8_t> m_sendBuffer;
    std::unique_ptr<CItSide> m_it;
    EStep m_step = EStep::WaitingForDevice;
    std::string m_failure;
    std::size_t m_censusAnswers = 0;
    std::uint32_t m_areaStart = 0;
    std::size_t m_sectorsToErase = 0;
    std::size_t m_erased = 0;
    std::size_t m_offset = 0;
    std::size_t m_chunksSent = 0;
};

} // namespace Orvel::USB::Test
