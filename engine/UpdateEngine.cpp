/*
 * Drives the instrument through the control protocol. On connection it takes a census of the Os,
 * Boot, Update and Tp versions, one query at a time. An update asks for the running mode, reboots
 * the instrument into update mode at most once, checks IT protocol support and hands the image to
 * a CITProtocol created for that run. After a successful transfer it requests a restart into the
 * OS and compares the version that comes back with the carried image's. The reply timer, a reboot
 * watch and a leave-grace timer guard the waits, and every failure passes through EnterFailed,
 * which stops all three.
 */
#include "engine/UpdateEngine.h"

#include "engine/Components.h"
#include "engine/ITProtocol.h"
#include "engine/ImageValidation.h"
#include "engine/NextStep.h"
#include "engine/OsVersion.h"
#include "external/log/DiagnosticLog.h"
#include "external/texts/ProductName.h"
#include "message-core/it/ITBase.h"
#include "message-core/ui/UIBase.h"

#include <algorithm>
#include <span>

using namespace Torva::Protocol::Ctrl;

namespace
{

// Names the states for the diagnostic log; a value outside the switch prints "?".
const char* StateName(CUpdateEngine::EState state)
{
    switch (state)
    {
    case CUpdateEngine::Idle:
        return "Idle";
    case CUpdateEngine::Failed:
        return "Failed";
    case CUpdateEngine::CensusBoot:
        return "CensusBoot";
    case CUpdateEngine::CensusUpdate:
        return "CensusUpdate";
    case CUpdateEngine::CensusOs:
        return "CensusOs";
    case CUpdateEngine::CensusTp:
        return "CensusTp";
    case CUpdateEngine::WaitVersion:
        return "WaitVersion";
    case CUpdateEngine::Rebooting:
        return "Rebooting";
    case CUpdateEngine::RebootRequested:
        return "RebootRequested";
    case CUpdateEngine::WaitProtocol:
        return "WaitProtocol";
    case CUpdateEngine::StartingTransfer:
        return "StartingTransfer";
    case CUpdateEngine::Transferring:
        return "Transferring";
    case CUpdateEngine::RestartRequested:
        return "RestartRequested";
    case CUpdateEngine::WaitingForRestart:
        return "WaitingForRestart";
    }
    return "?";
}

// Port codes of failed transfers on the bulk pipe (read, write) and of failed reads on the
// interrupt pipe: they arrive when the instrument leaves the bus on a reboot.
constexpr std::int32_t BulkReadFailed = 19;
constexpr std::int32_t BulkWriteFailed = 20;
constexpr std::int32_t InterruptReadFailed = 21;

// No frame is longer than one with the largest data chunk, so the maximum message size an
// instrument reports does not make the transmit buffer any larger than that.
constexpr std::uint32_t LargestTransmitBuffer = Torva::Port::CPortUSBBase::HeaderSize +
                                                CITProtocol::LengthFieldSize + CITProtocol::LargestChunk +
                                                Torva::Port::CPortUSBBase::TrailerSize;

// Pairs the state that awaits a census reply with the component it asked for, so OnRpyVersionSpec
// can find the current step from the state alone.
struct CCensusStep
{
    CUpdateEngine::EState Waiting;
    std::uint8_t Code;
};

// The components of the census, in the order they are asked for.
constexpr std::array<CCensusStep, 4> Census{{
    {CUpdateEngine::CensusOs, ComponentOs},
    {CUpdateEngine::CensusBoot, ComponentBoot},
    {CUpdateEngine::CensusUpdate, ComponentUpdate},
    {CUpdateEngine::CensusTp, ComponentTp},
}};

// The container checks report through the window's sink.
class CProgressValidationSink final : public IValidationSink
{
public:
    explicit CProgressValidationSink(IProgress& progress) : m_progress(progress) {}
    // The checks write UTF-8 texts; the window takes wxString.
    void SetStatus(const std::string& text) override { m_progress.SetStatus(wxString::FromUTF8(text)); }
    void ShowMessage(const std::string& text) override { m_progress.ShowMessage(wxString::FromUTF8(text)); }

private:
    IProgress& m_progress;
};

// A null pointer or a size of 0 or less gives an empty span, so a negative int is never cast to a
// huge size_t.
std::span<const std::uint8_t> Bytes(const std::uint8_t* data, int size)
{
    return data != nullptr && size > 0 ? std::span(data, static_cast<std::size_t>(size))
                                       : std::span<const std::uint8_t>();
}

// "v1.00 b534": the version in hundredths with two decimals, then the build.
wxString VersionAndBuild(const CUpdateEngine::CVersionPair& pair)
{
    // Version 301, build 12 gives "v3.01 b12"; unlike FormatOsVersion, the build is always shown.
    return wxString::Format("v%d.%02d b%d", pair.Version / 100, pair.Version % 100, pair.Build);
}

} // namespace

