#pragma once

#include <cstdint>
#include <string>

#include "std/base/object.h"

namespace ZQTMSG {

class TimeoutObject : public ZQSTD::ZQBaseQI {
public:
    virtual const char* GetTypeName() = 0;

    /// The store calls it when it drops the object.
    virtual void ZQTMSG_OnRemoved() = 0;

    /// True keeps the object beyond its time.
    virtual bool IsInUse() = 0;
};

/// Keeps objects by key for a limited time. The framework has none of its own: a program that wants one sets it.
class TimeoutStore : public ZQSTD::ZQBase {
public:
    /// Raises ZQSTD 1186 when there is no such object.
    virtual void GetObject(const std::wstring& key, TimeoutObject** ppObject) = 0;
    virtual void AddObject(const std::wstring& key, TimeoutObject* object, int32_t lifetimeMs) = 0;
};

}  // namespace ZQTMSG

/// The process's store; ZQSTD 1185 when there is none.
void ZQTMSG_GetTimeoutStore(ZQTMSG::TimeoutStore** ppStore);

/// Null removes it.
void ZQTMSG_SetTimeoutStore(ZQTMSG::TimeoutStore* pStore);
