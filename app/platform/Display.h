// Whether the window can be shown: the toolkit cannot even report that it found no display, as
// it would try to do so in a window. Main thread.
#pragma once

bool HasDisplay();
