/*
 * Writes a parameter tree to the trace as an indented drawing, one line for each node. WriteNode
 * prints the branch and the name, then either hides the value, descends through WriteEntries or
 * WriteItems, which call it again with a longer prefix, or prints a leaf. Secrets are held back in
 * steps: by the name of the node, by the type of a leaf, and by masking inside a text that is
 * shown. The exported functions let no exception out, so logging cannot break its caller.
 */
#include "std/par/logger.h"

#include <algorithm>
#include <chrono>
#include <locale>

#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/memory/chunk.h"
#include "std/par/access.h"
#include "std/trc/secrets.h"
#include "std/trc/trace.h"
#include "std/trc/trace_stream.h"

namespace ZQPAR {
namespace {

// Limits the hex dump only; the size printed beside it is the full one.
constexpr size_t kMaxShownBytes = 128;

/// How a text or binary value that may hold a secret is written: its type, with a star where a value would be quoted.
constexpr std::wstring_view kHiddenText = L"(STRING_T)*";
constexpr std::wstring_view kHiddenBytes = L"BINARY_T *";

bool Contains(std::span<const std::wstring_view> names, std::wstring_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Prints day-month-year and the time in UTC, with no time zone applied.
std::wstring TimeText(int32_t seconds) {
    // The marker for an invalid time is shown with its number instead of being turned into a date.
    if (seconds == kInvalidTime)
        return ZQSTD::Format(L"<null> (%d)", seconds);
    const std::chrono::sys_seconds time{std::chrono::seconds(seconds)};
    // floor rounds towards the past, which keeps the clock part positive for times before 1970: -1
    // second gives 31-12-1969 23:59:59, where a plain cast would land on 1 January 1970.
    const auto midnight = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(midnight);
    const std::chrono::hh_mm_ss clock(time - midnight);
    return ZQSTD::Format(L"%02u-%02u-%d %02d:%02d:%02d", static_cast<unsigned>(date.day()),
                         static_cast<unsigned>(date.month()), static_cast<int>(date.year()),
                         static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                         static_cast<int>(clock.seconds().count()));
}

// A value of 200 bytes prints size = 200, the first 128 bytes in hex and three dots; one of
// exactly 128 bytes prints no dots.
std::wstring BytesText(BinaryValue& binary) {
    const size_t size = binary.GetSize();
    return ZQSTD::Format(L"BINARY_T (size = %zu): %ls%ls", size,
                         ZQSTD::Bin2HexW(binary.GetValue(), std::min(size, kMaxShownBytes)),
                         size > kMaxShownBytes ? L"..." : L"");
}

class TreeWriter {
public:
    TreeWriter(int level, const wchar_t* module, const wchar_t* const* hiddenNames) : m_out({}, level, module) {
        // The classic locale keeps numbers free of digit grouping, so 1234567 is never split by
        // separators.
        m_out.imbue(std::locale::classic());
        // The list ends with a null pointer, and a null list means no extra names.
        for (; hiddenNames && *hiddenNames; ++hiddenNames)
            m_hiddenNames.emplace_back(*hiddenNames);
    }

    // Writes the node's own line and then everything below it. The checks run in order: a null
    // value is reported as null even under a sensitive name, and a sensitive name hides its whole
    // subtree because it is tested before any descent.
    void WriteNode(const std::wstring& prefix, std::wstring_view name, Value* value, bool last) {
        m_out << prefix << L"+---" << name;
        // Below a node with later siblings the bar goes on, below the last one there are only
        // spaces. An int b inside a non-last container a of the root prints as four spaces, a bar,
        // three spaces and then +---b = (INT_T)5.
        const std::wstring childPrefix = prefix + (last ? L"    " : L"|   ");
        if (!value)
            m_out << L" = <null>\n";
        else if (IsSensitive(name))
            m_out << L" = <sensitive data>\n";
        else if (ParamsValue* nested = ValueAs<ParamsValue>(value))
            WriteEntries(childPrefix, nested->GetValue());
        else if (ArrayValue* array = ValueAs<ArrayValue>(value))
            WriteItems(childPrefix, *array);
        else
            WriteLeaf(name, *value) << L'\n';
    }

private:
    // The caller's names are compared exactly, case included, and add to the built-in test rather
    // than replace it.
    bool IsSensitive(std::wstring_view name) const {
        return ZQSTD::IsSecretName(name) || Contains(m_hiddenNames, name);
    }

    void WriteEntries(const std::wstring& prefix, Params* params) {
        m_out << (params ? L" (PARAMS_T)\n" : L" (PARAMS_T) <null> \n");
        std::vector<const wchar_t*> names;
        GetParamsNamesRaw(params, names);
        // Comparing pointers is enough to find the last entry, as the names in one container are
        // distinct.
        for (const wchar_t* name : names)
            WriteNode(prefix, name, GetValueNoThrow(params, name), name == names.back());
    }

    void WriteItems(const std::wstring& prefix, ArrayValue& array) {
        m_out << L" (ARRAY_T)\n";
        // Items are named by their index, so the name tests see "0" or "1" and not the name of the
        // array.
        for (size_t i = 0; i < array.GetSize(); ++i)
            WriteNode(prefix, std::to_wstring(i), array.At(i), i + 1 == array.GetSize());
    }

    /// Numbers, truth values and times hold no secret in any syntax; a text or bytes may, unless the name is known
    /// for one that holds none. A shown text still hides what its own syntax marks as secret.
    std::wostream& WriteLeaf(std::wstring_view name, Value& value) {
        m_out << L" = ";
        const bool shown = ZQSTD::ParameterHoldsNoSecret(name);
        switch (value.GetType()) {
        case Value::STRING_T:
            if (!shown)
                return m_out << kHiddenText;
            return m_out << L"(STRING_T)\"" << ZQSTD::MaskedValue(static_cast<StringValue&>(value).GetValue()) << L'"';
        case Value::BOOL_T:
            return m_out << L"(BOOL_T)" << (static_cast<BoolValue&>(value).GetValue() ? L"true" : L"false");
        case Value::INT_T:
            return m_out << L"(INT_T)" << static_cast<IntValue&>(value).GetValue();
        case Value::LONG_T:
            return m_out << L"(LONG_T)" << static_cast<LongValue&>(value).GetValue();
        case Value::DATE_TIME_T:
            return m_out << L"(DATE_TIME_T)" << TimeText(static_cast<DateTimeValue&>(value).GetValue());
        case Value::DATE_T:
            return m_out << L"(DATE_T)" << ZQSTD::AnsiToWide(static_cast<DateValue&>(value).GetValue());
        case Value::BINARY_T:
            if (!shown)
                return m_out << kHiddenBytes;
            return m_out << BytesText(static_cast<BinaryValue&>(value));
        case Value::FLOAT_T:
            return m_out << L"(FLOAT_T)" << static_cast<FloatValue&>(value).GetValue();
        case Value::DOUBLE_T:
            return m_out << L"(DOUBLE_T)" << static_cast<DoubleValue&>(value).GetValue();
        // A type without a case leaves just the equals sign on the line.
        default:
            return m_out;
        }
    }

    ZQSTDTRC::basic_tracestream<ZQSTDTRC::DefTracer> m_out;
    // Views into the caller's strings, which must outlive the writer.
    std::vector<std::wstring_view> m_hiddenNames;
};

}  // namespace
}  // namespace ZQPAR

void ZQPARLOG_LogParams3(int level, const wchar_t* module, ZQPAR::Params* params, const wchar_t* const* names) noexcept
    try {
    // The level is tested first, so an untraced call does not walk the tree. The root is wrapped
    // in a value with an empty name so that WriteNode treats it like any nested container; the
    // temporary lives until the whole statement ends.
    if (ZQSTD::IsTraced(level, module))
        ZQPAR::TreeWriter(level, module, names).WriteNode(L"", L"", ZQPAR::MakeParamsValue(params), true);
} catch (...) {
    ZQERR_TRACE_CAUGHT(L"", {5, level});
}

void ZQPARLOG_LogParams(int level, const wchar_t* module, ZQPAR::Params* params) noexcept {
    ZQPARLOG_LogParams3(level, module, params, nullptr);
}
