#include "tests/support-gui/platform/ToolkitSetup.h"

namespace FrelkTest
{

// The Windows toolkit reads nothing from the environment.
void PrepareToolkitEnvironment() {}

} // namespace FrelkTest
