// The trust of this build, generated from the build's options (package/trusted_keys.cpp.in): the
// public key files named at build time, and the folder read at start for more (on Windows, where
// the build names none, the one Windows reports: windows/key_folder.cpp).
#pragma once

extern const char* const BuiltInKeyTexts[];
extern const int BuiltInKeyCount;
// The folder of further keys; "" when there is none.
const char* TrustedKeyFolderPath();
