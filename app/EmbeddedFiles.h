// Files compiled into the program, so that nothing is read from disk at run time.
#pragma once

#include <cstdint>
#include <span>

std::span<const std::uint8_t> EmbeddedLayout(); // gui.xrc
std::span<const std::uint8_t> EmbeddedLogo();   // logo.png
std::span<const std::uint8_t> EmbeddedIcon();   // icon.png
