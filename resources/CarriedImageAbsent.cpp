/*
 * Linked when no container is carried, so CarriedContainer yields an empty span.
 */
#include "resources/CarriedImage.h"

std::span<const std::uint8_t> CarriedContainer()
{
    return {};
}
