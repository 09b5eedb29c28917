/*
 * Answers the info query and the begin and end requests with replies carrying the injected status,
 * or 0 when none is injected. Received texts and progress values are appended to the instrument
 * state without any reply.
 */
#include "emulator/UiServer.h"

#include "emulator/InstrumentPort.h"

#include <algorithm>

namespace Frelk::Emulator
{

using namespace Torva::Protocol::UI;

void CUiServer::OnQryInfo(const CQryInfo&)
{
    const std::vector<CDisplayEntry>& entries = m_services.Config().DisplayEntries;
    CRpyInfo reply(this);
    reply.Status = ReplyStatus();
    // At most CRpyInfo::MaxEntries display entries are reported, and the rest of the configured
    // list is left out without notice.
    reply.Count = static_cast<std::uint32_t>(std::min<std::size_t>(entries.size(), CRpyInfo::MaxEntries));
    for (std::size_t i = 0; i < reply.Count; ++i)
    {
        reply.Entries[i] = {entries[i].Value0, entries[i].Value1, entries[i].Value2};
    }
    SendReply(*this, reply);
}

template <class TAck> void CUiServer::Acknowledge()
{
    TAck ack(this);
    // Every acknowledgement and the info reply take the same injected status, so one injection
    // changes all of them.
    ack.Status = ReplyStatus();
    SendReply(*this, ack);
}

void CUiServer::OnReqBegin(const CReqBegin&)
{
    Acknowledge<CAckBegin>();
}

void CUiServer::OnReqEnd(const CReqEnd&)
{
    Acknowledge<CAckEnd>();
}

void CUiServer::OnReqText(const CReqText& request)
{
    m_services.State().DisplayTexts.emplace_back(request.GetText());
}

void CUiServer::OnReqProgress(const CReqProgress& request)
{
    m_services.State().ProgressValues.push_back(request.Value);
}

} // namespace Frelk::Emulator
