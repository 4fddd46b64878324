#pragma once

#include <string>
#include <vector>

#include "zaz/prss/storage.h"

namespace ZQPRSS {

/// The files behind a location.
struct Stores {
    /// Touches none of them.
    Stores(const std::wstring& wstrLocation, uint32_t dwCreationFlags, uint32_t dwAccessFlags,
           const std::wstring& userStoragePath);

    /// The one that takes all changes.
    Storage* WriteStore() const { return inOrder.back(); }

    /// The values of a later one override those of an earlier one.
    std::vector<StoragePtr> inOrder;

    bool readsPolicy = false;

    /// Empty when each product has its own policy file.
    std::wstring policyPath;

    /// The data is disposable: when it is beyond repair, it is thrown away.
    bool isRuntime = false;
};

}  // namespace ZQPRSS
