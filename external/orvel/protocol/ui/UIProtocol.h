// The tool's client of the UI protocol: claims the instrument's display for an update, writes
// status texts and progress to it and hands it back. One request that expects an answer is
// outstanding at a time; its completion goes to IUIFinish. GUI thread only.
#pragma once

#include "external/orvel/port/TimeoutHandler.h"
#include "external/orvel/protocol/ui/UIFinish.h"
#include "message-core/ui/UIBase.h"

#include <array>
#include <cstdint>
#include <vector>
#include <wx/string.h>

namespace Orvel::Protocol::UI
{

class CUIProtocol : public Torva::Protocol::UI::CUIBase, public Orvel::Port::CTimeoutHandler
{
public:
    enum EState : std::int32_t
    {
        Idle = 1,
        WaitInfo = 2,
        WaitBegin = 3,
        WaitEnd = 4,
        Failed = 5, // final: every later request is refused
    };

    // Results of the requests.
    enum EResult : std::int32_t
    {
        Sent = 0,
        NotIdle = 2,
        NoDisplayInfo = 3, // texts and progress need a successful info reply first
    };

    static constexpr std::uint32_t SendBufferSize = 4096;

    // Registers with the port; the destructor unregisters. Neither pointer may be null, and both
    // must outlive the client.
    CUIProtocol(Torva::Port::CPortBase* port, IUIFinish* finish,
                std::chrono::milliseconds replyTimeout = DefaultReplyTimeout);
    ~CUIProtocol() override;
    CUIProtocol(const CUIProtocol&) = delete;
    CUIProtocol& operator=(const CUIProtocol&) = delete;

    std::int32_t QueryInfo();
    std::int32_t Begin();
    std::int32_t End();
    // Sends at most the first 33 bytes of the text in the toolkit's current narrow conversion.
    std::int32_t SendText(const wxString& text);
    std::int32_t SendProgress(std::uint8_t value);

    EState GetState() const { return m_state; }

    // The display of an instrument that has gone is never asked again: the client fails
    // silently, and a request it was waiting for is not completed.
    void OnPortClosed() override;
    void OnError(const Torva::Port::CPortError& error) override;
    void OnRpyInfo(const Torva::Protocol::UI::CRpyInfo& reply) override;
    void OnAckEnd(const Torva::Protocol::UI::CAckEnd& ack) override;
    void OnAckBegin(const Torva::Protocol::UI::CAckBegin& ack) override;

protected:
    // A request that is never answered completes as failed, so that the display cannot hold up
    // the update that uses it.
    void OnTimeout() override;

private:
    // A request that expects an answer: Idle only, then waits in next with the reply timer.
    std::int32_t Request(const Torva::Port::CMsgBase& message, EState next);
    // A display request without an answer: Idle and a kept info reply only.
    std::int32_t Show(const Torva::Port::CMsgBase& message);
    void Transmit(const Torva::Port::CMsgBase& message);
    std::uint8_t ProgressStyle() const;

    std::vector<std::uint8_t> m_sendBuffer;
    IUIFinish* m_finish;
    EState m_state = Idle;
    std::uint32_t m_infoCount = 0;
    std::array<Torva::Protocol::UI::CInfoEntry, Torva::Protocol::UI::CRpyInfo::MaxEntries> m_info{};
};

} // namespace Orvel::Protocol::UI
