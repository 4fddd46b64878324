#pragma once

#include "std/par/access.h"
#include "zaz/prss/section_path.h"
#include "zaz/prss/transaction.h"

/// Storages whose data is one number, which is 0 in an empty one.
namespace ZQPRSS::test {

inline const SectionPath kNumberSection(L"product", L"1.0", L"section");

inline StoragePtr Open(const std::wstring& file, uint32_t creation = ZQSTD::kOpenAlways) {
    return MakeStorage(file, creation, ZQSTD::kAccessReadWrite);
}

/// These two work inside a transaction.
inline int32_t GetNumber(Storage* storage) {
    if (!storage->region_load(kNumberSection, false, false))
        return 0;
    return ZQPAR::GetIntValue(ReadSection(storage, kNumberSection), L"n");
}

inline void SetNumber(Storage* storage, int32_t number) {
    CreateRegion(storage, kNumberSection);
    storage->section_write(ZQPAR::ApplyReplace, ZQPAR::MakeParams({{L"n", number}}));
}

/// These two are a transaction each, and fail rather than wait for a lock that someone has left held.
inline int32_t ReadNumber(const std::wstring& file) {
    const StoragePtr storage = Open(file);
    const Transaction transaction(storage, Transaction::ForReading, 0);
    return GetNumber(storage);
}

inline void WriteNumber(const std::wstring& file, int32_t number, uint32_t creation = kDontFlush) {
    const StoragePtr storage = Open(file, creation);
    Transaction transaction(storage, Transaction::ForChange, 0);
    SetNumber(storage, number);
    transaction.Commit();
}

}  // namespace ZQPRSS::test
