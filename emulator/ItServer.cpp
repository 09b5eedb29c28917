/*
 * IT requests have their payload size checked before the frame reaches the base dispatcher. Each
 * handler then works on the instrument's flash through IInstrumentServices and acknowledges with a
 * status. A status injected by the fault plan takes precedence over the real operation. Only list
 * 0, area 0 is writable, and only when that list has an area. A refused data or end request also
 * aborts the flash transfer in progress.
 */
#include "emulator/ItServer.h"

#include "emulator/InstrumentPort.h"

#include <algorithm>

namespace Frelk::Emulator
{

using namespace Torva::Protocol::IT;

CItServer::CItServer(Torva::Port::CPortBase& port, IInstrumentServices& services)
    : CITBase(&port, services.Config().ItVersion), m_services(services)
{
}

void CItServer::Dispatch(Torva::CBitStreamI& frame, const Torva::Port::CMsgHeader& header)
{
    // Only headers up to HighestVersion are size-checked. A mismatched request is acknowledged
    // with ItStatusMalformedFrame and never reaches its handler.
    if (header.Version <= HighestVersion && !PayloadFits(frame, header))
    {
        RefuseRequest(header.MsgId, ItStatusMalformedFrame);
        return;
    }
    CITBase::Dispatch(frame, header);
}

// Fixed payload sizes of the requests the instrument serves; a data request carries 4 + Length.
bool CItServer::PayloadFits(const Torva::CBitStreamI& frame, const Torva::Port::CMsgHeader& header) const
{
    switch (header.MsgId)
    {
    case CReqXfrBegin::Id:
        return header.PayloadSize == 12;
    case CReqXfrEnd::Id:
        return header.PayloadSize == 2;
    case CReqErase::Id:
        return header.PayloadSize == 8;
    case CReqXfrData::Id:
        // Peeks the 32-bit Length field without consuming it, so a payload of 20 needs a Length of
        // 16. Testing >= 4 first keeps PayloadSize - 4 from wrapping.
        return header.PayloadSize >= 4 && frame.PeekBits(frame.GetPos(), 32) == header.PayloadSize - 4;
    default:
        return true;
    }
}

void CItServer::RefuseRequest(std::uint32_t msgId, std::uint32_t status)
{
    switch (msgId)
    {
    case CReqXfrBegin::Id:
        return Acknowledge<CAckXfrBegin>(status);
    case CReqXfrData::Id:
        // Refusing data or end abandons the transfer under way, so later data is not appended to
        // it.
        m_services.State().Flash.AbortTransfer();
        return Acknowledge<CAckXfrData>(status);
    case CReqXfrEnd::Id:
        m_services.State().Flash.AbortTransfer();
        return Acknowledge<CAckXfrEnd>(status);
    case CReqErase::Id:
        return Acknowledge<CAckErase>(status);
    default:
        // Messages without an acknowledgement type get no reply at all.
        return;
    }
}

template <class TAck> void CItServer::Acknowledge(std::uint32_t status)
{
    TAck ack(this);
    ack.Status = status;
    SendReply(*this, ack);
}

// The first area of the first list is the flash; it is the only area the instrument writes.
bool CItServer::SelectsFlash(std::uint16_t list, std::uint16_t area) const
{
    // An empty list 0 leaves no flash to select, matching the flash of no sectors that
    // CInstrumentState builds in that case.
    return list == 0 && area == 0 && !m_services.Config().MemoryLists[0].empty();
}

void CItServer::OnQryInfo(const CQryInfo&)
{
    CRpyInfo reply(this);
    for (std::size_t list = 0; list < CRpyInfo::ListCount; ++list)
    {
        const std::vector<CMemoryArea>& areas = m_services.Config().MemoryLists[list];
        // Areas beyond CMemoryList::MaxAreas are left out of the reply.
        const std::size_t count = std::min<std::size_t>(areas.size(), CMemoryList::MaxAreas);
        reply.Lists[list].Count = static_cast<std::uint16_t>(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            Torva::Protocol::IT::CMemoryArea& wire = reply.Lists[list].Areas[i];
            wire.StartAddress = areas[i].StartAddress;
            wire.SectorCount = areas[i].SectorCount;
            wire.SectorSize = areas[i].SectorSize;
        }
    }
    SendReply(*this, reply);
}

void CItServer::OnReqErase(const CReqErase& request)
{
    const auto& plannedFailure = m_services.Config().Faults.FailEraseOfSector;
    std::uint32_t status = m_services.InjectedStatus().value_or(ItStatusOk);
    // A planned erase failure applies only when nothing was injected and the plan names this exact
    // sector. It yields status 1 without touching the flash.
    if (status == ItStatusOk && plannedFailure == request.Sector)
    {
        status = 1;
    }
    if (status == ItStatusOk)
    {
        // The flash's own Erase status becomes the acknowledgement. Any other list or area gets
        // ItStatusNoSuchArea.
        status = SelectsFlash(request.List, request.Area) ? m_services.State().Flash.Erase(request.Sector)
                                                          : ItStatusNoSuchArea;
    }
    Acknowledge<CAckErase>(status);
}

void CItServer::OnReqXfrBegin(const CReqXfrBegin& request)
{
    std::uint32_t status = m_services.InjectedStatus().value_or(ItStatusOk);
    if (status == ItStatusOk)
    {
        status = SelectsFlash(request.List, request.Area)
                     ? m_services.State().Flash.BeginTransfer(request.Address, request.Length)
                     : ItStatusNoSuchArea;
    }
    Acknowledge<CAckXfrBegin>(status);
}

void CItServer::OnReqXfrData(const CReqXfrData& request)
{
    if (const auto injected = m_services.InjectedStatus())
    {
        // An injected status goes through RefuseRequest, so it also aborts the transfer. Begin and
        // erase only put the status in their acknowledgement.
        return RefuseRequest(CReqXfrData::Id, *injected);
    }
    Acknowledge<CAckXfrData>(m_services.State().Flash.Write({request.Data, request.Length}));
}

void CItServer::OnReqXfrEnd(const CReqXfrEnd& request)
{
    if (const auto injected = m_services.InjectedStatus())
    {
        return RefuseRequest(CReqXfrEnd::Id, *injected);
    }
    // EndTransfer checks the request's checksum, and its result is sent back as the status.
    Acknowledge<CAckXfrEnd>(m_services.State().Flash.EndTransfer(request.Checksum));
}

} // namespace Frelk::Emulator
