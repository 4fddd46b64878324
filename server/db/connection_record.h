#pragma once

#include <optional>

#include "server/db/backend.h"
#include "server/db/storage.h"

namespace ZQDB {

constexpr int32_t CategoryOf(int32_t flags) {
    return flags & ~0xFFFF;
}

constexpr int32_t PriorityOf(int32_t flags) {
    return flags & 0xFFFF;
}

/// The limit that a connection with these flags counts against.
constexpr LimitType LimitOf(int32_t flags) {
    switch (CategoryOf(flags)) {
    case DBCT_CATEGORY_GUI:
        return LimitGui;
    case DBCT_CATEGORY_LONGWORKER:
        return LimitLongWorkers;
    default:
        return LimitOrdinary;
    }
}

/// A connection can serve every request that counts against the same limit.
constexpr bool AreCompatible(int32_t flags, int32_t otherFlags) {
    return LimitOf(flags) == LimitOf(otherFlags);
}

/// What the storage knows about one server connection. The storage's lock guards it; only the thread that holds the
/// connection replaces it, and so may read that one field without the lock.
class CDbConnectionInfo : public ZQSTD::ZQBase {
public:
    static constexpr uint32_t kIdle = 0;

    bool IsIdle() const { return owner == kIdle; }

    void Lend(uint32_t thread, int32_t newFlags, uint64_t now) {
        owner = thread;
        flags = newFlags;
        lastUse = now;
    }

    ZQSTD::CAutoPtr<DbInnerConnection> connection;
    uint64_t lastUse = 0;
    std::optional<uint64_t> lastDeepCheck;
    int32_t flags = 0;  ///< Of the current or last user.
    uint32_t owner = kIdle;
    bool suspicious = false;  ///< To be tested deeply before its next use.
    bool broken = false;      ///< Its session was killed.
};

using RecordPtr = ZQSTD::CAutoPtr<CDbConnectionInfo>;

/// The tick count is read outside the lock, so a record's time may lie a little after it.
constexpr uint64_t TicksBetween(uint64_t first, uint64_t second) {
    return first < second ? second - first : first - second;
}

}  // namespace ZQDB
