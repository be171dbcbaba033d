/*
 * Checks how a product name is sorted into a device family, and what a package plan would do to a
 * device of a given name and version. The verdict depends on the family first, then on the version
 * text being equal to the target, and last on whether the plan needs its transition image. Values
 * supplies the device side of each verdict case.
 */
#include "inventory/verdict.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct DeviceInfo Values(const char* product, const char* version)
{
    // Zeroing the struct first matters: strncpy adds no NUL when the text fills the count, so the
    // last byte of each field, which is left out of the copy, ends the string. Longer text is cut.
    struct DeviceInfo values {};
    std::strncpy(values.productName, product, sizeof values.productName - 1);
    std::strncpy(values.softwareVersion, version, sizeof values.softwareVersion - 1);
    return values;
}

TEST(ScanVerdict, DeviceFamilyFromTheProductTablesNames)
{
    struct Case {
        const char* name;
        enum ProductFamily family;
    };
    // Names that share a table row match singly as well as joined by the slash. A mere beginning
    // of a name does not: "Teloq-51" is not taken for the 510 and falls to adapter, as the empty
    // name does.
    const Case cases[] = {
        {"Teloq-4400", ProductFamily::adapter}, {"Teloq-2250", ProductFamily::adapter},  // one of "Teloq-2200/2250"
        {"Teloq-530", ProductFamily::phone},                                             // one of "Teloq-550/Teloq-530"
        {"Teloq-550", ProductFamily::phone},    {"teloq-510", ProductFamily::phone},     // any letter case
        {"Teloq-300", ProductFamily::phone},    {"Teloq-560/Teloq-540", ProductFamily::phone},
        {"Teloq-51", ProductFamily::adapter},  // no row: as an image no row identifies
        {"", ProductFamily::adapter},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceFamily(c.name), c.family) << c.name;
    }
}

TEST(ScanVerdict, WhatThePackageWouldDo)
{
    PackagePlan adapter;
    adapter.usable = true;
    adapter.family = ProductFamily::adapter;
    adapter.targetVersion = "4.1.15";
    // Copied only after the adapter plan is filled in, so that just the differences need setting.
    PackagePlan twoStage = adapter;
    twoStage.twoStage = true;
    twoStage.transitionVersion = "3.1.4";
    // Copied from the one-stage plan, so phones go straight to their target.
    PackagePlan phone = adapter;
    phone.family = ProductFamily::phone;
    phone.targetVersion = "2.3.1";

    struct Case {
        const PackagePlan* plan;
        const char* product;
        const char* version;
        const char* verdict;
    };
    // With the two-stage plan, 3.0.9 goes through 3.1.4, while 3.1.4 itself goes straight to the
    // target. In 3.1.08 the last part counts as 0, which puts it before 3.1.4. The last row has
    // the phone plan's target version, yet its unknown name is not a phone, so the family decides.
    const Case cases[] = {
        {&adapter, "Teloq-4400", "4.1.10", "upgrade to 4.1.15"},
        {&adapter, "Teloq-4400", "4.1.15", "already current"},
        {&adapter, "Teloq-4400", "4.1.16", "upgrade to 4.1.15"},  // only equality is current
        {&adapter, "Teloq-4400", "4.1.15 ", "upgrade to 4.1.15"},
        {&adapter, "Teloq-4400", "3.0.1", "upgrade to 4.1.15"},  // no transition image to go via
        {&adapter, "Teloq-510", "4.1.15", "other product"},      // the family first
        {&twoStage, "Teloq-4400", "3.0.9", "two stages via 3.1.4"},
        {&twoStage, "Teloq-4400", "3.1.4", "upgrade to 4.1.15"},
        {&twoStage, "Teloq-4400", "4.0.2(NT)", "two stages via 3.1.4"},  // "(NT" always needs it
        {&twoStage, "Teloq-4400", "3.1.08", "two stages via 3.1.4"},     // the tool's reading: 30100
        {&twoStage, "Teloq-4400", "4.1.15", "already current"},
        {&phone, "Teloq-550", "2.3.0", "upgrade to 2.3.1"},
        {&phone, "Teloq-4400", "2.3.0", "other product"},
        {&phone, "ODM box", "2.3.1", "other product"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackageVerdict(*c.plan, Values(c.product, c.version)), c.verdict) << c.product << " " << c.version;
    }
}

}  // namespace
