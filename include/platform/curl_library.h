#pragma once

namespace platform {

/// libcurl, loaded at run time and globally initialised for the life of the object.
class CurlLibrary {
public:
    CurlLibrary();
    CurlLibrary(const CurlLibrary&) = delete;
    CurlLibrary& operator=(const CurlLibrary&) = delete;
    ~CurlLibrary();

    /// False when the library is not installed or did not start.
    explicit operator bool() const { return m_cleanup != nullptr; }

private:
    void (*m_cleanup)() = nullptr;
};

}  // namespace platform
