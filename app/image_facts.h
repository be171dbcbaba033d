// What --info shows of an image: the product and version as start-up reads them from its header.
#pragma once

#include <cstddef>
#include <string>

// What the system reads from an image's header.
struct ImageFacts {
    std::string displayName;  // "Teloq-4400", or "ODM-Product"
    std::string family;       // "adapter" or "phone"
    std::string version;      // the version text of the header
};

// An image shorter than its 128-byte header is read as if padded with zeros.
ImageFacts DescribeImage(const unsigned char* bytes, std::size_t size);
