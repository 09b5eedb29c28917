// The image-transfer engine: asks the instrument for its memory layout, erases as many flash
// sectors of the first memory area as the image needs, sends the image in chunks that fill one
// frame each and closes the transfer with the 16-bit byte sum. It shows progress in the window
// and, when the instrument offers it, on the instrument's display through the UI client.
//
// One request is outstanding at a time, each guarded by the reply timer. A run reports once
// through ITProtocolFinished: true after the final acknowledgement (and the display's release),
// false after any failure, whose cause the engine has already shown. A run cut short by the
// instrument leaving the bus reports nothing: the update engine hears of that itself.
//
// GUI thread only: replies arrive through the port's dispatch, time-outs from the toolkit's timer.
#pragma once

#include "engine/IProgress.h"
#include "engine/ITFinish.h"
#include "external/orvel/port/TimeoutHandler.h"
#include "external/orvel/protocol/ui/UIFinish.h"
#include "message-core/it/ITBase.h"

#include <cstdint>
#include <memory>

namespace Orvel::Protocol::UI
{
class CUIProtocol;
}

class CITProtocol : public Torva::Protocol::IT::CITBase,
                    public Orvel::Protocol::UI::IUIFinish,
                    public Orvel::Port::CTimeoutHandler
{
public:
    // The numbers appear in the "State seems broken" texts.
    enum EState : std::int32_t
    {
        Created = 0,
        Done = 1,   // port errors are ignored from here on
        Failed = 2, // final
        WaitDisplay = 3,
        ShowDataProgress = 4,
        ShowErasingText = 5,
        ShowEraseStart = 6,
        ShowEraseProgress = 7,
        ShowReceivingText = 8,
        WaitInfo = 9,
        WaitErase = 11,
        WaitXfrBegin = 12,
        WaitXfrData = 14,
        WaitXfrEnd = 15,
    };

    // A data frame carries, besides the port's header and trailer, this Length field and the chunk.
    static constexpr std::uint32_t LengthFieldSize = 4;
    static constexpr std::uint32_t LargestChunk = 65536;

    // The send buffer (the update engine's transmit buffer, sized to the port's largest frame)
    // is lent for the engine's life; itVersion is the IT version the instrument announced.
    // Nothing may be null; all must outlive the engine. The creator registers the engine with
    // the port; the destructor unregisters it.
    CITProtocol(Torva::Port::CPortBase* port, IITFinish* finish, IProgress* progress,
                std::uint8_t* sendBuffer, std::uint32_t sendBufferSize, bool useDisplay,
                std::uint32_t itVersion, std::chrono::milliseconds replyTimeout = DefaultReplyTimeout);
    ~CITProtocol() override;
    CITProtocol(const CITProtocol&) = delete;
    CITProtocol& operator=(const CITProtocol&) = delete;

    // Transfers the whole image, unchanged, to the start of the first memory area. The image
    // must stay valid until the run has finished. Always true: failures are reported on the way.
    bool StartWholeImage(const std::uint8_t* data, std::uint32_t size);

    EState GetState() const { return m_state; }
    // 0 when the send buffer cannot carry a single image byte.
    std::uint32_t GetChunkSize() const { return m_chunkSize; }

    // Port broadcasts and IT replies.
    void OnPortClosed() override;
    void OnError(const Torva::Port::CPortError& error) override;
    void OnAckReset(const Torva::Protocol::IT::CAckReset& ack) override;
    void OnAckErase(const Torva::Protocol::IT::CAckErase& ack) override;
    void OnAckXfrEnd(const Torva::Protocol::IT::CAckXfrEnd& ack) override;
    void OnAckXfrData(const Torva::Protocol::IT::CAckXfrData& ack) override;
    void OnAckXfrBegin(const Torva::Protocol::IT::CAckXfrBegin& ack) override;
    void OnRpyInfo(const Torva::Protocol::IT::CRpyInfo& reply) override;

    // Completions of the display client.
    void AfterUIBegin(bool failed) override;
    void AfterUIEnd(bool failed) override;
    void OnInfoRecevied(bool failed, unsigned count, const Torva::Protocol::UI::CInfoEntry* entries) override;

protected:
    void OnTimeout() override;

private:
    void EnterState(EState next);
    template <class TRequest> void SendRequest(const TRequest& request, EState next);
    void RequestInfo();
    bool PlanErase(const Torva::Protocol::IT::CRpyInfo& reply);
    void StartErase();
    void SendNextErase();
    void AfterErase();
    void StartTransfer();
    void ReportDataProgress();
    void SendNextChunk();
    void Finish();

    // Display requests get no answer; state names what is being shown meanwhile.
    void ShowText(EState state, const wxString& text);
    void ShowProgress(EState state, int percent);

    // False, after the unexpected-message text and the failure, unless the state is expected.
    bool IsExpected(EState expected, const char* what);
    void Fail();
    // Message and status failures, with what to do next after the text.
    void Fail(const wxString& message);
    void Fail(const wxString& message, const wxString& nextStep);
    void FailOnStatus(const wxString& message);
    void Report(bool success);
    // Waiting for the instrument or its display, or between two such waits.
    bool IsInProgress() const;

    IITFinish* m_finish;
    IProgress* m_progress;
    std::uint8_t* m_sendBuffer;
    std::uint32_t m_sendBufferSize;
    std::uint32_t m_chunkSize;
    bool m_useDisplay;
    bool m_displayHasText = false;
    std::unique_ptr<Orvel::Protocol::UI::CUIProtocol> m_display;
    EState m_state = Created;
    bool m_success = false;
    bool m_settled = false; // this run's outcome needs no further report

    const std::uint8_t* m_image = nullptr;
    std::uint32_t m_imageSize = 0;
    std::uint32_t m_sent = 0;
    std::uint32_t m_remaining = 0;
    std::uint16_t m_sum = 0;
    std::uint32_t m_startAddress = 0;
    std::uint32_t m_sectorsNeeded = 0;
    std::uint32_t m_sectorsErased = 0;
};
