#include "std/thr/object_lock.h"

#include "std/base/shutdown.h"

namespace ZQSTD {
namespace {

constexpr uint32_t kPollMs = 100;

}  // namespace

ObjectLock::ObjectLock(CriticalSection* section) : m_section(section ? CAutoPtr(section) : NewCriticalSection()) {}

void ObjectLock::Allow() {
    const AutoCriticalSectionRaw lock(m_section);
    m_allowed = true;
}

bool ObjectLock::Disallow() {
    const AutoCriticalSectionRaw lock(m_section);
    return std::exchange(m_allowed, false);
}

void ObjectLock::Wait() {
    const auto inUse = [this] {
        const AutoCriticalSectionRaw lock(m_section);
        return m_users != 0;
    };
    while (inUse())
        ZQSTD_Sleep(kPollMs);
}

bool ObjectLock::Lock() {
    const AutoCriticalSectionRaw lock(m_section);
    if (m_allowed)
        ++m_users;
    return m_allowed;
}

void ObjectLock::Unlock() {
    // The waiting owner may destroy this lock as soon as the section is free, so the section needs a reference.
    const AutoCriticalSection lock(m_section);
    --m_users;
}

}  // namespace ZQSTD
