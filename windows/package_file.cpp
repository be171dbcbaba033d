// Reading a package file on Windows: ReadFile at the offsets asked for; the images into memory of
// this process alone, made read-only once checked, so that the bytes checked are the bytes served
// whatever happens to the file afterwards.
#include "win32/platform.h"

#include "package/file.h"
#include "package/reader.h"

// Owns the open handle: made by OpenPackageFile, and given up together with it in
// ClosePackageFile.
struct PackageFile {
    HANDLE handle;
};

namespace {

// Reads GetLastError, so call it before any other system call can replace the failed call's code.
std::string Failure(const char* what, const char* path)
{
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                   sizeof text, nullptr);
    std::string reason = text;
    // System messages end in a line break, which would split the caller's one-line message.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return std::string(what) + " " + path + ": " + reason;
}

}  // namespace

const char* ThisExecutableFile()
{
    // The extra byte is never offered to the call, so the text stays terminated even when the path
    // is cut short.
    static char path[MAX_PATH + 1];
    if (path[0] == '\0') {
        GetModuleFileNameA(nullptr, path, MAX_PATH);
    }
    return path;
}

// Fills size on success and problem on failure, not both. While the handle is open, the share mode
// lets others read the file but not open it for writing or deletion.
PackageFile* OpenPackageFile(const char* path, std::uint64_t* size, std::string* problem)
{
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER length{};
    // The tests run in this order so that only a valid handle is queried. Devices, pipes and empty
    // files are refused, as are lengths a size_t cannot hold.
    if (file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &length) ||
        length.QuadPart <= 0 || static_cast<unsigned long long>(length.QuadPart) > SIZE_MAX) {
        *problem = file == INVALID_HANDLE_VALUE ? Failure("cannot read", path)
                                                : std::string("cannot read ") + path + ": not a file";
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return nullptr;
    }
    *size = static_cast<std::uint64_t>(length.QuadPart);
    return new PackageFile{file};
}

void ClosePackageFile(PackageFile* file)
{
    CloseHandle(file->handle);
    delete file;
}

// Returns the bytes read, which may be fewer than count near the end, 0 at the end of the file and
// -1 on failure.
std::int64_t ReadPackageFilePiece(PackageFile* file, std::uint64_t offset, std::uint32_t count, void* into)
{
    // The offset travels in two halves: 0x100000010 becomes OffsetHigh 1 and Offset 0x10. The
    // handle is not opened for overlapped use, so ReadFile still waits for the data.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(file->handle, into, count, &read, &where)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return read;
}

std::shared_ptr<std::uint8_t> PrivateMemory(std::size_t size)
{
    void* at = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (at == nullptr) {
        return nullptr;
    }
    // MEM_RELEASE requires size 0 and frees the whole reservation when the last owner lets go.
    return {static_cast<std::uint8_t*>(at), [](std::uint8_t* memory) { VirtualFree(memory, 0, MEM_RELEASE); }};
}

// Protection changes by whole pages, so pass memory from PrivateMemory, which shares its pages
// with no other allocation.
void MakeReadOnly(std::uint8_t* memory, std::size_t size)
{
    DWORD previous = 0;
    VirtualProtect(memory, size, PAGE_READONLY, &previous);
}