// The reply timer comes from CTimeoutHandler with replyTimeout; the reboot timers get their
// handlers here, and the port registration is undone by the destructor.
CUpdateEngine::CUpdateEngine(IProgress* progress, Orvel::Port::CInstrumentPort* port, IDoneSink* done,
                             std::chrono::milliseconds replyTimeout, CRebootWaits rebootWaits)
    : CCtrlBase(port), CTimeoutHandler(replyTimeout), m_progress(progress), m_port(port), m_done(done),
      m_rebootWaits(rebootWaits)
{
    m_rebootWatch.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnRebootWatch(); });
    m_leaveGrace.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnLeaveGraceOver(); });
    m_port->Register(this);
}

CUpdateEngine::~CUpdateEngine()
{
    m_port->Unregister(this);
    // Destroying the transfer engine also unregisters it from the port, as its header states.
    m_transfer.reset();
}

// ---- operations of the main window ----------------------------------------------------------

bool CUpdateEngine::ValidateImage(const std::uint8_t* data, int size)
{
    CProgressValidationSink sink(*m_progress);
    const std::optional<COsImageId> image = ValidateCarriedImage(Bytes(data, size), sink);
    if (!image)
    {
        ForbidUpdates();
        return false;
    }
    // The carried version and build are kept for CheckRestartedVersion, which compares them with
    // what the instrument reports after its restart.
    m_carriedCheck = ECarriedCheck::Passed;
    m_carriedVersion = image->Version;
    m_carriedBuild = image->Build;
    m_progress->SetOsVersionText(wxString::FromUTF8(FormatOsVersion(m_carriedVersion, m_carriedBuild)));
    return true;
}

void CUpdateEngine::ForbidUpdates()
{
    m_carriedCheck = ECarriedCheck::Failed;
    m_progress->EnableUpdate(false);
}

bool CUpdateEngine::StartUpdate(const std::uint8_t* data, int size)
{
    // Checked first, so a refused image stops the update before any buffer is sized or request
    // sent.
    if (ImageRefused())
    {
        m_progress->ShowMessage(WithProductName("ERROR: The OS image in this program is damaged, so it is "
                                                "not sent to the %s. Please contact Frelk "
                                                "Keyboards."));
        return false;
    }
    // Only the pointer is kept; it goes to the transfer engine later, so the caller's data must
    // stay valid through the whole run.
    m_imageData = data;
    m_imageSize = size;
    // PrepareBuffer has already shown why when it refuses: busy, or no instrument connected.
    if (!PrepareBuffer())
    {
        return false;
    }
    CProgressValidationSink sink(*m_progress);
    if (!CheckContainerHeader(Bytes(data, size), sink))
    {
        return false;
    }
    // Each update is allowed one reboot into update mode; see OnRpyVersion.
    m_rebootAttempts = 0;
    QueryVersion();
    return true;
}

bool CUpdateEngine::IsBusy() const
{
    // Idle and Failed are the two resting states; every other state has a request or a wait
    // outstanding.
    return m_state != Idle && m_state != Failed;
}

