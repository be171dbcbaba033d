// Product identification from the start of a target header: the first matching row of the table
// wins, compared without regard to case over the row's character count.
#include <gtest/gtest.h>

#include <cstring>

#include "app/firmware.h"

namespace {

TEST(ProductTable, IdentifiesTheFirstMatchingRow)
{
    struct Case {
        const char* headerStart;
        const char* displayName;  // null: no row ("ODM-Product")
        enum ProductFamily family;
    };
    const Case cases[] = {
        {"tlq4400", "Teloq-4400", ProductFamily::adapter},
        {"TLQ4400", "Teloq-4400", ProductFamily::adapter},
        {"tlq4400abc", "Teloq-4400", ProductFamily::adapter},  // only the first 7 characters count
        {"tlq2200", "Teloq-2200/2250", ProductFamily::adapter},
        {"Tlq2210", "Teloq-2210", ProductFamily::adapter},
        {"LORVEX5", "Teloq-550/Teloq-530", ProductFamily::phone},  // row 4, tested before row 7
        {"lorvex5", "Teloq-550/Teloq-530", ProductFamily::phone},
        {"lOrV300", "Teloq-300", ProductFamily::phone},
        {"plorvem", "Teloq-560/Teloq-540", ProductFamily::phone},
        {"lorvexQ", "Teloq-510", ProductFamily::phone},  // row 7's six letters, not row 4's seventh
        {"LORVEX", "Teloq-510", ProductFamily::phone},   // the seventh header byte is NUL
        {"tlq3300", "Teloq-3300", ProductFamily::adapter},
        {"tlq440", nullptr, ProductFamily::adapter},  // one character short of row 1
        {"tlq4401", nullptr, ProductFamily::adapter},
        {"xtlq4400", nullptr, ProductFamily::adapter},
        {"lorve", nullptr, ProductFamily::adapter},
        {"", nullptr, ProductFamily::adapter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerStart);
        unsigned char header[ImageHeaderSize] = {};
        std::memcpy(header, c.headerStart, std::strlen(c.headerStart));
        const ProductEntry* found = IdentifyProduct(header);
        if (c.displayName == nullptr) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->displayName, c.displayName);
        EXPECT_EQ(found->family, c.family);
    }
}

}  // namespace
