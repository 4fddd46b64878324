#pragma once

#include "std/base/object.h"

/// Stands where the thread pool would be asked for. This program has none, so it raises ZQSTD 1185.
[[noreturn]] void ZQTP_ThrowNotInitialized();

namespace ZQTP::ThreadsPool {

/// Work that a pool calls from time to time, under the id that it gave the worker.
class Worker : public ZQSTD::ZQBase {
public:
    virtual int32_t RunWorker(int32_t workerId) = 0;
};

}  // namespace ZQTP::ThreadsPool