bool CUpdateEngine::PrepareBuffer()
{
    if (m_state != Idle)
    {
        m_progress->ShowMessage(FollowedBy("Cannot process files if not idle.", BusyNextStep()));
        return false;
    }
    if (!m_port->IsOpen())
    {
        m_progress->ShowMessage(
            WithProductName("ERROR: No %s connected. Connect it to the USB port and try again."));
        return false;
    }
    // Sized to the port's largest message but capped at one full data frame: whatever the port
    // reports above header + 4 + 65536 + trailer bytes, the buffer stays at that size.
    m_transmitBuffer.assign(std::min(m_port->GetMaxMsgSize(), LargestTransmitBuffer), 0);
    return true;
}

// ---- requests -----------------------------------------------------------------------------

template <class TRequest>
void CUpdateEngine::SendRequest(const TRequest& request, EState next, bool expectsReply)
{
    // The stream's capacity is given in bits, hence the byte count times 8.
    Torva::CBitStreamO stream(m_transmitBuffer.data(),
                              static_cast<std::uint32_t>(m_transmitBuffer.size() * 8));
    request.Write(stream);
    // The state is entered before Send because a write that fails at once fails the update from
    // inside Send; setting the state afterwards would overwrite Failed.
    EnterState(next);
    if (expectsReply)
    {
        // The reply timer runs only for requests that get an answer; reboot and boot requests get
        // none.
        StartReply();
    }
    Send(stream);
}

void CUpdateEngine::QueryVersion()
{
    SendRequest(CQryVersion(this), WaitVersion, true);
}

void CUpdateEngine::QueryVersionSpec(std::uint8_t code, EState next)
{
    CQryVersionSpec query(this);
    query.Item = code;
    SendRequest(query, next, true);
}

// The instrument does not answer: it leaves the bus and comes back in the requested mode.
void CUpdateEngine::RequestReboot(std::uint8_t mode, EState next)
{
    CReqReboot request(this);
    request.Mode = mode;
    SendRequest(request, next, false);
    if (m_state == next) // a write that could not start has failed the update already
    {
        StartRebootWatch();
    }
}

void CUpdateEngine::StartRebootWatch()
{
    m_rebootHintShown = false;
    // The first expiry only adds a hint to the waiting text; see OnRebootWatch.
    m_rebootWatch.StartOnce(static_cast<int>(m_rebootWaits.HintAfter.count()));
}

// The instrument may still come back, so the first expiry only says what to try; only a set
// limit ends the wait.
void CUpdateEngine::OnRebootWatch()
{
    if (!m_rebootHintShown)
    {
        m_rebootHintShown = true;
        m_progress->ShowMessage(FollowedBy(
            IsRestarting() ? "Waiting for reboot to complete..." : "Rebooting to update mode...",
            WithProductName("This takes longer than usual. If the %s does not come back within a minute, "
                            "unplug it and plug it in again.")));
        if (m_rebootWaits.GiveUpAfter)
        {
            // The second wait is the limit less the time already spent: GiveUpAfter 60000 ms with
            // HintAfter 20000 ms rearms for 40000 ms, and a limit at or below the hint time rearms
            // for 1 ms, so the failure follows at once.
            const auto rest =
                std::max(*m_rebootWaits.GiveUpAfter - m_rebootWaits.HintAfter, std::chrono::milliseconds(1));
            m_rebootWatch.StartOnce(static_cast<int>(rest.count()));
        }
        return;
    }
    // Reached only when a set limit has rearmed the timer.
    Fail(WithProductName("ERROR: The %s did not come back after its reboot."), RetryHint(true));
}

bool CUpdateEngine::IsRestarting() const
{
    // The restart into the OS after a successful transfer, as opposed to the reboot into update
    // mode.
    return m_state == RestartRequested || m_state == WaitingForRestart;
}

