// The Uploading dialog's captions read back.
#include "tftp/captions.h"

#include <cstdio>
#include <cstring>

namespace {

// The caption's fixed start: the format up to its first conversion.
bool StartsLike(const std::string& caption, const char* format)
{
    return caption.compare(0, std::strcspn(format, "%"), format, std::strcspn(format, "%")) == 0;
}

}  // namespace

bool ReadUploadingCaption(const std::string& caption, long* bytes, long* total)
{
    // The counts are the last word but one: the device's address is typed digits and dots.
    std::size_t slash = caption.rfind('/');
    std::size_t space = slash == std::string::npos ? std::string::npos : caption.rfind(' ', slash);
    if (!StartsLike(caption, UploadingCaptionFormat) || space == std::string::npos) {
        return false;
    }
    return std::sscanf(caption.c_str() + space + 1, "%ld/%ld", bytes, total) == 2;
}

bool IsUpdatingCaption(const std::string& caption)
{
    return StartsLike(caption, UpdatingCaptionFormat);
}
