// Text form of an OS version: version in hundredths, build shown only for odd versions.
#pragma once

#include <string>

// FormatOsVersion(100, 534) is "v1.00"; FormatOsVersion(301, 12) is "v3.01, build 12".
std::string FormatOsVersion(int version, int build);
