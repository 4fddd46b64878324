/*
 * Turns a command and its parameters into one T-SQL batch and runs it on the connection. The batch
 * declares a variable per parameter, set to a literal of its value, then calls the procedure or
 * runs the text with its ? markers replaced by the variables, and ends with a SELECT of the output
 * variables. Execute takes that last row back into the parameters, so the order of the parameters
 * must stay the same from the DECLARE to the reading of the row. Values travel as literals within
 * the text, which makes the quoting and the number formats here decide what the server stores.
 */
#include "platform/ado/command.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cwctype>
#include <utility>

#include "platform/ado/hex.h"

namespace platform::ado {
namespace {

// The longest declared lengths; a longer value needs (max).
constexpr int64_t kMaxBytes = 8000;
// A wide character takes two bytes, so the same 8000 bytes hold half as many.
constexpr int64_t kMaxCharacters = 4000;

// Null means that the type needs a length, which sends TypeName on to its second half. An integer
// type without a T-SQL counterpart takes a wider one: adUnsignedInt reaches 4294967295, which int
// cannot hold, and a signed adTinyInt may be negative, which tinyint cannot be.
const wchar_t* ScalarTypeName(DataType type) {
    switch (type) {
    case adTinyInt:
    case adSmallInt:
        return L"smallint";
    case adInteger:
    case adUnsignedSmallInt:
        return L"int";
    case adBigInt:
    case adUnsignedInt:
        return L"bigint";
    case adUnsignedTinyInt:
        return L"tinyint";
    case adUnsignedBigInt:
        // The largest value, 18446744073709551615, has 20 digits and passes the range of bigint.
        return L"decimal(20, 0)";
    case adSingle:
        return L"real";
    case adDouble:
        return L"float";
    case adBoolean:
        return L"bit";
    case adDBTimeStamp:
        // Three decimals are the milliseconds that Iso writes.
        return L"datetime2(3)";
    default:
        return nullptr;
    }
}

/// The type a parameter made without one is declared with: its value's. Declared as text, bytes would be read as
/// UTF-16 and could not reach a binary column.
DataType DeclaredType(const Parameter& parameter) {
    // Only the declaration uses this derived type; Literal and CheckLength are given the
    // parameter's own type, which stays adEmpty.
    if (parameter.Type() != adEmpty)
        return parameter.Type();
    switch (static_cast<int>(parameter.Value().Type())) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
        return adInteger;
    case VT_I8:
    case VT_UI4:
    case VT_UINT:
        return adBigInt;
    case VT_UI8:
        return adUnsignedBigInt;
    case VT_R4:
        return adSingle;
    case VT_R8:
        return adDouble;
    case VT_BOOL:
        return adBoolean;
    case VT_DATE:
        return adDBTimeStamp;
    case VT_ARRAY | VT_UI1:
        return adVarBinary;
    default:
        // Text, null, decimal and currency values end here. TypeName declares them as nvarchar,
        // which without a size is nvarchar(max).
        return adEmpty;
    }
}

/// The length of a character or binary type: its Size, or max beyond what the type can declare. A fixed type
/// without a size has the server's default of one.
std::wstring Length(int64_t size, bool fixed) {
    // Zero and negative sizes count as none given: 50 gives "(50)", while 0 gives "(1)" for a char
    // and "(max)" for a varchar.
    if (size <= 0)
        return fixed ? L"(1)" : L"(max)";
    return L"(" + std::to_wstring(size) + L")";
}

std::wstring TypeName(const Parameter& parameter) {
    const DataType type = DeclaredType(parameter);
    if (const wchar_t* scalar = ScalarTypeName(type))
        return scalar;
    const int64_t size = parameter.Size();
    const bool wide = type == adWChar || type == adVarWChar;
    // Beyond the limit a fixed type becomes a varying one, as only those have a (max) form: an
    // adWChar of 4001 is declared nvarchar(max). adLongVarBinary takes varbinary(max) whatever its
    // size.
    if (size > (wide ? kMaxCharacters : kMaxBytes) || type == adLongVarBinary)
        return type == adChar || type == adVarChar ? L"varchar(max)" : wide ? L"nvarchar(max)" : L"varbinary(max)";
    switch (type) {
    case adChar:
        return L"char" + Length(size, true);
    case adVarChar:
        return L"varchar" + Length(size, false);
    case adWChar:
        return L"nchar" + Length(size, true);
    case adBinary:
        return L"binary" + Length(size, true);
    case adVarBinary:
        return L"varbinary" + Length(size, false);
    default:
        return L"nvarchar" + Length(size, false);
    }
}

/// The server would cut a longer value to the declared length without a word.
void CheckLength(const Parameter& parameter, size_t index) {
    const Variant& value = parameter.Value();
    const int64_t size = parameter.Size();
    // Stays -1 for a value that is neither text nor bytes, such as a number, which the test below
    // lets pass.
    int64_t length = -1;
    if (value.Type() == VT_BSTR)
        length = Utf16Length(value.Text());
    else if (value.Type() == (VT_ARRAY | VT_UI1))
        length = static_cast<int64_t>(value.ByteArray().size());
    // A size of 0 sets no limit, and an output parameter is passed over because BatchText declares
    // it as NULL whatever value it holds. With size 3, "abcd" is refused here rather than stored
    // as "abc".
    if (ScalarTypeName(parameter.Type()) || parameter.Type() == adLongVarBinary || length < 0 || size <= 0 ||
        length <= size || parameter.Direction() == adParamOutput)
        return;
    throw ComError(kInvalidArgument, L"The value of parameter " + std::to_wstring(index + 1) +
                                         L" is longer than its size " + std::to_wstring(size));
}

// Writes the text as a Unicode literal that the server reads back unchanged: O'Brien becomes
// N'O''Brien'.
std::wstring QuoteText(const std::wstring& text) {
    std::wstring out = L"N'";
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\'') {
            out += L"''";
        } else if (c == L'\\' && i + 1 < text.size() && (text[i + 1] == L'\n' || text[i + 1] == L'\r')) {
            // A backslash before a line break continues the literal: doubling both keeps them.
            const size_t breakLength = text[i + 1] == L'\r' && i + 2 < text.size() && text[i + 2] == L'\n' ? 2 : 1;
            // The server drops a backslash together with the line break after it. Of two
            // backslashes and two breaks it drops the second backslash and the first break,
            // leaving one of each. A CR LF pair counts as one break and must be doubled as a pair.
            const std::wstring lineBreak = text.substr(i + 1, breakLength);
            out += L"\\\\";
            out += lineBreak;
            out += lineBreak;
            i += breakLength;
        } else if (c == L'\0') {
            // A zero character is not written into the batch itself: the literal is closed,
            // NCHAR(0) is joined on and a new literal opened.
            out += L"' + NCHAR(0) + N'";
        } else {
            out += c;
        }
    }
    return out + L"'";
}

