// Resource lookup: dialogs and icons from the installed script, firmware from the package (this
// test binary carries none).
#include <gtest/gtest.h>

#include "platform/resources.h"

namespace {

const DialogItemTemplate items[] = {{1, "BUTTON", "OK", 0x50010001u, 10, 20, 50, 14}};
const DialogTemplate dialogs[] = {
    {101, 1033, 0x80C80880u, 0, 0, 0, 200, 100, "First", 8, "MS Sans Serif", items, 1},
    {139, 1033, 0x80C80880u, 0, 0, 0, 180, 90, "Second", 8, "MS Sans Serif", items, 1},
};
const IconTemplate icons[] = {{106, 1, 1033, 32, 32, 4, nullptr, nullptr, nullptr}};
const ResourceScript script = {dialogs, 2, icons, 1};

class Resources : public ::testing::Test {
protected:
    void SetUp() override { SetResourceScript(&script); }
    void TearDown() override { SetResourceScript(nullptr); }
};

TEST_F(Resources, DialogsAndIconsByIdOrNumberName)
{
    struct Case {
        LPCSTR name;
        LPCSTR type;
        const void* expected;
    };
    const Case cases[] = {
        {MAKEINTRESOURCEA(101), RT_DIALOG, &dialogs[0]},
        {"#139", RT_DIALOG, &dialogs[1]},
        {MAKEINTRESOURCEA(106), RT_GROUP_ICON, &icons[0]},
        {"#106", RT_GROUP_ICON, &icons[0]},
        {MAKEINTRESOURCEA(106), RT_DIALOG, nullptr},  // the id exists, but as another type
        {MAKEINTRESOURCEA(101), RT_GROUP_ICON, nullptr},
        {MAKEINTRESOURCEA(102), RT_DIALOG, nullptr},
        {"#", RT_DIALOG, nullptr},
        {"#10x", RT_DIALOG, nullptr},
        {"#99999999999", RT_DIALOG, nullptr},
        {"FIRST", RT_DIALOG, nullptr},
        {MAKEINTRESOURCEA(101), RT_ICON, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(IS_INTRESOURCE(c.name) ? std::to_string(reinterpret_cast<std::uintptr_t>(c.name)) : c.name);
        HRSRC found = FindResourceA(nullptr, c.name, c.type);
        if (c.expected == nullptr) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(LockResource(LoadResource(nullptr, found)), c.expected);
        EXPECT_EQ(SizeofResource(nullptr, found), c.type == RT_DIALOG ? sizeof(DialogTemplate) : sizeof(IconTemplate));
    }
    EXPECT_EQ(FindDialogTemplate(139), &dialogs[1]);
    EXPECT_EQ(FindDialogTemplate(106), nullptr);
    EXPECT_EQ(FindIconTemplate(106), &icons[0]);
    EXPECT_EQ(FindIconTemplate(286), nullptr);
}

TEST_F(Resources, HandlesStayValidWhenTheScriptIsReplaced)
{
    HRSRC before = FindResourceA(nullptr, MAKEINTRESOURCEA(101), RT_DIALOG);
    ASSERT_NE(before, nullptr);
    SetResourceScript(nullptr);
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(101), RT_DIALOG), nullptr);
    EXPECT_EQ(FindDialogTemplate(101), nullptr);
    EXPECT_EQ(LockResource(LoadResource(nullptr, before)), &dialogs[0]);
}

TEST_F(Resources, AnExecutableWithoutPackageHasNoFirmware)
{
    EXPECT_EQ(GetPackageInfo()->state, PACKAGE_NONE);
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(112), "TELOQ_FIRMWARE"), nullptr);
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
}

}  // namespace
