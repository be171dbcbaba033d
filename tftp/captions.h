// The captions of the Uploading dialog, written by the transfer and the settling wait, and what
// they show read back (the unattended mode follows a run by them).
#pragma once

#include <string>

// While the image goes out: "Uploading Target Firmware to Teloq@127.0.0.2 393216/753558 Bytes".
inline constexpr char UploadingCaptionFormat[] = "Uploading %s Firmware to Teloq@%s %d/%d Bytes";
// During the settling wait: "Updating Target Firmware to Teloq@127.0.0.2".
inline constexpr char UpdatingCaptionFormat[] = "Updating %s Firmware to Teloq@%s";

// The bytes acknowledged and the image's size that an Uploading caption shows; false for another
// caption.
bool ReadUploadingCaption(const std::string& caption, long* bytes, long* total);
// Whether the caption is the settling wait's.
bool IsUpdatingCaption(const std::string& caption);
