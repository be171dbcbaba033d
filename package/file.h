// The platform's part of reading a package file: the file, read at the offsets the reader asks for,
// and the private memory its images are read into (package/file.cpp on Linux,
// windows/package_file.cpp on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct PackageFile;

// Opens the file at 'path' for reading, with its size as it is now; null, with the reason in
// 'problem', when it cannot be opened or is not a regular file of at least one byte.
PackageFile* OpenPackageFile(const char* path, std::uint64_t* size, std::string* problem);
void ClosePackageFile(PackageFile* file);

// Copies up to 'count' bytes (at most 1 GiB) at 'offset' to 'into': how many it copied, 0 at the
// file's end (a file cut short since it was opened ends early), -1 when the file fails. From one
// thread at a time.
std::int64_t ReadPackageFilePiece(PackageFile* file, std::uint64_t offset, std::uint32_t count, void* into);

// Memory of this process alone, freed when its last holder lets it go; null when there is none.
std::shared_ptr<std::uint8_t> PrivateMemory(std::size_t size);

// Makes the first 'size' bytes of memory from PrivateMemory read-only.
void MakeReadOnly(std::uint8_t* memory, std::size_t size);
