#pragma once

#include <string>

#include "std/io/file_semaphore.h"
#include "std/thr/semaphore.h"

namespace ZQPRSS {

/// A storage's lock that is a machine-wide named semaphore, and so leaves no file beside the storage. It admits one
/// holder at a time, shared or not.
class Win32NamedSemBasedImpl : public ZQSTD::FileSemaphoreNoReadLock {
public:
    explicit Win32NamedSemBasedImpl(std::wstring lockFile);

    bool QueryInterface(const char* szTypeName, void** ppObject) override;
    void Enter(bool bReadOnly, uint32_t lTimeout) override;
    void Leave() override;
    void EnterForDelete(uint32_t lTimeout) override;
    std::wstring GetFileName() override { return m_lockFile; }
    ZQSTD::LockState GetState() override;

private:
    void AssertNotHeld() const;

    ZQSTD::CAutoPtr<ZQSTD::Semaphore> m_pSemaphore;
    std::wstring m_lockFile;
    std::wstring m_semaphoreName;
    ZQSTD::LockState m_nReadOnly = ZQSTD::kNotHeld;
};

}  // namespace ZQPRSS
