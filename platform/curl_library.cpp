#include "platform/curl_library.h"

#include <dlfcn.h>

namespace platform {

CurlLibrary::CurlLibrary() {
    constexpr long kInitializeAll = 3;
    // Never unloaded: the TLS libraries below it leave exit handlers behind.
    void* const library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    const auto initialize = library ? reinterpret_cast<int (*)(long)>(::dlsym(library, "curl_global_init")) : nullptr;
    if (initialize && initialize(kInitializeAll) == 0)
        m_cleanup = reinterpret_cast<void (*)()>(::dlsym(library, "curl_global_cleanup"));
}

CurlLibrary::~CurlLibrary() {
    if (m_cleanup)
        m_cleanup();
}

}  // namespace platform
