/*
 * Routes each received IT frame to its virtual callback by message id, after checking the frame's
 * version. Requests carry even ids and each reply the next odd id, from the info query at 0 and 1
 * to identification at 20 and 21. Deliver is handed the member callback for the id, so a new
 * message needs both a case here and a callback in CITBase.
 */
#include "message-core/it/ITBase.h"

namespace Torva::Protocol::IT
{

void CITBase::Dispatch(CBitStreamI& frame, const Port::CMsgHeader& header)
{
    // Any version above 4 is dropped, e.g. a frame of version 5, while 0 to 4 all pass whatever
    // version this object was built with.
    if (header.Version > HighestVersion)
    {
        return;
    }
    switch (header.MsgId)
    {
    case CQryInfo::Id:
        return Deliver(frame, &CITBase::OnQryInfo);
    case CRpyInfo::Id:
        return Deliver(frame, &CITBase::OnRpyInfo);
    case CReqXfrBegin::Id:
        return Deliver(frame, &CITBase::OnReqXfrBegin);
    case CAckXfrBegin::Id:
        return Deliver(frame, &CITBase::OnAckXfrBegin);
    case CReqXfrData::Id:
        return Deliver(frame, &CITBase::OnReqXfrData);
    case CAckXfrData::Id:
        return Deliver(frame, &CITBase::OnAckXfrData);
    case CReqXfrEnd::Id:
        return Deliver(frame, &CITBase::OnReqXfrEnd);
    case CAckXfrEnd::Id:
        return Deliver(frame, &CITBase::OnAckXfrEnd);
    case CReqErase::Id:
        return Deliver(frame, &CITBase::OnReqErase);
    case CAckErase::Id:
        return Deliver(frame, &CITBase::OnAckErase);
    case CReqReset::Id:
        return Deliver(frame, &CITBase::OnReqReset);
    case CAckReset::Id:
        return Deliver(frame, &CITBase::OnAckReset);
    case CReqChecksum::Id:
        return Deliver(frame, &CITBase::OnReqChecksum);
    case CRpyChecksum::Id:
        return Deliver(frame, &CITBase::OnRpyChecksum);
    case CReqMemDump::Id:
        return Deliver(frame, &CITBase::OnReqMemDump);
    case CAckMemDump::Id:
        return Deliver(frame, &CITBase::OnAckMemDump);
    case CReqMemWrite::Id:
        return Deliver(frame, &CITBase::OnReqMemWrite);
    case CAckMemWrite::Id:
        return Deliver(frame, &CITBase::OnAckMemWrite);
    case CReqUpdRefChecksum::Id:
        return Deliver(frame, &CITBase::OnReqUpdRefChecksum);
    case CAckUpdRefChecksum::Id:
        return Deliver(frame, &CITBase::OnAckUpdRefChecksum);
    case CReqIdentify::Id:
        return Deliver(frame, &CITBase::OnReqIdentify);
    case CAckIdentify::Id:
        return Deliver(frame, &CITBase::OnAckIdentify);
    // Ids 22 and above, and any other id without a case, end here without a callback.
    default:
        return;
    }
}

} // namespace Torva::Protocol::IT
