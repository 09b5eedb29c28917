// main of GUI test programs: a plain application object, the toolkit started on this thread.
#include "tests/support-gui/GuiTestSupport.h"

namespace
{

wxAppConsole* CreateApp()
{
    return new wxApp;
}

} // namespace

int main(int argc, char** argv)
{
    return FrelkTest::RunWxTests(argc, argv, CreateApp);
}
