// The instrument's name in window texts and messages.
#pragma once

inline constexpr const char* ProductName = "Frelk Solen 3";
