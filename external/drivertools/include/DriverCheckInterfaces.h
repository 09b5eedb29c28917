// What the driver check needs from the program around it: the user's answer, the installer and
// the window's working objects. All called on the GUI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace DriverTools
{

class IInstallPrompt
{
public:
    // Shows message as a Yes/No question; true when the user answered Yes.
    virtual bool AskToInstall(std::string_view message) = 0;
    // Tells the user that the installation failed and what to do instead; text begins "ERROR: ".
    virtual void ReportInstallFailure(std::string_view text) = 0;

    virtual ~IInstallPrompt() = default;
};

class IInstallerRunner
{
public:
    // The outcome: nothing when the installer installed the package, otherwise the text for the user.
    using Done = std::function<void(std::optional<std::string> failure)>;
    // Hands a task from any thread to the GUI thread.
    using PostFunction = std::function<void(std::function<void()> task)>;

    // Runs the carried installer of the given package version. done runs on the GUI thread once it
    // has ended or could not be started (it may run before this returns, where the runner waits
    // itself), and never after the runner is destroyed.
    virtual void RunDriverInstaller(std::string_view version, Done done) = 0;

    virtual ~IInstallerRunner() = default;
};

// The long-lived objects that hold the instrument: they must be gone while a driver is installed.
class IWorkingObjects
{
public:
    virtual void CloseInstrumentIfOpen() = 0;
    // Deletes the update engine, the USB port and the USB device factory, in that order.
    virtual void DestroyWorkingObjects() = 0;
    // Creates them again: the program looks for the instrument anew and re-validates its image.
    virtual void CreateWorkingObjects() = 0;

    virtual ~IWorkingObjects() = default;
};

} // namespace DriverTools
