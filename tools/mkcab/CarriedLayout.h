// The firmware container that the program carries: two images of the instrument's OS layout with
// pseudo-random section contents from a fixed seed. The program never interprets the contents;
// the shape (entries, sections, sizes, addresses, version and build) is what matters.
#pragma once

#include "tools/mkcab/ContainerBuilder.h"

#include <vector>

std::vector<CImageInput> CarriedImages();
CBuildResult BuildCarriedContainer();
