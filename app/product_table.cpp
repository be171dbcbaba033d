// The product table and the identification of a firmware image's header; shared with the packager.
#include "app/firmware.h"

// Tested in this order: row 4's tag begins with row 7's six letters, so row 4 must come first.
const ProductEntry ProductTable[8] = {
    {"tlq4400", 7, "Teloq-4400", ProductFamily::adapter}, {"tlq2200", 7, "Teloq-2200/2250", ProductFamily::adapter},
    {"tlq2210", 7, "Teloq-2210", ProductFamily::adapter}, {"lOrVeX5", 7, "Teloq-550/Teloq-530", ProductFamily::phone},
    {"lOrV300", 7, "Teloq-300", ProductFamily::phone},    {"PlOrVeM", 7, "Teloq-560/Teloq-540", ProductFamily::phone},
    {"lorvex", 6, "Teloq-510", ProductFamily::phone},     {"tlq3300", 7, "Teloq-3300", ProductFamily::adapter},
};

const ProductEntry* IdentifyProduct(const unsigned char* header)
{
    for (const ProductEntry& row : ProductTable) {
        if (strnicmp(reinterpret_cast<const char*>(header), row.tag, static_cast<std::size_t>(row.compareLength)) ==
            0) {
            return &row;
        }
    }
    return nullptr;
}
