/*
 * Exposes the container bytes placed by the generated assembly file as one span, sized by its
 * companion size symbol.
 */
#include "resources/CarriedImage.h"

// Defined in the generated CarriedContainer.S.
extern "C" const std::uint8_t frelk_carried_container_begin[];
extern "C" const std::uint64_t frelk_carried_container_size;

std::span<const std::uint8_t> CarriedContainer()
{
    return {frelk_carried_container_begin, static_cast<std::size_t>(frelk_carried_container_size)};
}
