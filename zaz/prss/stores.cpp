#include "zaz/prss/stores.h"

#include "std/err/error.h"
#include "std/par/access.h"
#include "zaz/prss/location.h"

namespace ZQPRSS {

Stores::Stores(const std::wstring& wstrLocation, uint32_t dwCreationFlags, uint32_t dwAccessFlags,
               const std::wstring& userStoragePath) {
    ZQSTD_CHECK(!wstrLocation.empty(), wstrLocation);
    if (!IsTypedLocation(wstrLocation)) {
        inOrder = {MakeStorage(wstrLocation, dwCreationFlags, dwAccessFlags)};
        return;
    }

    ZQPAR::ParamsPtr keys;
    ParseLocation(wstrLocation, keys.Out());
    const auto pathOf = [&](const std::wstring& storeType) {
        std::wstring path;
        GetStoragePath(storeType, keys, path);
        return path;
    };
    const auto userStore = [&] {
        const std::wstring path = userStoragePath.empty() ? pathOf(kTypeUser) : userStoragePath;
        return MakeStorage(path, ZQSTD::kOpenAlways, dwAccessFlags);
    };

    const std::wstring type = ZQPAR::GetStringValue(keys, kKeyType);
    readsPolicy = true;
    if (type == kTypeLocalMachine) {
        inOrder = {MakeStorage(pathOf(kTypeSettings), dwCreationFlags, dwAccessFlags)};
    } else if (type == kTypeCurrentUser) {
        inOrder = {userStore()};
    } else if (type == kTypeSmart) {
        inOrder = {MakeStorage(pathOf(kTypeSettings), ZQSTD::kOpenExisting, ZQSTD::kAccessRead), userStore()};
    } else if (type == kTypeLocalMachineAlt) {
        policyPath = ZQPAR::GetStringValue(keys, kKeyAltPolicyPath);
        inOrder = {MakeStorage(ZQPAR::GetStringValue(keys, kKeyAltStoragePath), dwCreationFlags, dwAccessFlags)};
    } else {
        inOrder = {MakeStorage(pathOf(type), dwCreationFlags, dwAccessFlags)};
        readsPolicy = false;
        isRuntime = type == kTypeRuntime;
    }
}

}  // namespace ZQPRSS
