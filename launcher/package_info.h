// --info on both platforms: a package's product, each image's version, size and SHA-256, and its
// signature's key with what this tool's trusted keys make of it.
#pragma once

#include <cstddef>
#include <string>

#include "app/image_facts.h"

using ImageDescriber = ImageFacts (*)(const unsigned char* bytes, std::size_t size);

// Prints what the package carries on standard output, named packagePath (shown through the display
// rule): all of it from ThisPackage(), the one reading a run serves from, a refused package's images
// included. 0, or 1 with the reason on standard error (as "program: ...") for a damaged package or
// one without a target image. Opens no socket.
int PrintPackageInfo(const char* program, ImageDescriber describe, const std::string& packagePath);
