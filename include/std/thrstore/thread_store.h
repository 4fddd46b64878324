#pragma once

#include "std/base/object.h"

namespace ZQSTD {

/// Named objects that each thread keeps for itself. Every call acts on the calling thread's objects.
/// Names must not be empty; those that begin with ".ZQSTD_TS_" belong to the framework.
class ThreadStore : public ZQBase {
public:
    /// Raises ZQSTD 1222 when the name is taken.
    virtual void AddObject(const wchar_t* szwObjName, ZQBase* object) = 0;

    /// Raises ZQSTD 1223 when there is no such object.
    virtual bool GetObject(const wchar_t* szwObjName, ZQBase** ppObj) = 0;

    /// `ppObj` may be null; otherwise it receives the object, if there was one.
    virtual void RemoveObject(const wchar_t* szwObjName, ZQBase** ppObj) = 0;

    virtual bool IsObjectExist(const wchar_t* szwObjName) = 0;

    /// Drops all of the thread's objects; `bTrace` lists those that are not the framework's.
    virtual void CleanupThread(bool bTrace) = 0;

    virtual bool GetObjectNoThrow(const wchar_t* szwObjName, ZQBase** ppObj) = 0;
};

/// The process's store. Asking while the runtime base is stopped is the fatal stop.
CAutoPtr<ThreadStore> GetThreadStore();

}  // namespace ZQSTD

namespace ZQTHRREQID {

/// Describes the request that a thread is serving, for the lines of scope timers.
class TlsReqInfo : public ZQSTD::ZQBase {
public:
    virtual const char* GetText() = 0;
};

/// The name under which a thread stores its TlsReqInfo.
inline constexpr const wchar_t* kReqInfoName = L"tr-reqinfo";

ZQSTD::CAutoPtr<TlsReqInfo> GetTlsReqInfoNullable();

/// Never null: a thread without one gets an empty text.
ZQSTD::CAutoPtr<TlsReqInfo> GetTlsReqInfo();

}  // namespace ZQTHRREQID
