// What the toolkit of this operating system needs from the environment before it starts. Main
// thread, before any other thread exists.
#pragma once

namespace FrelkTest
{

void PrepareToolkitEnvironment();

} // namespace FrelkTest
