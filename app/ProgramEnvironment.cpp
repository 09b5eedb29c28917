#include "app/ProgramEnvironment.h"

#include "app/EmulatedFaults.h"
#include "app/platform/SystemUsbPlatform.h"
#include "engine/ImageValidation.h"
#include "external/log/DiagnosticLog.h"

namespace
{

// What the log's reader needs to know first: which front-end, and real instruments or an
// emulated one (with its profile and faults).
std::string RunModeText(const CProgramOptions& options, const std::string& profile)
{
    std::string text = "Run: ";
    switch (options.FrontEnd)
    {
    case EFrontEnd::Window:
        text += "the window";
        break;
    case EFrontEnd::Console:
        text += options.AssumeYes ? "the console (--yes)" : "the console";
        break;
    case EFrontEnd::List:
        text += "the listing (--list, waiting " + std::to_string(options.ListWait.count()) + " ms)";
        break;
    }
    if (!options.EmulationProfile)
    {
        return text + ", real instruments over USB";
    }
    text += ", an emulated instrument (profile " + profile + ")";
    for (std::size_t i = 0; i < options.EmulatedFaults.size(); ++i)
    {
        text += (i == 0 ? ", faults: " : ", ") + options.EmulatedFaults[i];
    }
    return text;
}

} // namespace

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
        const auto profile = Frelk::Emulator::CTimingProfile::FromName(*options.EmulationProfile);
        Frelk::Log::ProgramLog().Write(
            RunModeText(options, profile ? *options.EmulationProfile : "realistic"));
        m_emulation = std::make_unique<CEmulation>(
            profile.value_or(Frelk::Emulator::CTimingProfile::Realistic()),
            EmulatedFaultPlan(options.EmulatedFaults),
            CEmulation::StartingOs(options.EmulatedOs, ReadCarriedOs(carriedImage)));
        m_emulation->SetPipeFault(EmulatedPipeFault(options.EmulatedFaults));
        m_setup.WorkingObjects.PlatformMaker = m_emulation->Maker();
        return;
    }
    Frelk::Log::ProgramLog().Write(RunModeText(options, {}));
    m_setup.WorkingObjects.PlatformMaker = SystemUsbPlatformMaker();
    m_setup.DriverCheck.emplace();
    m_setup.DriverCheck->PostToGuiThread = ToolkitPoster();
}
