/*
 * Routes a received Ctrl frame to the callback for its message id. Deliver reads the message on
 * the stack and calls the callback only if the read stayed within the frame.
 */
#include "message-core/ctrl/CtrlBase.h"

namespace Torva::Protocol::Ctrl
{

void CCtrlBase::Dispatch(CBitStreamI& frame, const Port::CMsgHeader& header)
{
    // The version must match exactly; a frame of any other version is dropped before its id is
    // looked at.
    if (header.Version != ProtocolVersion)
    {
        return;
    }
    switch (header.MsgId)
    {
    case CQryVersion::Id:
        return Deliver(frame, &CCtrlBase::OnQryVersion);
    case CRpyVersion::Id:
        return Deliver(frame, &CCtrlBase::OnRpyVersion);
    case CQryProtocol::Id:
        return Deliver(frame, &CCtrlBase::OnQryProtocol);
    case CRpyProtocol::Id:
        return Deliver(frame, &CCtrlBase::OnRpyProtocol);
    case CReqReboot::Id:
        return Deliver(frame, &CCtrlBase::OnReqReboot);
    case CReqBoot::Id:
        return Deliver(frame, &CCtrlBase::OnReqBoot);
    case CQryVersionSpec::Id:
        return Deliver(frame, &CCtrlBase::OnQryVersionSpec);
    case CRpyVersionSpec::Id:
        return Deliver(frame, &CCtrlBase::OnRpyVersionSpec);
    case CReqSetSerial::Id:
        return Deliver(frame, &CCtrlBase::OnReqSetSerial);
    case CAckSetSerial::Id:
        return Deliver(frame, &CCtrlBase::OnAckSetSerial);
    // Ids 10 and up have no message type and are dropped without reading the payload.
    default:
        return;
    }
}

} // namespace Torva::Protocol::Ctrl
