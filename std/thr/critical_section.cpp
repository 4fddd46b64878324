/*
 * Makes critical sections and hands out three that last as long as the process. They are
 * recursive: a thread may enter one that it already holds, and must leave it as often as it
 * entered.
 */
#include "std/thr/critical_section.h"

#include <mutex>

#include "std/err/error.h"

namespace ZQSTD {
namespace {

class CriticalSectionImpl : public CriticalSection {
public:
    void Enter() override { m_mutex.lock(); }
    void Leave() override { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

void HandOut(CriticalSection* section, CriticalSection** ppCS) {
    ZQSTD_CHECK_OUT(ppCS);
    // CopyTo gives the caller a reference of its own, while the static pointer keeps the shared
    // section alive.
    CAutoPtr(section).CopyTo(ppCS);
}

}  // namespace

CAutoPtr<CriticalSection> NewCriticalSection() {
    return MakeObject<CriticalSectionImpl>();
}

CriticalSection* ModuleLock() {
    // Detaching leaves a raw pointer without a destructor, so the section still exists for code
    // that runs late at exit. Initialisation of a local static happens once, even when threads
    // race for it.
    static CriticalSection* const section = NewCriticalSection().Detach();
    return section;
}

CriticalSection* GlobalLock() {
    static CriticalSection* const section = NewCriticalSection().Detach();
    return section;
}

CriticalSection* CommonLock() {
    static CriticalSection* const section = NewCriticalSection().Detach();
    return section;
}

}  // namespace ZQSTD

void ZQSTD_CreateCriticalSection(ZQSTD::CriticalSection** ppCritSec) {
    ZQSTD_CHECK_OUT(ppCritSec);
    *ppCritSec = ZQSTD::NewCriticalSection().Detach();
}

void ZQSTD_GetModuleLock(ZQSTD::CriticalSection** ppCS) {
    ZQSTD::HandOut(ZQSTD::ModuleLock(), ppCS);
}

void ZQSTD_GetGlobalLock(ZQSTD::CriticalSection** ppCS) {
    ZQSTD::HandOut(ZQSTD::GlobalLock(), ppCS);
}

void ZQSTD_GetCommonLock(ZQSTD::CriticalSection** ppCS) {
    ZQSTD::HandOut(ZQSTD::CommonLock(), ppCS);
}
