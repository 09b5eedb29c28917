// What the instrument's protocol servers see of the instrument: its configuration, its mutable
// state and the few actions they may start. Every call happens under the instrument's lock,
// while one received frame is being handled.
#pragma once

#include "emulator/FlashArea.h"
#include "emulator/InstrumentConfig.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Frelk::Emulator
{

struct CInstrumentState
{
    explicit CInstrumentState(const CInstrumentConfig& config);

    std::uint8_t Mode;
    std::array<CComponentInfo, ComponentCount> Components; // the OS entry is the running OS
    CFlashArea Flash;
    std::vector<std::string> DisplayTexts;
    std::vector<std::uint8_t> ProgressValues;
};

class IInstrumentServices
{
public:
    virtual const CInstrumentConfig& Config() const = 0;
    virtual CInstrumentState& State() = 0;
    // The status that a fault plan puts into the reply to the frame being handled.
    virtual std::optional<std::uint32_t> InjectedStatus() const = 0;
    // Leaves the bus soon and comes back running the given mode.
    virtual void RequestReboot(std::uint8_t mode) = 0;

protected:
    ~IInstrumentServices() = default;
};

} // namespace Frelk::Emulator
