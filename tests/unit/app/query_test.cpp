// Tests of the stage decision: whether a two-stage package must send its transition image first.
#include "app/query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/firmware.h"
#include "tests/support/case_name.h"
#include "web/device_page.h"

namespace {

struct StageCase {
    const char* name;
    const char* deviceVersion;
    const char* transitionVersion;
    int stageIsTargetAfter;  // 0: two stages, 1: the target image goes directly
};

class StageDecisionTest : public testing::TestWithParam<StageCase> {};

TEST_P(StageDecisionTest, Decides)
{
    const StageCase& c = GetParam();
    std::memset(&TransitionImage, 0, sizeof TransitionImage);
    std::strcpy(reinterpret_cast<char*>(TransitionImage.header.bytes + ImageVersionOffset), c.transitionVersion);
    std::memset(&DeviceInfo, 0, sizeof DeviceInfo);
    std::strcpy(DeviceInfo.softwareVersion, c.deviceVersion);
    stageIsTarget = 0;
    DecideStages();
    EXPECT_EQ(stageIsTarget.load(), c.stageIsTargetAfter);
}

INSTANTIATE_TEST_SUITE_P(Versions, StageDecisionTest,
                         testing::Values(StageCase{"OlderDevice", "2.0.9", "3.1.4", 0},
                                         StageCase{"MarkedDeviceWithEqualNumber", "3.1.4(NT)", "3.1.4", 0},
                                         StageCase{"MarkAnywhereInTheText", "4.2.0 (NT-build)", "3.1.4", 0},
                                         StageCase{"EqualVersion", "3.1.4", "3.1.4", 1},
                                         StageCase{"NewerDevice", "4.1.15", "3.1.4", 1},
                                         StageCase{"NoVersionOnThePage", "", "3.1.4", 0},
                                         // Compared as numbers, not as texts: 3.1.10 is newer than 3.1.9.
                                         StageCase{"NumericComparison", "3.1.10", "3.1.9", 1},
                                         StageCase{"OtherMarkIsNoReason", "3.1.4(GW)", "3.1.4", 1}),
                         [](const testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

}  // namespace
