// The IT protocol as the instrument speaks it in update mode: memory description, sector erase
// and the begin / data / end transfer into flash, every request acknowledged. Requests whose
// fields do not exactly fill the payload, and frames the port refused, are acknowledged with a
// non-zero status instead of being dropped.
#pragma once

#include "emulator/InstrumentServices.h"
#include "emulator/ItStatus.h"
#include "message-core/it/ITBase.h"

namespace Frelk::Emulator
{

class CItServer final : public Torva::Protocol::IT::CITBase
{
public:
    CItServer(Torva::Port::CPortBase& port, IInstrumentServices& services);

    void Dispatch(Torva::CBitStreamI& frame, const Torva::Port::CMsgHeader& header) override;
    // Acknowledges a request that could not be read with a non-zero status; a request without an
    // acknowledgement is not answered.
    void RefuseRequest(std::uint32_t msgId, std::uint32_t status);

    void OnQryInfo(const Torva::Protocol::IT::CQryInfo&) override;
    void OnReqErase(const Torva::Protocol::IT::CReqErase& request) override;
    void OnReqXfrBegin(const Torva::Protocol::IT::CReqXfrBegin& request) override;
    void OnReqXfrData(const Torva::Protocol::IT::CReqXfrData& request) override;
    void OnReqXfrEnd(const Torva::Protocol::IT::CReqXfrEnd& request) override;

private:
    bool PayloadFits(const Torva::CBitStreamI& frame, const Torva::Port::CMsgHeader& header) const;
    bool SelectsFlash(std::uint16_t list, std::uint16_t area) const;
    template <class TAck> void Acknowledge(std::uint32_t status);

    IInstrumentServices& m_services;
};

} // namespace Frelk::Emulator
