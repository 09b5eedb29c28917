// How the image-transfer engine reports to the engine that created it. GUI thread only.
#pragma once

#include <cstdint>

class IITFinish
{
public:
    // The image transfer has ended, successfully or not; called once per run.
    virtual void ITProtocolFinished(bool success) = 0;
    // A code section was started in the instrument's RAM at this address. The whole-image
    // transfer never calls it.
    virtual void CodeSectionStarted(std::uint32_t address) = 0;
    // Facts about the target. The whole-image transfer never asks for them.
    virtual void GetTargetInfo(int* productId, std::uint16_t* bootVersion, std::uint16_t* bootBuild) = 0;

    virtual ~IITFinish() = default;
};
