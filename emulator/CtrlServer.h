// The Ctrl protocol as the instrument speaks it: versions, offered protocols and reboots.
#pragma once

#include "emulator/InstrumentServices.h"
#include "message-core/ctrl/CtrlBase.h"

namespace Frelk::Emulator
{

class CCtrlServer final : public Torva::Protocol::Ctrl::CCtrlBase
{
public:
    CCtrlServer(Torva::Port::CPortBase& port, IInstrumentServices& services)
        : CCtrlBase(&port), m_services(services)
    {
    }

    void OnQryVersion(const Torva::Protocol::Ctrl::CQryVersion&) override;
    void OnQryProtocol(const Torva::Protocol::Ctrl::CQryProtocol&) override;
    void OnQryVersionSpec(const Torva::Protocol::Ctrl::CQryVersionSpec& query) override;
    // Not answered: the instrument leaves the bus instead.
    void OnReqReboot(const Torva::Protocol::Ctrl::CReqReboot& request) override;

private:
    IInstrumentServices& m_services;
};

} // namespace Frelk::Emulator
