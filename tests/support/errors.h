#pragma once

#include "std/err/catch.h"

namespace support {

/// The error that `action` throws; empty when it throws none.
template <class Action>
ZQERR::ErrorPtr ErrorOf(Action action) {
    try {
        action();
    } catch (...) {
        return ZQERR_CAUGHT();
    }
    return nullptr;
}

/// Its code, or 0.
template <class Action>
int CodeOf(Action action) {
    const ZQERR::ErrorPtr error = ErrorOf(action);
    return error ? error->GetId() : 0;
}

/// Its message, or an empty text.
template <class Action>
std::wstring MessageOf(Action action) {
    const ZQERR::ErrorPtr error = ErrorOf(action);
    return error ? error->GetMsg() : L"";
}

}  // namespace support

/// Expects the statement to throw the error `code`.
#define EXPECT_ERROR(code, ...) EXPECT_EQ(::support::CodeOf([&] { __VA_ARGS__; }), code)
