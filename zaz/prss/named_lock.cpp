#include "zaz/prss/named_lock.h"

#include "platform/text.h"
#include "std/base/ids.h"
#include "std/base/query.h"
#include "std/err/catch.h"
#include "std/io/file.h"
#include "std/io/path.h"
#include "std/thr/critical_section.h"
#include "std/time/scope_timer.h"
#include "zaz/prss/errors.h"

namespace ZQPRSS {
namespace {

ZQSTD::CAutoPtr<ZQSTD::Semaphore> OpenNamedSemaphore(const std::wstring& name) {
    const ZQDBG::CDbgTimeMeasurer3 timer(ZQSTD::kModule, "ZQSTD::Win32_CreateNamedSemaphore", 5);
    return ZQSTD::MakeObject<ZQSTD::SemaphoreImp>(1, false, name.c_str());
}

}  // namespace

Win32NamedSemBasedImpl::Win32NamedSemBasedImpl(std::wstring lockFile) : m_lockFile(std::move(lockFile)) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQPRSS::Win32NamedSemBasedImpl::Win32NamedSemBasedImpl", 5);
    const std::wstring normalized = ZQSTD_IO::NormalizePath(m_lockFile.c_str());
    const std::wstring key = ZQSTD_IO::Md5HexDigest(platform::EncodeUtf16Le(normalized));
    ZQSTD_TRACE(5, kModule, L"Path: '%ls' -- hex key '%hs'\n", m_lockFile, key);
    m_semaphoreName = L"Global\\" + key;
}

bool Win32NamedSemBasedImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return ZQSTD::AnswerQuery<FileSemaphoreNoReadLock>(this, szTypeName, ppObject);
}

void Win32NamedSemBasedImpl::Enter(bool bReadOnly, uint32_t lTimeout) try {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQPRSS::Win32NamedSemBasedImpl::Enter", 5);
    ZQSTD_TRACE(4, kModule, L"%ls lock('%ls') -- bReadOnly:%u, lTimeout:%u\n", bReadOnly ? L"Shared" : L"Exclusive",
                m_lockFile, bReadOnly, lTimeout);
    AssertNotHeld();

    const ZQSTD::CAutoPtr<ZQSTD::Semaphore> pSemaphore = OpenNamedSemaphore(m_semaphoreName);
    if (!pSemaphore->Wait(static_cast<int32_t>(lTimeout)))
        ZQSTD_THROW(ZQSTD::ErrTimeout);

    const ZQSTD::AutoCriticalSectionRaw lock(ZQSTD::CommonLock());
    AssertNotHeld();
    m_pSemaphore = pSemaphore;
    m_nReadOnly = bReadOnly ? ZQSTD::kHeldShared : ZQSTD::kHeldExclusive;
} catch (...) {
    const ZQERR::ErrorPtr error = ZQERR_TRACE_CAUGHT(kModule, {5, 4});
    ZQSTD_IO::SetFileErrorLocalization(error, ZQSTD::LocFileIo, m_lockFile.c_str());
    ZQERR::Throw(error);
}

void Win32NamedSemBasedImpl::Leave() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQPRSS::Win32NamedSemBasedImpl::Leave", 5);
    ZQSTD_TRACE(4, kModule, L"%ls lock('%ls')\n",
                GetState() == ZQSTD::kHeldExclusive ? L"Leave exclusive" : L"Leave shared", m_lockFile);
    ZQSTD::CAutoPtr<ZQSTD::Semaphore> held;
    {
        const ZQSTD::AutoCriticalSectionRaw lock(ZQSTD::CommonLock());
        held = std::move(m_pSemaphore);
        m_nReadOnly = ZQSTD::kNotHeld;
    }
    if (held)
        held->Post();
}

void Win32NamedSemBasedImpl::EnterForDelete(uint32_t lTimeout) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQPRSS::Win32NamedSemBasedImpl::EnterForDelete", 5);
    Enter(false, lTimeout);
}

ZQSTD::LockState Win32NamedSemBasedImpl::GetState() {
    const ZQSTD::AutoCriticalSectionRaw lock(ZQSTD::CommonLock());
    return m_nReadOnly;
}

void Win32NamedSemBasedImpl::AssertNotHeld() const {
    const ZQSTD::AutoCriticalSectionRaw lock(ZQSTD::CommonLock());
    ZQSTD_ASSERT(!m_pSemaphore);
    ZQSTD_ASSERT(-1 == m_nReadOnly);
}

}  // namespace ZQPRSS
