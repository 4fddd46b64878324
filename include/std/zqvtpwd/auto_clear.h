#pragma once

#include <variant>

#include "std/memory/chunk.h"
#include "std/par/value.h"

namespace ZQVTPWD {

/// Holds an object with secret bytes, and zero-fills them before it lets go, whoever else still holds the object.
class AutoClear {
public:
    explicit AutoClear(ZQSTD::MemoryChunk* chunk) : m_object(chunk) {}
    explicit AutoClear(ZQSTD::MemoryChunk2* chunk) : m_object(chunk) {}
    explicit AutoClear(ZQPAR::BinaryValue* value) : m_object(value) {}
    AutoClear(const AutoClear&) = delete;
    AutoClear& operator=(const AutoClear&) = delete;
    ~AutoClear();

private:
    std::variant<ZQSTD::CAutoPtr<ZQSTD::MemoryChunk>, ZQSTD::CAutoPtr<ZQSTD::MemoryChunk2>,
                 ZQSTD::CAutoPtr<ZQPAR::BinaryValue>>
        m_object;
};

}  // namespace ZQVTPWD
