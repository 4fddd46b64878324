#include "std/network/lazy_init.h"

#include <gtest/gtest.h>

#include "std/base/runtime.h"
#include "tests/support/process.h"
#include "tests/support/trace_capture.h"

namespace {

bool IsCurlLoaded() {
    return support::ReadFile("/proc/self/maps").find("/libcurl") != std::string::npos;
}

TEST(LazyInit, TheRuntimeBaseRegistersEachLibraryOnceAndLoadsNone) {
    const support::TraceCapture trace(1);
    ZQSTD_Deinitialize();
    EXPECT_EQ(support::Child([] { return ZQFH_LazyInit_ZQSOCK_Get(), 0; }).Wait(), 1) << "the fatal stop";
    ZQSTD_Initialize();
    ZQSTD_Initialize();
    ZQSTD_Deinitialize();
    for (const char* line : {"LAZY_INIT ZQSOCK,", "LAZY_INIT DHCP_HLP,", "LAZY_INIT CURL,", "Current host info:"})
        EXPECT_EQ(trace.Count(line), 1) << line;
    EXPECT_FALSE(IsCurlLoaded());
}

TEST(LazyInit, TheFirstUseLoadsCurl) {
    support::Child user([] {
        ZQFH_LazyInit_CURL_Get();
        ZQFH_LazyInit_CURL_Get();
        const bool loaded = IsCurlLoaded();
        ZQFH_LazyInit_CURL_Deinit();
        return loaded ? 0 : 2;
    });
    EXPECT_EQ(user.Wait(), 0);
}

}  // namespace
