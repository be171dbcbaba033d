// What --info shows of an image: the product and version as start-up reads them from its header.
#pragma once

#include <cstddef>

#include "platform/package_info.h"

// An image shorter than its 128-byte header is read as if padded with zeros.
ImageFacts DescribeImage(const unsigned char* bytes, std::size_t size);
