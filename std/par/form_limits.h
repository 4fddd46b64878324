#pragma once

#include <cstddef>

#include "std/err/error.h"

/// ZQSTD 1192 unless the condition holds.
#define ZQPAR_CHECK_FORMAT(condition) ((condition) ? void() : ZQSTD_THROW(::ZQSTD::ErrBadFormat))

/// What a reader accepts. A writer refuses the same, so that whatever was saved can be read.
namespace ZQPAR {

inline constexpr size_t kMaxTextUnits = 0x1000000;
inline constexpr size_t kMaxDateBytes = 0x2000000;

/// For counts and binary sizes. Plain data of a known size is limited by that size instead.
inline constexpr size_t kCountLimitUnknownSize = 0x2000000;
inline constexpr size_t kCountLimitCompressed = 0x0FFFFFFF;

/// Containers and arrays inside each other, the root included.
inline constexpr int kMaxDepth = 1000;

/// One more level of nesting for a scope.
class NestingLevel {
public:
    explicit NestingLevel(int& depth) : m_depth(depth) {
        ZQPAR_CHECK_FORMAT(depth < kMaxDepth);
        ++m_depth;
    }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
    ~NestingLevel() { --m_depth; }

private:
    int& m_depth;
};

}  // namespace ZQPAR
