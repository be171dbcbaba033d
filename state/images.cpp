// The firmware image values and the reading of the stage.
#include "state/images.h"

// Keeps both firmware images and picks the served one, and its caption word, by loading
// stageIsTarget anew on each call.
FirmwareImage TargetImage{};
FirmwareImage TransitionImage{};
char ProductDisplayName[32] = "";
enum ProductFamily ProductFamily = ProductFamily::adapter;
std::atomic<int> stageIsTarget{1};

bool ServingTarget()
{
    return stageIsTarget.load() != 0;
}

const FirmwareImage& ServedImage()
{
    return ServingTarget() ? TargetImage : TransitionImage;
}

const char* StageWord()
{
    return ServingTarget() ? "Target" : "Transition";
}

const char* ImageVersion(const FirmwareImage& image)
{
    // Points into the caller's image, not a copy, so the text lasts only as long as that image.
    return reinterpret_cast<const char*>(image.header.bytes + ImageVersionOffset);
}
