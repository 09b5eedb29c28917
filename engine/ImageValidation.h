// The checks that the update engine runs on the carried container, with the texts it reports.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Where the container checks report. The update engine forwards both calls to its IProgress; every
// failure is reported with SetStatus first and ShowMessage second.
class IValidationSink
{
public:
    virtual ~IValidationSink() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
};

struct COsImageId
{
    std::uint16_t Version = 0;
    std::uint16_t Build = 0;
};

// Start-up check: the entry table, then the OS image in entry 0. Returns the image's version and
// build, or nothing after reporting why the container was refused.
std::optional<COsImageId> ValidateCarriedImage(std::span<const std::uint8_t> container,
                                               IValidationSink& sink);

// The same check, silent: the image's version and build, or nothing.
std::optional<COsImageId> ReadCarriedOs(std::span<const std::uint8_t> container);

// Check before every update: the entry table only.
bool CheckContainerHeader(std::span<const std::uint8_t> container, IValidationSink& sink);
