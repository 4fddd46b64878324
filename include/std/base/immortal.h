#pragma once

namespace ZQSTD {

/// The one `T` of the process: built on first use and never destroyed, so it serves during start-up and exit too.
/// Use it with a type that is private to one source file.
template <class T>
T& Immortal() {
    static T* const instance = new T;
    return *instance;
}

}  // namespace ZQSTD
