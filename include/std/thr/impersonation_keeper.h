#pragma once

namespace ZQWAT {

/// Marks a scope that must act as the process's own account. No thread has another identity here, so it only traces
/// that account.
class CImpersonationKeeper {
public:
    CImpersonationKeeper();
    CImpersonationKeeper(const CImpersonationKeeper&) = delete;
    CImpersonationKeeper& operator=(const CImpersonationKeeper&) = delete;
    ~CImpersonationKeeper();
};

}  // namespace ZQWAT
