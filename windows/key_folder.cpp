// Where the Windows tool reads further trusted keys when the build names no folder:
// %ProgramData%\Teloq\keys, with %ProgramData% as Windows reports the known folder, not as the
// environment says: whoever starts the tool can set the environment.
#include "win32/platform.h"

#include <shlobj.h>

#include <string>

#include "package/trusted_keys.h"

namespace {

std::string KnownKeyFolder()
{
    // CSIDL_COMMON_APPDATA is FOLDERID_ProgramData; this form fills a buffer of ours, so the tool
    // needs no COM allocator (ole32) to free the answer.
    wchar_t folder[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
        return "";
    }
    std::wstring path = std::wstring(folder) + L"\\Teloq\\keys";
    // The key files are opened with the C runtime's narrow names, in the ANSI code page.
    int length = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return "";
    }
    std::string narrow(static_cast<std::size_t>(length - 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

}  // namespace

const char* TrustedKeyFolderPath()
{
    // Asked once, on first use (the start's package check); read-only afterwards, from any thread.
    static const std::string folder = KnownKeyFolder();
    return folder.c_str();
}
