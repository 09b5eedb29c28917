// The UI protocol as the instrument speaks it in update mode: it describes its display, lets the
// tool claim and release it, and shows the texts and progress values it receives.
#pragma once

#include "emulator/InstrumentServices.h"
#include "message-core/ui/UIBase.h"

namespace Frelk::Emulator
{

class CUiServer final : public Torva::Protocol::UI::CUIBase
{
public:
    CUiServer(Torva::Port::CPortBase& port, IInstrumentServices& services)
        : CUIBase(&port), m_services(services)
    {
    }

    void OnQryInfo(const Torva::Protocol::UI::CQryInfo&) override;
    void OnReqBegin(const Torva::Protocol::UI::CReqBegin&) override;
    void OnReqEnd(const Torva::Protocol::UI::CReqEnd&) override;
    // Shown, not answered.
    void OnReqText(const Torva::Protocol::UI::CReqText& request) override;
    void OnReqProgress(const Torva::Protocol::UI::CReqProgress& request) override;

private:
    template <class TAck> void Acknowledge();
    std::uint32_t ReplyStatus() const { return m_services.InjectedStatus().value_or(0); }

    IInstrumentServices& m_services;
};

} // namespace Frelk::Emulator
