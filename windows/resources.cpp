// The firmware images served as resources of type "TELOQ_FIRMWARE" from the package appended to the
// executable; every other resource is the platform's own, from the executable's resource section.
#define TELOQ_PLATFORM_RESOURCES
#include "win32/platform.h"

#include <cstring>

#include "package/format.h"
#include "package/reader.h"

namespace {

// The package's image handle for this name, or null when the name is not one of its images.
const ResourceInfo* FirmwareImage(LPCSTR name)
{
    int id = IS_INTRESOURCE(name) ? LOWORD(reinterpret_cast<std::uintptr_t>(name))
             : name[0] == '#'     ? std::atoi(name + 1)
                                  : -1;
    for (const ResourceInfo& info : ThisPackage().firmware) {
        if (info.id == id) {
            return &info;
        }
    }
    return nullptr;
}

// True when the handle is one of the package's images.
const ResourceInfo* AsImage(HRSRC resource)
{
    const std::vector<ResourceInfo>& firmware = ThisPackage().firmware;
    for (const ResourceInfo& info : firmware) {
        if (reinterpret_cast<HRSRC>(const_cast<ResourceInfo*>(&info)) == resource) {
            return &info;
        }
    }
    return nullptr;
}

}  // namespace

HRSRC TeloqFindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    if (type != nullptr && !IS_INTRESOURCE(type) && lstrcmpiA(type, package::firmwareType) == 0) {
        return reinterpret_cast<HRSRC>(const_cast<ResourceInfo*>(FirmwareImage(name)));
    }
    return FindResourceA(module, name, type);
}

HGLOBAL TeloqLoadResource(HMODULE module, HRSRC resource)
{
    if (const ResourceInfo* image = AsImage(resource)) {
        return const_cast<void*>(image->data);
    }
    return LoadResource(module, resource);
}

DWORD TeloqSizeofResource(HMODULE module, HRSRC resource)
{
    if (const ResourceInfo* image = AsImage(resource)) {
        return image->size;
    }
    return SizeofResource(module, resource);
}

const PackageInfo* GetPackageInfo()
{
    return &ThisPackage().info;
}
