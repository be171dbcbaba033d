// The trust of this build, generated from the build's options (package/trusted_keys.cpp.in): the
// public key files named at build time, and the folder read at start for more.
#pragma once

extern const char* const BuiltInKeyTexts[];
extern const int BuiltInKeyCount;
extern const char* const TrustedKeyFolderPath;
