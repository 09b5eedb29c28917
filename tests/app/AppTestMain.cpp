// main of the main window's tests: the window runs under the in-house application base, which
// installs the image and layout handlers that the window needs.
#include "external/orvel/Application.h"
#include "tests/support-gui/GuiTestSupport.h"

namespace
{

wxAppConsole* CreateApp()
{
    return new Orvel::CApplication("frelk-app-test");
}

} // namespace

int main(int argc, char** argv)
{
    return FrelkTest::RunWxTests(argc, argv, CreateApp);
}