// A pipe failure that no departure followed: the reboot request never reached the instrument.
void CUpdateEngine::OnLeaveGraceOver()
{
    // Fails only while still waiting for the departure; m_leaveError holds the text of the first
    // pipe error that started the grace period.
    if (m_state == RebootRequested || m_state == RestartRequested)
    {
        Fail(m_leaveError);
    }
}

void CUpdateEngine::StopWaits()
{
    // Stopping the reply timer and both reboot timers keeps any of them from firing into a later
    // state.
    Stop();
    m_rebootWatch.Stop();
    m_leaveGrace.Stop();
}

// Every change goes to the diagnostic log; staying in a state is not a change.
void CUpdateEngine::EnterState(EState next)
{
    if (next != m_state)
    {
        Frelk::Log::ProgramLog().WriteFormatted("update engine: state %s -> %s", StateName(m_state),
                                                StateName(next));
    }
    m_state = next;
}

// ---- census -------------------------------------------------------------------------------

void CUpdateEngine::OnRpyVersionSpec(const CRpyVersionSpec& reply)
{
    // The reply timer stops for any census reply, even one that arrives in another state.
    Stop();
    const auto step =
        std::find_if(Census.begin(), Census.end(),
                     [this](const CCensusStep& candidate) { return candidate.Waiting == m_state; });
    // A reply outside the census states is dropped without a failure.
    if (step == Census.end())
    {
        return;
    }
    StoreVersionSpec(reply, step->Code);
    // The census asks Os, Boot, Update and Tp in turn; the reply for Tp ends it.
    const auto next = std::next(step);
    if (next == Census.end())
    {
        FinishCensus();
        return;
    }
    QueryVersionSpec(next->Code, next->Waiting);
}

void CUpdateEngine::StoreVersionSpec(const CRpyVersionSpec& reply, std::uint8_t code)
{
    // An unavailable component is stored as a default pair, and the status line says so unless the
    // image was refused, whose warning must stay visible.
    if (reply.Status == CRpyVersionSpec::StatusUnavailable)
    {
        if (!ImageRefused())
        {
            m_progress->SetStatus(wxString("Connected, but unable to get ") + ComponentName(code) +
                                  " version and build.");
        }
        m_versions[code] = CVersionPair{};
        return;
    }
    m_versions[code] = {reply.Version, reply.Build};
}

void CUpdateEngine::FinishCensus()
{
    // Idle comes first, so a following StartUpdate passes PrepareBuffer's check.
    EnterState(Idle);
    m_progress->SetDetails(BuildDetails());
    // A container that failed its check is never offered: its warning stays on the status line.
    if (ImageRefused())
    {
        return;
    }
    m_progress->EnableUpdate(true);
    const CVersionPair& os = m_versions[ComponentOs];
    // The current OS is named only when both numbers were obtained.
    if (os.Version != NoValue && os.Build != NoValue)
    {
        m_progress->SetStatus(wxString::Format("Your current OS is %s.",
                                               wxString::FromUTF8(FormatOsVersion(os.Version, os.Build))));
    }
}

wxString CUpdateEngine::BuildDetails() const
{
    // An empty device info with id 0 is used when the port has none, so the line still formats.
    static const Orvel::USB::CUSBDeviceInfo Nothing(0);
    const Orvel::USB::CUSBDeviceInfo& instrument = Instrument() != nullptr ? *Instrument() : Nothing;
    wxString details =
        wxString::Format("%s %s (HW %d): ", instrument.GetProduct(), ComponentName(instrument.GetMode()),
                         instrument.GetHardwareRevision());
    // Listed in a different order from the census; each entry reads like " Boot v1.00 b534",
    // separated by commas.
    constexpr std::array<std::uint8_t, 4> Listed{ComponentBoot, ComponentUpdate, ComponentOs, ComponentTp};
    for (std::size_t i = 0; i < Listed.size(); ++i)
    {
        const CVersionPair& pair = m_versions[Listed[i]];
        details += wxString::Format(" %s ", ComponentName(Listed[i]));
        // "n/a" only when both numbers are missing; a pair with just one missing still goes
        // through VersionAndBuild.
        details += pair.Version == NoValue && pair.Build == NoValue ? wxString("n/a") : VersionAndBuild(pair);
        if (i + 1 < Listed.size())
        {
            details += ", ";
        }
    }
    return details;
}

