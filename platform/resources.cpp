// Resource lookup: firmware images from the appended package, dialogs and icons from the script.
#include <mutex>
#include <vector>

#include "package/format.h"
#include "package/reader.h"
#include "platform/resources.h"
#include "platform/system.h"

namespace {

std::mutex scriptLock;
// Written by SetResourceScript (the process start, or a test), read by every lookup.
const ResourceScript* installedScript = nullptr;
// Handles for the script's dialogs and icons, rebuilt with each script. Earlier handle sets are
// kept so that a handle never dangles.
std::vector<std::vector<ResourceInfo>*> scriptHandles;
std::vector<ResourceInfo>* dialogHandles = nullptr;
std::vector<ResourceInfo>* iconHandles = nullptr;

constexpr WORD dialogType = 5;
constexpr WORD groupIconType = 14;

WORD IntegerResource(LPCSTR name)
{
    return static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name) & 0xFFFF);
}

// An integer id, or "#112"; -1 for a name we do not serve.
int ResourceNumber(LPCSTR name)
{
    if (name == nullptr) {
        return -1;
    }
    if (IS_INTRESOURCE(name)) {
        return IntegerResource(name);
    }
    if (name[0] != '#' || name[1] == '\0') {
        return -1;
    }
    int value = 0;
    for (const char* c = name + 1; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > 0xFFFF) {
            return -1;
        }
        value = value * 10 + (*c - '0');
    }
    return value <= 0xFFFF ? value : -1;
}

HRSRC FindIn(std::vector<ResourceInfo>* handles, int id)
{
    if (handles == nullptr) {
        return nullptr;
    }
    for (ResourceInfo& info : *handles) {
        if (info.id == id) {
            return &info;
        }
    }
    return nullptr;
}

}  // namespace

void SetResourceScript(const ResourceScript* script)
{
    std::lock_guard<std::mutex> guard(scriptLock);
    installedScript = script;
    dialogHandles = new std::vector<ResourceInfo>;
    iconHandles = new std::vector<ResourceInfo>;
    scriptHandles.push_back(dialogHandles);
    scriptHandles.push_back(iconHandles);
    if (script == nullptr) {
        return;
    }
    for (int i = 0; i < script->dialogCount; ++i) {
        dialogHandles->push_back({script->dialogs[i].id, &script->dialogs[i], sizeof(DialogTemplate)});
    }
    for (int i = 0; i < script->iconCount; ++i) {
        iconHandles->push_back({script->icons[i].groupId, &script->icons[i], sizeof(IconTemplate)});
    }
}

const DialogTemplate* FindDialogTemplate(WORD id)
{
    std::lock_guard<std::mutex> guard(scriptLock);
    HRSRC found = FindIn(dialogHandles, id);
    return found != nullptr ? static_cast<const DialogTemplate*>(found->data) : nullptr;
}

const IconTemplate* FindIconTemplate(WORD groupId)
{
    std::lock_guard<std::mutex> guard(scriptLock);
    HRSRC found = FindIn(iconHandles, groupId);
    return found != nullptr ? static_cast<const IconTemplate*>(found->data) : nullptr;
}

HRSRC FindResourceA(HMODULE, LPCSTR name, LPCSTR type)
{
    int id = ResourceNumber(name);
    if (id < 0 || type == nullptr) {
        return nullptr;
    }
    if (!IS_INTRESOURCE(type)) {
        if (stricmp(type, package::firmwareType) != 0) {
            return nullptr;
        }
        // The package is read once; its handles live as long as the process.
        auto& firmware = const_cast<LoadedPackage&>(ThisPackage()).firmware;
        for (ResourceInfo& info : firmware) {
            if (info.id == id) {
                return &info;
            }
        }
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(scriptLock);
    switch (IntegerResource(type)) {
    case dialogType:
        return FindIn(dialogHandles, id);
    case groupIconType:
        return FindIn(iconHandles, id);
    default:
        break;
    }
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    return resource != nullptr ? resource->data : nullptr;
}

LPVOID LockResource(HGLOBAL loaded)
{
    // The platform hands out a writable pointer; the bytes behind it are read-only all the same.
    return const_cast<void*>(loaded);
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    return resource != nullptr ? resource->size : 0;
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    // One module: this executable. Its handle only needs to be distinct from null.
    static char thisModule;
    return moduleName == nullptr ? reinterpret_cast<HMODULE>(&thisModule) : nullptr;
}

const PackageInfo* GetPackageInfo()
{
    return &ThisPackage().info;
}
