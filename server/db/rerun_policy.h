#pragma once

#include <vector>

#include "server/db/backend.h"
#include "server/db/connection.h"
#include "std/err/catch.h"

namespace ZQDB {

/// Decides, failure by failure, whether one text or statement is run again.
class RerunPolicy {
public:
    /// `connection` is locked and holds `inner`.
    RerunPolicy(DbConnection& connection, DbInnerConnection& inner);

    /// Repeats `attempt` until it returns or fails for good. Each failure is traced under `site`.
    template <class Attempt>
    auto Run(const ZQERR::CatchSite& site, Attempt attempt) {
        for (;;) {
            try {
                return attempt();
            } catch (...) {
                PauseOrThrow(ZQERR::TraceError(ZQERR_CAUGHT(), site, {5}));
            }
        }
    }

private:
    struct Failure {
        ZQERR::ErrorPtr error;
        int64_t unixMs;
        int32_t remaining;
    };

    void PauseOrThrow(const ZQERR::ErrorPtr& error);
    [[noreturn]] void GiveUp(const ZQERR::ErrorPtr& error) const;
    std::wstring Describe(ZQERR::Error* error, int32_t remaining) const;

    DbInnerConnection& m_inner;
    bool m_outsideTransaction;
    int32_t m_remaining;
    uint32_t m_runId;
    std::vector<Failure> m_history;
};

}  // namespace ZQDB
