#include "std/base/ids.h"

#include <openssl/rand.h>

#include <algorithm>
#include <random>

#include "platform/process.h"
#include "std/base/immortal.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/err/system_error.h"
#include "std/memory/chunk.h"
#include "std/strings/strings.h"
#include "std/thr/critical_section.h"
#include "std/zqvtpwd/error_trace.h"
#include "std/zqvtpwd/zqvtpwd.h"

namespace ZQSTD {
namespace {

struct Generator {
    std::mt19937 engine;
};

}  // namespace

void ZQSTD_UuidCreate(Uuid* out) try {
    Uuid& uuid = *out;
    if (platform::FillRandom(std::as_writable_bytes(std::span(uuid))) != platform::kSuccess &&
        RAND_bytes(uuid.data(), static_cast<int>(uuid.size())) != 1) {
        ZQVTPWD::TraceOpenSslErrors(__FILE__, __LINE__);
        ZQSTD_ThrowErrorCode(nullptr, ZQVTPWD_E_RANDOM, __FILE__, __LINE__, false);
    }
    // Version 4, variant 1.
    uuid[6] = (uuid[6] & 0x0F) | 0x40;
    uuid[8] = (uuid[8] & 0x3F) | 0x80;
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule, {5, 4});
    ZQSTD_FatalStop();
}

std::wstring CreateUuidString() {
    Uuid uuid{};
    ZQSTD_UuidCreate(&uuid);
    std::wstring text = LowerCaseCopy(Bin2HexW(uuid.data(), uuid.size()));
    for (const size_t digits : {20, 16, 12, 8})
        text.insert(digits, 1, L'-');
    return text;
}

std::wstring CreateUniqueId() {
    Uuid uuid{};
    ZQSTD_UuidCreate(&uuid);
    std::string id = ToShortId(uuid);
    std::replace(id.begin(), id.end(), '/', '_');
    return Utf8ToWide(id);
}

std::string ToShortId(const std::array<uint8_t, 16>& bytes) {
    constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";
    std::string id;
    uint32_t buffer = 0;
    int bits = 0;
    for (const uint32_t byte : bytes) {
        buffer |= byte << bits;
        for (bits += 8; bits >= 6; bits -= 6, buffer >>= 6)
            id += kAlphabet[buffer & 63];
    }
    return id + kAlphabet[buffer];
}

std::string MakeMd5Id(const void* data, size_t size) {
    return ToShortId(ComputeMd5(data, size));
}

}  // namespace ZQSTD

uint32_t ZQSTD_Random32() {
    const ZQSTD::AutoCriticalSectionRaw lock(ZQSTD::GlobalLock());
    return static_cast<uint32_t>(ZQSTD::Immortal<ZQSTD::Generator>().engine());
}

int32_t ZQSTD_RandomInRange(int32_t first, int32_t last) {
    const auto count = static_cast<uint64_t>(int64_t{last} - first + 1);
    return static_cast<int32_t>(first + static_cast<int64_t>(count * ZQSTD_Random32() >> 32));
}

void ZQSTD_SeedRandom(uint32_t seed) {
    const ZQSTD::AutoCriticalSectionRaw lock(ZQSTD::GlobalLock());
    ZQSTD::Immortal<ZQSTD::Generator>().engine.seed(seed);
}