// Writes the shortest digits that read back as the same double, whatever the locale: 0.5 stays
// "0.5" and 3 becomes "3e0".
std::wstring Digits(double value) {
    // Infinities and NaN have no literal in T-SQL.
    if (!std::isfinite(value))
        throw ComError(kInvalidArgument, L"A parameter is not a finite number");
    char buffer[64];
    const auto end = std::to_chars(buffer, std::end(buffer), value).ptr;
    std::wstring text(buffer, end);
    // A literal without a dot or an exponent would be read as a decimal, which may not hold it.
    if (text.find_first_of(L".e") == std::wstring::npos)
        text += L"e0";
    return text;
}

std::wstring Iso(Date date) {
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds{date.unixMs}};
    // Rounding down, not towards zero, keeps the time of day positive before 1970: -1 ms is
    // 1969-12-31 at 23:59:59.999.
    const sys_days day = floor<days>(time);
    const year_month_day civil{day};
    const hh_mm_ss clock{time - day};
    wchar_t buffer[40];
    // The form with a T is read the same under any language or date order of the session. With a
    // four-digit year it takes 25 characters, quotes included.
    swprintf(buffer, 40, L"'%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lld'", static_cast<int>(civil.year()),
             static_cast<unsigned>(civil.month()), static_cast<unsigned>(civil.day()),
             static_cast<long long>(clock.hours().count()), static_cast<long long>(clock.minutes().count()),
             static_cast<long long>(clock.seconds().count()), static_cast<long long>(clock.subseconds().count()));
    return buffer;
}

// BatchText and Execute must pick the output parameters by this same test, or the columns of the
// final SELECT would not match the parameters they are written to.
bool IsOutput(const Parameter& parameter) {
    return parameter.Direction() == adParamOutput || parameter.Direction() == adParamInputOutput;
}

// Names count from one: index 0 is @P1.
std::wstring MarkerName(size_t index) {
    return L"@P" + std::to_wstring(index + 1);
}

bool IsCharacterType(DataType type) {
    return type == adChar || type == adVarChar || type == adWChar || type == adVarWChar;
}

}  // namespace

// Where wchar_t has 32 bits, a character above U+FFFF is one element here but two units to the
// server, so "a" followed by an emoji counts as 3.
int64_t Utf16Length(const std::wstring& text) {
    return static_cast<int64_t>(text.size()) +
           std::count_if(text.begin(), text.end(), [](wchar_t c) { return static_cast<uint32_t>(c) > 0xFFFF; });
}

