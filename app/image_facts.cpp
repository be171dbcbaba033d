// What --info shows of an image, from the product table and the header's version text.
#include "app/image_facts.h"

#include <cstring>

#include "app/firmware.h"

ImageFacts DescribeImage(const unsigned char* bytes, std::size_t size)
{
    ImageHeader header{};
    std::memcpy(header.bytes, bytes, size < sizeof header.bytes ? size : sizeof header.bytes);
    const ProductEntry* product = IdentifyProduct(header.bytes);
    const char* version = reinterpret_cast<const char*>(header.bytes + ImageVersionOffset);
    ImageFacts facts;
    facts.displayName = product != nullptr ? product->displayName : "ODM-Product";
    facts.family = product != nullptr && product->family == ProductFamily::phone ? "phone" : "adapter";
    facts.version.assign(version, strnlen(version, ImageHeaderSize - ImageVersionOffset));
    return facts;
}
