#pragma once

#include "zaz/prss/storage.h"

namespace ZQPRSS {

/// A storage's transaction for a scope. Unless it is committed, its changes are dropped.
class Transaction {
public:
    enum Purpose { ForReading, ForChange };

    Transaction(Storage* storage, Purpose purpose, int32_t timeout) : m_storage(storage) {
        storage->trans_begin(purpose == ForChange, timeout, kLockAsNeeded);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        if (m_storage)
            m_storage->trans_end(false);
    }

    void Commit() { std::exchange(m_storage, nullptr)->trans_end(true); }

private:
    Storage* m_storage;
};

}  // namespace ZQPRSS