// ---- update -------------------------------------------------------------------------------

void CUpdateEngine::OnRpyVersion(const CRpyVersion& reply)
{
    Stop();
    // In any other state the reply is late or stray; after a failure FailUnexpected only logs it.
    if (m_state != WaitVersion)
    {
        FailUnexpected("CRpyVersion message");
        return;
    }
    // Already in update mode: go straight to the protocol query.
    if (reply.Mode == ComponentUpdate)
    {
        SendRequest(CQryProtocol(this), WaitProtocol, true);
        return;
    }
    // An instrument that comes back from its reboot still in another mode fails the update instead
    // of being rebooted again.
    if (m_rebootAttempts != 0)
    {
        Fail("ERROR: Synth is still not in update mode after reboot.");
        return;
    }
    ++m_rebootAttempts;
    // No reply comes; OnInstrumentDisconnected moves to Rebooting, and OnInstrumentConnected then
    // asks for the version again.
    RequestReboot(ComponentUpdate, RebootRequested);
}

void CUpdateEngine::OnRpyProtocol(const CRpyProtocol& reply)
{
    using Torva::Protocol::IT::CITBase;
    using Torva::Protocol::UI::CUIBase;
    Stop();
    if (m_state != WaitProtocol)
    {
        FailUnexpected("CRpyProtocol message");
        return;
    }
    // Supported and Versions are indexed by protocol id.
    if (!reply.Supported[CITBase::ProtocolId])
    {
        Fail("ERROR: Instrument does not support IT-protocol.");
        return;
    }
    m_itVersion = reply.Versions[CITBase::ProtocolId];
    // The display is used only when the instrument offers the UI protocol in exactly the version
    // this program speaks.
    m_useUi = reply.Supported[CUIBase::ProtocolId] &&
              reply.Versions[CUIBase::ProtocolId] == CUIBase::ProtocolVersion;
    StartTransfer();
}

void CUpdateEngine::StartTransfer()
{
    EnterState(StartingTransfer);
    m_rebootAttempts = 0;
    // The old engine unregisters protocol 2 when it goes, so it must go before the new one registers.
    m_transfer.reset();
    // The transfer engine borrows the transmit buffer and the image pointer for its whole run and
    // uses the same reply timeout as this engine.
    m_transfer = std::make_unique<CITProtocol>(m_port, this, m_progress, m_transmitBuffer.data(),
                                               static_cast<std::uint32_t>(m_transmitBuffer.size()), m_useUi,
                                               m_itVersion, GetReplyTimeout());
    // Registered by the creator, as the transfer engine's header requires; EnterFailed unregisters
    // it again.
    m_port->Register(m_transfer.get());
    EnterState(Transferring);
    // A negative stored size is clamped to 0 before the unsigned cast.
    m_transfer->StartWholeImage(m_imageData, static_cast<std::uint32_t>(std::max(m_imageSize, 0)));
}

void CUpdateEngine::ITProtocolFinished(bool success)
{
    // A report that comes in any other state, such as after EnterFailed, goes through
    // FailUnexpected.
    if (m_state != Transferring)
    {
        FailUnexpected("ITProtocolFinished");
        return;
    }
    if (!success)
    {
        // The transfer engine has said why, and what to do next.
        EnterFailed();
        return;
    }
    m_progress->ShowMessage("Restarting...");
    // The instrument reboots into the OS; its return is checked in OnInstrumentConnected through
    // CheckRestartedVersion.
    RequestReboot(ComponentOs, RestartRequested);
}

void CUpdateEngine::CodeSectionStarted(std::uint32_t address)
{
    CReqBoot request(this);
    request.Address = address;
    // The boot request gets no reply, so the engine drops straight back to Idle.
    SendRequest(request, Idle, false);
    m_progress->ShowMessage("BIN-file code section started.");
}

