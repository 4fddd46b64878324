#pragma once

#include <cstdlib>
#include <memory>

namespace ZQSTD {

/// Sole owner of a plain object.
template <class T>
using CPointer = std::unique_ptr<T>;

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

/// Sole owner of an array from malloc.
template <class T>
using CArrayPointer = std::unique_ptr<T[], FreeDeleter>;

}  // namespace ZQSTD
