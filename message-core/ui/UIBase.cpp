/*
 * Routes each received UI frame of version 1 to its callback, mapping ids 0 to 7 one to one onto
 * the eight messages.
 */
#include "message-core/ui/UIBase.h"

namespace Torva::Protocol::UI
{

void CUIBase::Dispatch(CBitStreamI& frame, const Port::CMsgHeader& header)
{
    // An exact match is required, so frames of version 0 or 2 are dropped, unlike the IT
    // protocol's range check.
    if (header.Version != ProtocolVersion)
    {
        return;
    }
    switch (header.MsgId)
    {
    case CReqBegin::Id:
        return Deliver(frame, &CUIBase::OnReqBegin);
    case CAckBegin::Id:
        return Deliver(frame, &CUIBase::OnAckBegin);
    case CReqEnd::Id:
        return Deliver(frame, &CUIBase::OnReqEnd);
    case CAckEnd::Id:
        return Deliver(frame, &CUIBase::OnAckEnd);
    case CQryInfo::Id:
        return Deliver(frame, &CUIBase::OnQryInfo);
    case CRpyInfo::Id:
        return Deliver(frame, &CUIBase::OnRpyInfo);
    case CReqText::Id:
        return Deliver(frame, &CUIBase::OnReqText);
    case CReqProgress::Id:
        return Deliver(frame, &CUIBase::OnReqProgress);
    default:
        return;
    }
}

} // namespace Torva::Protocol::UI
