// The top-level state machine of the program. It talks to the instrument in the Ctrl protocol:
// when an instrument is connected and nothing runs it reads the versions of four firmware
// components (the census); on StartUpdate it makes sure the instrument runs its update mode
// (rebooting it there at most once), hands the carried container to the image-transfer engine,
// restarts the instrument into its OS and compares the version it then reports with the
// carried one.
//
// GUI thread only: the port delivers its broadcasts and the decoded Ctrl messages there, the
// transfer engine reports there, and the reply timer is a toolkit timer.
#pragma once

#include "engine/IDoneSink.h"
#include "engine/IProgress.h"
#include "engine/ITFinish.h"
#include "engine/RebootWaits.h"
#include "engine/UpdateNeed.h"
#include "external/orvel/port/InstrumentPort.h"
#include "external/orvel/port/TimeoutHandler.h"
#include "message-core/ctrl/CtrlBase.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>
#include <wx/timer.h>

class CITProtocol;

class CUpdateEngine : public Torva::Protocol::Ctrl::CCtrlBase,
                      public IITFinish,
                      public Orvel::Port::CTimeoutHandler
{
public:
    // The numbers appear in the "State seems broken" texts.
    enum EState : std::int32_t
    {
        Idle = 0,
        Failed = 1, // the last census or update failed; the next connection starts afresh
        CensusBoot = 5,
        CensusUpdate = 6,
        CensusOs = 7,
        CensusTp = 8,
        WaitVersion = 9,
        Rebooting = 10,
        RebootRequested = 11,
        WaitProtocol = 12,
        StartingTransfer = 13,
        Transferring = 14,
        RestartRequested = 17,
        WaitingForRestart = 18,
    };

    // A version or build that could not be obtained.
    static constexpr int NoValue = 0xFFFF;

    struct CVersionPair
    {
        int Version = NoValue;
        int Build = NoValue;
    };

    // Registers with the port as its last step; with an instrument already open the census
    // begins inside the constructor. done is told after a confirmed update and may be null.
    // progress, port and done must outlive the engine.
    CUpdateEngine(IProgress* progress, Orvel::Port::CInstrumentPort* port, IDoneSink* done,
                  std::chrono::milliseconds replyTimeout = DefaultReplyTimeout,
                  CRebootWaits rebootWaits = {});
    ~CUpdateEngine() override;
    CUpdateEngine(const CUpdateEngine&) = delete;
    CUpdateEngine& operator=(const CUpdateEngine&) = delete;

    // Start-up check of the carried container; shows the carried OS version on success and has
    // reported why otherwise.
    bool ValidateImage(const std::uint8_t* data, int size);
    // There is no carried container: as after a failed check, the census stays quiet so that
    // the start-up text stays visible, and no update starts.
    void ForbidUpdates();
    // Begins an update with the container, which must stay valid until the update has ended.
    // False, after saying why, when it cannot begin.
    bool StartUpdate(const std::uint8_t* data, int size);
    // False in Idle and Failed.
    bool IsBusy() const;
    // Whether the connected instrument needs the carried OS, from its census and the mode it runs;
    // Needed when no instrument is there.
    EUpdateNeed UpdateNeed() const;
    // Empty when it needs the update; otherwise that it already runs the carried OS or a newer one.
    wxString AlreadyCurrentText() const;

    EState GetState() const { return m_state; }
    // The image-transfer engine of the update under way; null before the transfer.
    CITProtocol* Transfer() { return m_transfer.get(); }
    // "<name> <mode> (HW <n>): " and the Boot, Update, OS and TP versions of the census.
    wxString BuildDetails() const;

    // Port broadcasts and Ctrl replies.
    void OnPortOpened() override;
    void OnPortClosed() override;
    void OnError(const Torva::Port::CPortError& error) override;
    void OnRpyVersionSpec(const Torva::Protocol::Ctrl::CRpyVersionSpec& reply) override;
    void OnRpyProtocol(const Torva::Protocol::Ctrl::CRpyProtocol& reply) override;
    void OnRpyVersion(const Torva::Protocol::Ctrl::CRpyVersion& reply) override;
    virtual void OnInstrumentConnected(std::uint16_t version, std::uint16_t build);
    virtual void OnInstrumentDisconnected();

    // IITFinish
    void ITProtocolFinished(bool success) override;
    void CodeSectionStarted(std::uint32_t address) override;
    void GetTargetInfo(int* productId, std::uint16_t* bootVersion, std::uint16_t* bootBuild) override;

protected:
    void OnTimeout() override;

private:
    void EnterState(EState next);
    template <class TRequest> void SendRequest(const TRequest& request, EState next, bool expectsReply);
    void QueryVersion();
    void QueryVersionSpec(std::uint8_t code, EState next);
    void RequestReboot(std::uint8_t mode, EState next);

    bool PrepareBuffer();
    void StoreVersionSpec(const Torva::Protocol::Ctrl::CRpyVersionSpec& reply, std::uint8_t code);
    void FinishCensus();
    void StartTransfer();
    void CheckRestartedVersion(std::uint16_t version, std::uint16_t build);

    void StartCensus();
    void StartRebootWatch();
    void StopWaits();
    void OnRebootWatch();
    void OnLeaveGraceOver();
    // Waiting for the instrument to restart into its OS after the transfer.
    bool IsRestarting() const;

    // Shows the text with what to do next after it, and stops every wait of the update.
    void Fail(const wxString& message);
    void Fail(const wxString& message, const wxString& nextStep);
    void FailUnexpected(const char* what);
    // Failed, silently: waits stopped, the transfer engine no longer hears the port.
    void EnterFailed();
    bool ImageRefused() const { return m_carriedCheck == ECarriedCheck::Failed; }
    // The connected instrument's description; null once it has gone.
    const Orvel::USB::CUSBDeviceInfo* Instrument() const;
    // The OS of the census, and the carried one.
    COsRelease RunningOs() const;
    COsRelease CarriedOs() const;
    wxString InstrumentName() const;

    enum class ECarriedCheck
    {
        NotDone, // engines under test that never validate still run
        Passed,
        Failed,
    };

    IProgress* m_progress;
    Orvel::Port::CInstrumentPort* m_port;
    IDoneSink* m_done;
    bool m_useUi = false;
    std::uint32_t m_itVersion = 1;
    std::array<CVersionPair, 6> m_versions{};
    EState m_state = Idle;
    std::unique_ptr<CITProtocol> m_transfer;
    int m_rebootAttempts = 0;
    const std::uint8_t* m_imageData = nullptr;
    int m_imageSize = 0;
    int m_carriedVersion = NoValue;
    int m_carriedBuild = NoValue;
    ECarriedCheck m_carriedCheck = ECarriedCheck::NotDone;
    CRebootWaits m_rebootWaits;
    wxTimer m_rebootWatch;
    bool m_rebootHintShown = false;
    wxTimer m_leaveGrace;
    wxString m_leaveError;
    std::vector<std::uint8_t> m_transmitBuffer;
};