void CUpdateEngine::GetTargetInfo(int* productId, std::uint16_t* bootVersion, std::uint16_t* bootBuild)
{
    // Without device info the product id is 0; the boot numbers are the census values cut to 16
    // bits.
    const Orvel::USB::CUSBDeviceInfo* instrument = Instrument();
    *productId = instrument != nullptr ? static_cast<int>(instrument->GetProductId()) : 0;
    *bootVersion = static_cast<std::uint16_t>(m_versions[ComponentBoot].Version);
    *bootBuild = static_cast<std::uint16_t>(m_versions[ComponentBoot].Build);
}

// ---- presence -----------------------------------------------------------------------------

void CUpdateEngine::OnPortOpened()
{
    const Orvel::USB::CUSBDeviceInfo* instrument = Instrument();
    // Without device info, version and build 0 are passed on.
    OnInstrumentConnected(instrument != nullptr ? instrument->GetOsVersion() : 0,
                          instrument != nullptr ? instrument->GetOsBuild() : 0);
}

void CUpdateEngine::OnPortClosed()
{
    // Clears the details line before the state decides what the departure means.
    m_progress->SetDetails(wxString());
    OnInstrumentDisconnected();
}

void CUpdateEngine::OnInstrumentConnected(std::uint16_t version, std::uint16_t build)
{
    switch (m_state)
    {
    case Failed: // plugged back after a failure: start afresh
        EnterState(Idle);
        StartCensus();
        return;
    case Idle:
        StartCensus();
        return;
    // Back after the reboot into update mode: ask again which mode it runs in.
    case Rebooting:
        StopWaits();
        QueryVersion();
        return;
    case WaitingForRestart:
        StopWaits();
        // Back after the restart: the OS version decides whether the update succeeded.
        CheckRestartedVersion(version, build);
        return;
    // Appearing in any other state, such as mid-census or mid-transfer, ends the run; EnterFailed
    // adds no text.
    default:
        EnterFailed();
        return;
    }
}

// A refused container keeps the census quiet altogether: its texts would hide the warning.
void CUpdateEngine::StartCensus()
{
    // PrepareBuffer requires Idle and sizes the transmit buffer for the census requests.
    if (!ImageRefused() && PrepareBuffer())
    {
        QueryVersionSpec(Census.front().Code, Census.front().Waiting);
    }
}

void CUpdateEngine::CheckRestartedVersion(std::uint16_t version, std::uint16_t build)
{
    // Both numbers must match the carried image exactly: carried 301/12 against reported 301/11
    // fails.
    if (version != m_carriedVersion || build != m_carriedBuild)
    {
        Fail(wxString::Format("ERROR: Update seems to have failed. %s has version %d, build %d",
                              InstrumentName(), static_cast<int>(version), static_cast<int>(build)));
        return;
    }
    StopWaits();
    m_progress->ShowMessage("Update completed successfully.");
    EnterState(Idle);
    if (m_done != nullptr)
    {
        // The completion sink is optional.
        m_done->ShowDone();
    }
}

void CUpdateEngine::OnInstrumentDisconnected()
{
    switch (m_state)
    {
    case Idle:
        // The refused image's warning stays on screen instead of the connect hint.
        if (!ImageRefused())
        {
            m_progress->ShowMessage(Instrument() != nullptr
                                        ? wxString::Format("%s disconnected.", InstrumentName())
                                        : WithProductName("Please connect your %s to the USB port."));
        }
        // Update stays disabled until a new census finishes.
        m_progress->EnableUpdate(false);
        return;
    case Failed:
        // A failed run ends when the instrument leaves; plugging it in again then starts a fresh
        // census.
        EnterState(Idle);
        return;
    case RebootRequested:
        // The expected departure after a reboot request: the grace period is no longer needed.
        m_leaveGrace.Stop();
        m_progress->ShowMessage("Rebooting to update mode...");
        EnterState(Rebooting);
        return;
    case RestartRequested:
        m_leaveGrace.Stop();
        m_progress->ShowMessage("Waiting for reboot to complete...");
        EnterState(WaitingForRestart);
        return;
    default:
        // Leaving in any other state is a failure; the hint asks to plug it in again because it is
        // gone.
        Fail(Instrument() != nullptr ? wxString::Format("ERROR: Lost contact with %s.", InstrumentName())
                                     : wxString("ERROR: Lost contact with instrument"),
             RetryHint(false));
        return;
    }
}

