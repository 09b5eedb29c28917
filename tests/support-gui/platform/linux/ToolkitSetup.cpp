#include "tests/support-gui/platform/ToolkitSetup.h"

#include <cstdlib>

namespace FrelkTest
{

// The tests do not exercise accessibility; without the bridge GTK opens no session-bus
// connection for it.
void PrepareToolkitEnvironment()
{
    setenv("NO_AT_BRIDGE", "1", 1);
}

} // namespace FrelkTest
