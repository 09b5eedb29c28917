#include "app/ProgramEnvironment.h"

#include "app/EmulatedFaults.h"
#include "app/platform/SystemUsbPlatform.h"
#include "engine/ImageValidation.h"

CProgramEnvironment::CProgramEnvironment(const CProgramOptions& options,
                                         std::span<const std::uint8_t> carriedImage)
{
    m_setup.WorkingObjects.CarriedImage = carriedImage;
    m_setup.InstrumentWait = options.InstrumentWait;
    // Nobody watches a console run that answers yes by itself: an instrument that does not come
    // back from a reboot ends it instead of holding it forever.
    if (options.FrontEnd == EFrontEnd::Console && options.AssumeYes)
    {
        m_setup.WorkingObjects.RebootWaits.GiveUpAfter = UnattendedRebootLimit;
    }
    if (options.EmulationProfile)
    {
        m_emulation = std::make_unique<CEmulation>(
            Frelk::Emulator::CTimingProfile::FromName(*options.EmulationProfile)
                .value_or(Frelk::Emulator::CTimingProfile::Realistic()),
            EmulatedFaultPlan(options.EmulatedFaults),
            CEmulation::StartingOs(options.EmulatedOs, ReadCarriedOs(carriedImage)));
        m_emulation->SetPipeFault(EmulatedPipeFault(options.EmulatedFaults));
        m_setup.WorkingObjects.PlatformMaker = m_emulation->Maker();
        return;
    }
    m_setup.WorkingObjects.PlatformMaker = SystemUsbPlatformMaker();
    m_setup.DriverCheck.emplace();
    m_setup.DriverCheck->PostToGuiThread = ToolkitPoster();
}