// Copies the text, putting what `marker` returns for the zero-based number of the marker in place
// of each ? that stands outside strings, quoted names and comments. In SELECT '?' WHERE a = ? only
// the last one is a marker, with number 0.
std::wstring ReplaceMarkers(const std::wstring& text, const std::wstring& (*marker)(size_t, void*), void* context) {
    std::wstring out;
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        const wchar_t c = text[i];
        const auto copyUntil = [&](size_t end) {
            // The append must come before i moves, as it starts from the old i.
            out.append(text, i, end - i);
            i = end;
        };
        if (c == L'\'' || c == L'"' || c == L'[') {
            const wchar_t close = c == L'[' ? L']' : c;
            size_t end = i + 1;
            for (; end < text.size(); ++end) {
                if (text[end] == close) {
                    // A doubled closing character stands for itself and does not end the literal
                    // or name, as in 'it''s' or [a]]b].
                    if (end + 1 < text.size() && text[end + 1] == close) {
                        ++end;
                        continue;
                    }
                    ++end;
                    break;
                }
            }
            // A literal that is never closed runs to the end of the text, so no marker is found
            // after it.
            copyUntil(std::min(end, text.size()));
        } else if (c == L'-' && i + 1 < text.size() && text[i + 1] == L'-') {
            // On the last line find returns npos, which min turns into the end of the text. The
            // line break itself is copied by the next round.
            copyUntil(std::min(text.find(L'\n', i), text.size()));
        } else if (c == L'/' && i + 1 < text.size() && text[i + 1] == L'*') {
            // Block comments nest in T-SQL.
            size_t end = i + 2;
            for (int depth = 1; end < text.size() && depth > 0;) {
                if (text.compare(end, 2, L"/*") == 0) {
                    ++depth;
                    end += 2;
                } else if (text.compare(end, 2, L"*/") == 0) {
                    --depth;
                    end += 2;
                } else {
                    ++end;
                }
            }
            copyUntil(std::min(end, text.size()));
        } else if (c == L'?') {
            out += marker(count++, context);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// `type` is the parameter's own type and matters only for numbers, which a character type gets as
// quoted text.
std::wstring Literal(const Variant& value, DataType type) {
    // A number for a character type is its text: the server would convert a real number with six digits only.
    const auto number = [&](std::wstring literal) {
        return IsCharacterType(type) ? QuoteText(value.ChangeType(VT_BSTR).Text()) : std::move(literal);
    };
    switch (value.Type()) {
    case VT_EMPTY:
    case VT_NULL:
        return L"NULL";
    case VT_BSTR:
        return QuoteText(value.Text());
    case VT_R4:
    case VT_R8:
        // Digits runs before the type is looked at, so a value that is not finite is refused for a
        // character type too.
        return number(Digits(value.Real()));
    case VT_BOOL:
        return value.BoolValue() ? L"1" : L"0";
    case VT_DATE:
        return Iso(value.DateValue());
    case VT_DECIMAL: {
        const std::string text = value.DecimalValue().ToText();
        return number({text.begin(), text.end()});
    }
    case VT_CY:
        return number(value.ChangeType(VT_BSTR).Text());
    case VT_UI8:
        return number(std::to_wstring(static_cast<uint64_t>(value.Integer())));
    default:
        if ((value.Type() & VT_ARRAY) != 0 && value.Type() == (VT_ARRAY | VT_UI1)) {
            const std::string digits = HexDigits(value.ByteArray());
            // An empty array gives a bare 0x, which T-SQL reads as an empty binary value.
            return L"0x" + std::wstring(digits.begin(), digits.end());
        }
        if ((value.Type() & VT_ARRAY) != 0)
            throw ComError(kTypeMismatch, L"An array cannot be a parameter");
        return number(std::to_wstring(value.Integer()));
    }
}

Connection& Command::ActiveConnection() const {
    if (!m_connection)
        throw ComError(kObjectClosed, L"The command has no connection");
    return *m_connection;
}

std::shared_ptr<Parameter> Command::CreateParameter(std::wstring name, DataType type, ParameterDirection direction,
                                                    int64_t size) const {
    // The new parameter is only returned: it does not join m_parameters here.
    return std::make_shared<Parameter>(std::move(name), type, direction, size);
}

std::shared_ptr<Parameter> Command::Item(int32_t index) const {
    // Indexes count from zero. The test for negative ones must come before the cast to size_t
    // below.
    if (index < 0 || index >= ParameterCount())
        throw ComError(kNoSuchItem,
                       L"Item cannot be found in the collection corresponding to the requested name or "
                       L"ordinal.");
    return m_parameters[static_cast<size_t>(index)];
}

std::shared_ptr<Parameter> Command::Item(const std::wstring& name) const {
    for (const auto& parameter : m_parameters) {
        const std::wstring& own = parameter->Name();
        // The sizes are compared first because std::equal reads as many characters of `name` as
        // `own` has. Case is ignored, and of two parameters with the same name the first is found.
        if (own.size() == name.size() && std::equal(own.begin(), own.end(), name.begin(), [](wchar_t a, wchar_t b) {
                return std::towlower(a) == std::towlower(b);
            }))
            return parameter;
    }
    throw ComError(kNoSuchItem,
                   L"Item cannot be found in the collection corresponding to the requested name or ordinal.");
}

// For the text SELECT ? and one adInteger parameter of 5 the batch is DECLARE @P1 int = 5; and, on
// the next line, SELECT @P1.
std::wstring Command::BatchText() const {
    std::wstring text;
    std::vector<std::wstring> outputs;
    for (size_t i = 0; i < m_parameters.size(); ++i) {
        const Parameter& parameter = *m_parameters[i];
        CheckLength(parameter, i);
        // A pure output parameter starts as NULL even if it holds a value from an earlier run; an
        // input-output one sends its value.
        text += (i == 0 ? L"DECLARE " : L", ") + MarkerName(i) + L" " + TypeName(parameter) + L" = " +
                Literal(parameter.Direction() == adParamOutput ? Variant::Null() : parameter.Value(), parameter.Type());
        if (IsOutput(parameter))
            outputs.push_back(MarkerName(i));
    }
    if (!text.empty())
        text += L";\n";
    if (m_type == adCmdStoredProc) {
        // Arguments are passed by position, in the order of m_parameters; the parameters' names
        // play no part.
        text += L"EXEC " + m_text;
        for (size_t i = 0; i < m_parameters.size(); ++i)
            text += (i == 0 ? L" " : L", ") + MarkerName(i) + (IsOutput(*m_parameters[i]) ? L" OUTPUT" : L"");
    } else {
        std::vector<std::wstring> names;
        for (size_t i = 0; i < m_parameters.size(); ++i)
            names.push_back(MarkerName(i));
        // ReplaceMarkers takes a plain function pointer, so the lambda captures nothing and
        // reaches the names through `context`. Too many markers raise an error, while surplus
        // parameters are merely declared and left unused.
        text += ReplaceMarkers(
            m_text,
            [](size_t index, void* context) -> const std::wstring& {
                auto& all = *static_cast<std::vector<std::wstring>*>(context);
                if (index >= all.size())
                    throw ComError(kInvalidArgument, L"The text has more markers than the command has parameters");
                return all[index];
            },
            &names);
    }
    if (!outputs.empty()) {
        // The line break keeps the SELECT out of a line comment that may end the text.
        text += L";\nSELECT ";
        for (size_t i = 0; i < outputs.size(); ++i)
            text += (i == 0 ? L"" : L", ") + outputs[i];
    }
    return text;
}

std::vector<ResultSet> Command::Execute() {
    // Without parameters the text goes as it is, so that the temporary tables it makes outlive it.
    std::vector<ResultSet> results = ActiveConnection().Run(!m_parameters.empty()       ? BatchText()
                                                            : m_type == adCmdStoredProc ? L"EXEC " + m_text
                                                                                        : m_text,
                                                            m_timeout);
    // Filled in the order of m_parameters, as BatchText lists the columns of its SELECT.
    std::vector<Parameter*> outputs;
    for (const auto& parameter : m_parameters) {
        if (IsOutput(*parameter))
            outputs.push_back(parameter.get());
    }
    if (outputs.empty())
        return results;
    // The outputs come last, after the results of the text.
    auto last = std::find_if(results.rbegin(), results.rend(), [](const ResultSet& r) { return r.open; });
    // Searching from the end for an open result passes over plain row counts, which come closed.
    // One row with a column per output is required, so that a result of another shape is not
    // written into the parameters.
    if (last == results.rend() || last->rows.size() != 1 || last->rows[0].size() != outputs.size())
        throw ComError(kFail, L"The output parameters did not come back");
    for (size_t i = 0; i < outputs.size(); ++i)
        outputs[i]->SetValue(last->rows[0][i]);
    // A reverse iterator's base() points one element further on, so the base of the next one is
    // the element `last` itself. Only the outputs' result is removed.
    results.erase(std::next(last).base());
    // Callers get at least one result, as they do from the connection's Run, even if the outputs
    // were all that came back.
    if (results.empty())
        results.emplace_back();
    return results;
}

}  // namespace platform::ado
