#pragma once

#include "std/base/object.h"

namespace ZQSTD {

/// A lock between the threads of this process. Its owner may enter it again.
class CriticalSection : public ZQBase {
public:
    virtual void Enter() = 0;
    virtual void Leave() = 0;
};

CAutoPtr<CriticalSection> NewCriticalSection();

/// Holds a section for a scope. The caller keeps the section alive.
class AutoCriticalSectionRaw {
public:
    explicit AutoCriticalSectionRaw(CriticalSection* section) : m_section(section) { m_section->Enter(); }
    AutoCriticalSectionRaw(const AutoCriticalSectionRaw&) = delete;
    AutoCriticalSectionRaw& operator=(const AutoCriticalSectionRaw&) = delete;
    ~AutoCriticalSectionRaw() { m_section->Leave(); }

private:
    CriticalSection* m_section;
};

/// Holds a section, and a reference to it, for a scope.
class AutoCriticalSection {
public:
    explicit AutoCriticalSection(CriticalSection* section) : m_section(section), m_lock(section) {}

private:
    CAutoPtr<CriticalSection> m_section;
    AutoCriticalSectionRaw m_lock;
};

/// The three sections that live as long as the process. The module lock serialises every module's start and stop,
/// the global lock guards small process-wide state, and the common lock serves usage locks and short sections.
CriticalSection* ModuleLock();
CriticalSection* GlobalLock();
CriticalSection* CommonLock();

}  // namespace ZQSTD

/// The same through out-parameters, each with a new reference.
void ZQSTD_CreateCriticalSection(ZQSTD::CriticalSection** ppCritSec);
void ZQSTD_GetModuleLock(ZQSTD::CriticalSection** ppCS);
void ZQSTD_GetGlobalLock(ZQSTD::CriticalSection** ppCS);
void ZQSTD_GetCommonLock(ZQSTD::CriticalSection** ppCS);
