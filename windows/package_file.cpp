// Reading a package file on Windows: read once into memory of its own, which is then made
// read-only and never freed, so that the bytes checked are the bytes served whatever happens to
// the file afterwards.
#include "win32/platform.h"

#include <string>

#include "platform/package_reader.h"

namespace {

std::string Failure(const char* what, const char* path)
{
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                   sizeof text, nullptr);
    std::string reason = text;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return std::string(what) + " " + path + ": " + reason;
}

}  // namespace

const char* ThisExecutableFile()
{
    static char path[MAX_PATH + 1];
    if (path[0] == '\0') {
        GetModuleFileNameA(nullptr, path, MAX_PATH);
    }
    return path;
}

bool ReadPackageFile(const char* path, const std::vector<PublicKey>& trusted, LoadedPackage* out)
{
    *out = LoadedPackage{};
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size{};
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size) || size.QuadPart <= 0 ||
        static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
        out->problem = file == INVALID_HANDLE_VALUE ? Failure("cannot read", path)
                                                    : std::string("cannot read ") + path + ": not a file";
        out->info.problem = out->problem.c_str();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return false;
    }
    auto length = static_cast<std::size_t>(size.QuadPart);
    auto* bytes = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    std::size_t done = 0;
    while (bytes != nullptr && done < length) {
        DWORD chunk = 0;
        DWORD want = static_cast<DWORD>(length - done < (1u << 30) ? length - done : (1u << 30));
        if (!ReadFile(file, bytes + done, want, &chunk, nullptr) || chunk == 0) break;
        done += chunk;
    }
    DWORD previous = 0;
    bool whole = bytes != nullptr && done == length && VirtualProtect(bytes, length, PAGE_READONLY, &previous);
    if (!whole) {
        out->problem = Failure("cannot read", path);
        out->info.problem = out->problem.c_str();
        if (bytes != nullptr) VirtualFree(bytes, 0, MEM_RELEASE);
        CloseHandle(file);
        return false;
    }
    CloseHandle(file);
    ReadTrustedPackage(bytes, length, trusted, out);
    return true;
}
