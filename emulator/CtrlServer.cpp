/*
 * Answers the instrument's Ctrl queries from the state and configuration reached through
 * IInstrumentServices. Each query handler builds its reply bound to this server and sends it with
 * SendReply. A reboot request is not answered; its mode is passed on to the services.
 */
#include "emulator/CtrlServer.h"

#include "emulator/InstrumentPort.h"
#include "message-core/it/ITBase.h"
#include "message-core/ui/UIBase.h"

namespace Frelk::Emulator
{

using namespace Torva::Protocol::Ctrl;

// Word2 and Word5 carry the version and build of the component that runs, Word6 the hardware
// revision; nothing on the tool's side reads them.
void CCtrlServer::OnQryVersion(const CQryVersion&)
{
    const CInstrumentState& state = m_services.State();
    // A mode outside the component range falls back to the OS component, so the Components lookup
    // stays in range.
    const std::uint8_t running = state.Mode < ComponentCount ? state.Mode : std::uint8_t{ComponentOs};
    CRpyVersion reply(this);
    reply.Mode = state.Mode;
    reply.Word2 = state.Components[running].Version.Version;
    reply.Word5 = state.Components[running].Version.Build;
    reply.Word6 = m_services.Config().HardwareRevision;
    reply.Byte4 = m_services.Config().BuildType;
    SendReply(*this, reply);
}

void CCtrlServer::OnQryProtocol(const CQryProtocol&)
{
    const CInstrumentConfig& config = m_services.Config();
    CRpyProtocol reply(this);
    // Ctrl is always offered; IT and UI are offered only while the instrument runs the update
    // component.
    reply.Supported[ProtocolId] = true;
    if (m_services.State().Mode == ComponentUpdate)
    {
        // The WithholdIt fault drops IT from the offer, as if the update component lacked it.
        if (!config.Faults.WithholdIt)
        {
            reply.Supported[Torva::Protocol::IT::CITBase::ProtocolId] = true;
            reply.Versions[Torva::Protocol::IT::CITBase::ProtocolId] = config.ItVersion;
        }
        if (config.OfferUi)
        {
            reply.Supported[Torva::Protocol::UI::CUIBase::ProtocolId] = true;
            reply.Versions[Torva::Protocol::UI::CUIBase::ProtocolId] =
                Torva::Protocol::UI::CUIBase::ProtocolVersion;
        }
    }
    SendReply(*this, reply);
}

void CCtrlServer::OnQryVersionSpec(const CQryVersionSpec& query)
{
    CRpyVersionSpec reply(this);
    // Status is set to 0 only for an item that is in range and has been reported; otherwise the
    // reply keeps its default.
    if (query.Item < ComponentCount && m_services.State().Components[query.Item].Reported)
    {
        const CFirmwareVersion& version = m_services.State().Components[query.Item].Version;
        reply.Status = 0;
        reply.Version = version.Version;
        reply.Build = version.Build;
    }
    // An injected status overrides the status in both cases.
    if (const auto injected = m_services.InjectedStatus())
    {
        reply.Status = static_cast<std::uint8_t>(*injected);
    }
    SendReply(*this, reply);
}

void CCtrlServer::OnReqReboot(const CReqReboot& request)
{
    // Only the low seven bits of the mode are passed on.
    m_services.RequestReboot(request.Mode & 0x7F);
}

} // namespace Frelk::Emulator
