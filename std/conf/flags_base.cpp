/*
 * Implements what the flag stores have in common: doubles that travel as text, string loads, the
 * check of names and trace lines that mask values. A derived store supplies LoadText and the
 * SaveFlag for wide strings, and the double overloads convert and pass through these. The chunk
 * helpers treat null and empty alike in both directions.
 */
#include "std/conf/flags_base.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/secret.h"
#include "std/conv/conv.h"
#include "std/err/error.h"
#include "std/strings/numbers.h"
#include "std/strings/strings.h"
#include "std/trc/secrets.h"
#include "std/trc/trace.h"

namespace ZQSTD {
namespace {

constexpr int kValueLevel = 4;
// Significant digits, not decimals: 0.1234567 becomes "0.123457" and 1234567 becomes
// "1.23457e+06".
constexpr int kDoubleDigits = 6;
constexpr std::wstring_view kForbiddenInNames = L"\\/:*?\"<>|";

/// What a flag of a secret name, or any item of the protected store, is traced as.
constexpr std::wstring_view kHidden = L"***";

bool IsSecretFlag(const wchar_t* szwName) {
    return IsSecretName(OrEmpty(szwName));
}

// With six digits the longest result, such as "-1.23457e+308", is far shorter than the buffer, so
// the conversion cannot run out of room. The iterator pair widens the ASCII characters one by one.
std::wstring DoubleText(double value) {
    char text[32];
    return {text, std::to_chars(text, std::end(text), value, std::chars_format::general, kDoubleDigits).ptr};
}

// For a secret name the format is swapped for one that has no place for the value, so the number
// is passed along but not printed.
template <class Number>
void TraceUnlessSecret(const wchar_t* format, const wchar_t* operation, const wchar_t* szwName, Number value) {
    ZQSTD_TRACE(kValueLevel, kFlagsModule, IsSecretFlag(szwName) ? L"%ls(%ls) -- ***" : format, operation, szwName,
                value);
}

}  // namespace

// The sub key is compared without regard to case, and null counts as empty.
ConfigFlagsBase::ConfigFlagsBase(const wchar_t* szwSubKey)
    : m_holdsProtectedItems(EqualsNoCase(OrEmpty(szwSubKey), kExternalSubKey)) {}

double ConfigFlagsBase::LoadFlag(const wchar_t* szwName, double defaultValue) {
    // A missing flag reads as the text of its default, so that it has the precision of a stored one.
    const std::wstring text = LoadText(szwName).value_or(DoubleText(defaultValue));
    TraceText(kLoad, szwName, text);
    const wchar_t* end = nullptr;
    const double value = ParseDoubleW(text.c_str(), &end);
    // The whole text must be a number: "1.5x" leaves end at the x and is refused. Empty text is
    // tested first, as end tells nothing there. After a refusal the caller gets the default
    // unrounded, unlike for a missing flag.
    if (!text.empty() && !*end && !std::isinf(value))
        return value;
    ZQSTD_TRACE(1, kFlagsModule, L"%hs: Invalid floating-point value '%ls' for the flag '%ls'",
                "ZQSTD::ConfigFlagsBase::LoadFlag", Shown(szwName, text), szwName);
    return defaultValue;
}

// An empty stored string counts as found and is returned as it is; the default is for flags that
// cannot be read.
std::wstring ConfigFlagsBase::LoadFlag(const wchar_t* szwName, const wchar_t* szwDefault) {
    std::wstring text = LoadText(szwName).value_or(OrEmpty(szwDefault));
    TraceText(kLoad, szwName, text);
    return text;
}

void ConfigFlagsBase::SaveFlag(const wchar_t* szwName, double value) {
    SaveFlag(szwName, DoubleText(value).c_str());
}

// Both stores apply this before they use a name. Null counts as empty and fails, as do control
// characters: "a:b" is refused, "Log Level" passes.
void ConfigFlagsBase::CheckName(const wchar_t* szwName) {
    const std::wstring_view name = OrEmpty(szwName);
    const auto forbidden = [](wchar_t c) { return c < L' ' || kForbiddenInNames.find(c) != kForbiddenInNames.npos; };
    ZQSTD_CHECK(!name.empty() && std::none_of(name.begin(), name.end(), forbidden), szwName);
}

void ConfigFlagsBase::HoldIfSecret(const wchar_t* szwName) {
    // Not for every protected item: those are kept encrypted, and the product mode among them is read at every start.
    if (IsSecretFlag(szwName))
        platform::HoldSecrets();
}

// The view points into the chunk and owns nothing, so the chunk must outlive it.
std::string_view ConfigFlagsBase::BytesOf(MemoryChunk* chunk) {
    return chunk ? std::string_view(static_cast<const char*>(chunk->GetDataPtr()), chunk->GetDataSize()) : "";
}

CAutoPtr<MemoryChunk> ConfigFlagsBase::ChunkOf(std::string_view bytes) {
    return bytes.empty() ? nullptr : MakeMemoryChunk(bytes.data(), bytes.size());
}

void ConfigFlagsBase::TraceNumber(const wchar_t* operation, const wchar_t* szwName, uint32_t value) {
    TraceUnlessSecret(L"%ls(%ls) -- 0x%X", operation, szwName, value);
}

void ConfigFlagsBase::TraceNumber(const wchar_t* operation, const wchar_t* szwName, uint64_t value) {
    TraceUnlessSecret(L"%ls(%ls) -- 0x%llX", operation, szwName, value);
}

void ConfigFlagsBase::TraceText(const wchar_t* operation, const wchar_t* szwName, std::wstring_view text) const {
    ZQSTD_TRACE(kValueLevel, kFlagsModule, L"%ls(%ls) -- '%ls'", operation, szwName, Shown(szwName, text));
}

// The level is tested first to spare the hex conversion when nothing would be traced.
void ConfigFlagsBase::TraceBytes(const wchar_t* operation, const wchar_t* szwName, std::string_view bytes) const {
    if (IsTraced(kValueLevel, kFlagsModule))
        TraceText(operation, szwName, Bin2HexW(bytes.data(), bytes.size()));
}

// Protected stores and secret names show nothing of the value; other text still goes through
// MaskedValue.
std::wstring ConfigFlagsBase::Shown(const wchar_t* szwName, std::wstring_view text) const {
    return m_holdsProtectedItems || IsSecretFlag(szwName) ? std::wstring(kHidden) : MaskedValue(text);
}

}  // namespace ZQSTD
