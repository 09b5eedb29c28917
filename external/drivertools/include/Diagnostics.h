// Diagnostic lines of the driver check. They are for whoever watches the program's output, never
// for the window.
#pragma once

#include <string_view>

namespace DriverTools
{

class IDiagnostics
{
public:
    virtual void Write(std::string_view line) = 0;

    virtual ~IDiagnostics() = default;
};

// Formats with printf rules into a 1024-byte buffer, cutting longer text, and writes it.
void Diagnose(IDiagnostics& diagnostics, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The program's diagnostic log, never the user's screen.
class CLogDiagnostics final : public IDiagnostics
{
public:
    void Write(std::string_view line) override;
};

} // namespace DriverTools
