// main of test programs that need the toolkit's event queue but no display: a console
// application object; events posted from worker threads are handled on this thread.
#include "tests/support-gui/GuiTestSupport.h"

namespace
{

wxAppConsole* CreateApp()
{
    return new wxAppConsole;
}

} // namespace

int main(int argc, char** argv)
{
    return FrelkTest::RunWxTests(argc, argv, CreateApp);
}