// ---- failures -----------------------------------------------------------------------------

void CUpdateEngine::OnError(const Torva::Port::CPortError& error)
{
    // Read failures on either pipe and bulk write failures are treated apart; every other code
    // fails a running update.
    const bool pipeReadFailed = error.Code == BulkReadFailed || error.Code == InterruptReadFailed;
    const bool pipeFailed = pipeReadFailed || error.Code == BulkWriteFailed;
    const wxString text = wxString::Format("CtrlProtocol::OnError %d (%s)", error.Code,
                                           wxString::FromUTF8(GetErrorText(error)));
    // After a failure its text stays: nothing runs that a later error could end.
    if (m_state == Failed || (pipeReadFailed && m_state == Idle))
    {
        // A read failure while Idle is ignored too.
        return;
    }
    // A reboot request whose write failed, or a read cut off, looks the same as an instrument
    // that is leaving; only a departure soon after tells them apart.
    if (pipeFailed && (m_state == RebootRequested || m_state == RestartRequested))
    {
        // Only the first pipe error starts the grace period and keeps its text; later ones within
        // it are dropped.
        if (!m_leaveGrace.IsRunning())
        {
            m_leaveError = text;
            m_leaveGrace.StartOnce(static_cast<int>(m_rebootWaits.LeaveGrace.count()));
        }
        return;
    }
    // The hint suggests a re-plug only while the port is open and the error is not a departure.
    Fail(text, RetryHint(m_port->IsOpen() && !IsPeerGone(error)));
}

// Runs only while a reply is awaited: failures, completions and disconnections stop the timer.
void CUpdateEngine::OnTimeout()
{
    Fail("ERROR: Timeout: No reply from synth");
}

void CUpdateEngine::Fail(const wxString& message)
{
    // The hint follows whether the port is still open.
    Fail(message, RetryHint(m_port->IsOpen()));
}

void CUpdateEngine::Fail(const wxString& message, const wxString& nextStep)
{
    // Failed is entered first, so the timers stop and the transfer engine is unregistered before
    // the text appears.
    EnterFailed();
    m_progress->ShowMessage(FollowedBy(message, nextStep));
}

void CUpdateEngine::EnterFailed()
{
    StopWaits();
    EnterState(Failed);
    // A late error of the ended transfer must not replace the text of the real failure.
    if (m_transfer)
    {
        m_port->Unregister(m_transfer.get());
    }
}

// After a failure the text on screen names the real cause; a reply that comes late to the failed
// exchange (one that timed out) must not replace it, so it only goes to the log.
void CUpdateEngine::FailUnexpected(const char* what)
{
    if (m_state == Failed)
    {
        Frelk::Log::ProgramLog().WriteFormatted("update engine: %s after the failure, ignored", what);
        return;
    }
    // The state's number goes into the text for diagnosis.
    Fail(wxString::Format("Unexpected %s. State seems broken (%d).", what, static_cast<int>(m_state)));
}

const Orvel::USB::CUSBDeviceInfo* CUpdateEngine::Instrument() const
{
    return m_port->GetDeviceInfo();
}

wxString CUpdateEngine::InstrumentName() const
{
    const Orvel::USB::CUSBDeviceInfo* instrument = Instrument();
    // Empty when the port has no device info.
    return instrument != nullptr ? instrument->GetProduct() : wxString();
}
