#include "platform/ado/connection.h"

#include <ctpublic.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/ado/client_message.h"
#include "platform/ado/hex.h"
#include "platform/ado/login_deadline.h"
#include "platform/name_lookup.h"
#include "platform/text.h"

namespace platform::ado {
namespace {

constexpr const char* kSection = "dbexec2_server";
constexpr CS_INT kSeverityWarning = 10;
constexpr CS_INT kNativeLoginFailed = 18456;
constexpr CS_INT kClientLoginFailed = 20002;
// The client library's own messages number from 20000 and rate themselves from 1 to 11; those of the API layer
// carry a layer in their top byte and rate themselves from 0 to 7.
constexpr CS_INT kLibraryTimeout = 20003;
constexpr CS_INT kLibrarySeverityCommunication = 9;
constexpr uint32_t kLayerMask = 0xFF000000;
// A character conversion that the library could not make whole: it names the first unavailable between two
// character sets whose names it leaves unfilled, also when the bytes that it converts form no whole character; in
// the second it replaced bytes that form no character.
constexpr CS_INT kLibraryConversionUnavailable = 2401;
constexpr CS_INT kLibraryCharactersReplaced = 2403;
constexpr int kDefaultPort = 1433;

// Server types that ct_data_info reports and the described type does not tell apart.
constexpr CS_INT kServerUnique = 36;
constexpr CS_INT kServerDate = 40;
constexpr CS_INT kServerTime = 41;
constexpr CS_INT kServerDateTime2 = 42;
constexpr CS_INT kServerDateTimeOffset = 43;
constexpr CS_INT kServerVariant = 98;
constexpr CS_INT kServerXml = 241;

constexpr int64_t kDaysFrom1900To1970 = 25'567;
constexpr size_t kGuidBytes = 16;
constexpr int64_t kMsPerDay = 86'400'000;

/// The layout in which the client library hands out date, time, datetime2 and datetimeoffset cells.
struct DateTimeAll {
    uint64_t time;  ///< In 100 ns.
    int32_t date;   ///< Days since 1900-01-01.
    int16_t offset;
    uint16_t flags;  ///< Bit 13: a time is set; bit 14: a date; bit 15: an offset.
};
static_assert(sizeof(DateTimeAll) == 16);
constexpr uint16_t kHasDate = 1 << 14;
constexpr uint16_t kHasOffset = 1 << 15;

std::mutex g_connectLock;

CS_RETCODE OnClientMessage(CS_CONTEXT*, CS_CONNECTION* connection, CS_CLIENTMSG* message);
CS_RETCODE OnServerMessage(CS_CONTEXT*, CS_CONNECTION* connection, CS_SERVERMSG* message);

CS_CONTEXT* Context() {
    static CS_CONTEXT* const context = [] {
        CS_CONTEXT* created = nullptr;
        if (cs_ctx_alloc(CS_VERSION_100, &created) != CS_SUCCEED || ct_init(created, CS_VERSION_100) != CS_SUCCEED)
            throw ComError(kFail, L"The SQL Server client library cannot start");
        ct_callback(created, nullptr, CS_SET, CS_CLIENTMSG_CB, reinterpret_cast<CS_VOID*>(OnClientMessage));
        ct_callback(created, nullptr, CS_SET, CS_SERVERMSG_CB, reinterpret_cast<CS_VOID*>(OnServerMessage));
        return created;
    }();
    return context;
}

std::wstring Widen(const char* text) {
    return text ? platform::DecodeUtf8(text) : std::wstring();
}

std::wstring Two(int64_t value, int width = 2) {
    std::wstring text = std::to_wstring(value);
    return std::wstring(static_cast<size_t>(std::max<int64_t>(0, width - static_cast<int64_t>(text.size()))), L'0') +
           text;
}

std::wstring TimeText(uint64_t time100ns) {
    const uint64_t seconds = time100ns / 10'000'000;
    return Two(static_cast<int64_t>(seconds / 3600)) + L":" + Two(static_cast<int64_t>(seconds / 60 % 60)) + L":" +
           Two(static_cast<int64_t>(seconds % 60)) + L"." + Two(static_cast<int64_t>(time100ns % 10'000'000), 7);
}

Variant DecodeDateTimeAll(std::string_view raw, CS_INT serverType) {
    DateTimeAll value{};
    if (raw.size() != sizeof value)
        return Variant::Error(L"Unexpected date layout from the client library");
    std::memcpy(&value, raw.data(), sizeof value);
    if (serverType == kServerTime || (value.flags & kHasDate) == 0)
        return Variant::Bstr(TimeText(value.time));
    if (serverType == kServerDateTimeOffset || (value.flags & kHasOffset) != 0) {
        constexpr int64_t kTicksPerDay = kMsPerDay * 10'000;
        const int64_t local =
            value.date * kTicksPerDay + static_cast<int64_t>(value.time) + value.offset * 600'000'000LL;
        // Days before 1900 count below zero: take the day down and the time of day up from it.
        int64_t days = local / kTicksPerDay;
        int64_t ticks = local % kTicksPerDay;
        if (ticks < 0) {
            ticks += kTicksPerDay;
            --days;
        }
        const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days - kDaysFrom1900To1970}}};
        const int32_t offset = value.offset < 0 ? -value.offset : value.offset;
        return Variant::Bstr(Two(static_cast<int>(date.year()), 4) + L"-" + Two(static_cast<unsigned>(date.month())) +
                             L"-" + Two(static_cast<unsigned>(date.day())) + L" " +
                             TimeText(static_cast<uint64_t>(ticks)) + (value.offset < 0 ? L" -" : L" +") +
                             Two(offset / 60) + L":" + Two(offset % 60));
    }
    const int64_t ms = (value.date - kDaysFrom1900To1970) * kMsPerDay + static_cast<int64_t>(value.time / 10'000);
    return Variant::FromDate({ms});
}

Decimal DecodeNumeric(const CS_NUMERIC& numeric) {
    Decimal result;
    result.scale = numeric.scale;
    result.negative = numeric.array[0] != 0;
    // Bytes of a number of each precision, its sign included.
    static constexpr uint8_t kBytes[] = {1,  2,  2,  3,  3,  4,  4,  4,  5,  5,  6,  6,  6,  7,  7,  8,
                                         8,  9,  9,  9,  10, 10, 11, 11, 11, 12, 12, 13, 13, 14, 14, 14,
                                         15, 15, 16, 16, 16, 17, 17, 18, 18, 19, 19, 19, 20, 20, 21, 21};
    const int bytes = numeric.precision < std::size(kBytes) ? kBytes[numeric.precision] - 1 : 17;
    for (int i = 1; i < CS_MAX_NUMLEN && i <= bytes; ++i)
        result.magnitude = result.magnitude << 8 | numeric.array[i];
    return result;
}

int64_t ReadInt(std::string_view raw) {
    int64_t value = 0;
    switch (raw.size()) {
    case 1:
        return static_cast<int8_t>(raw[0]);
    case 2: {
        int16_t v;
        std::memcpy(&v, raw.data(), 2);
        return v;
    }
    case 4: {
        int32_t v;
        std::memcpy(&v, raw.data(), 4);
        return v;
    }
    case 8:
        std::memcpy(&value, raw.data(), 8);
        return value;
    default:
        return 0;
    }
}

Variant DateTimeOf(const CS_DATETIME& value) {
    return Variant::FromDate({(value.dtdays - kDaysFrom1900To1970) * kMsPerDay + (value.dttime * 10LL + 1) / 3});
}

Variant DateTime4Of(const CS_DATETIME4& value) {
    return Variant::FromDate({(value.days - kDaysFrom1900To1970) * kMsPerDay + value.minutes * 60'000LL});
}

/// A uniqueidentifier's 16 bytes as text: braced, upper case, the first three groups little-endian on the wire.
std::string GuidText(std::string_view raw) {
    const auto* b = reinterpret_cast<const uint8_t*>(raw.data());
    const uint8_t swapped[] = {b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6]};
    const std::string first = HexDigits(swapped);
    const std::string last = HexDigits({b + 8, 8});
    return "{" + first.substr(0, 8) + "-" + first.substr(8, 4) + "-" + first.substr(12, 4) + "-" + last.substr(0, 4) +
           "-" + last.substr(4) + "}";
}

/// Room for the text that ReadRows binds a sql_variant cell to; a longer value arrives cut to it.
constexpr CS_INT kVariantTextRoom = 255;
constexpr size_t kVariantDateRaw = 16;

template <class T>
T RawAs(std::string_view raw) {
    T value{};
    std::memcpy(&value, raw.data(), std::min(raw.size(), sizeof value));
    return value;
}

/// The library's text of a date or time in a sql_variant: "Feb 29 2024 01:02AM".
bool IsDateText(const std::string& text) {
    return text.size() >= 11 && std::isalpha(static_cast<unsigned char>(text[0])) &&
           std::isalpha(static_cast<unsigned char>(text[1])) && std::isalpha(static_cast<unsigned char>(text[2])) &&
           text[3] == ' ';
}

/// The text as a decimal number, or nothing when it is none.
std::optional<Decimal> DecimalOfText(const std::string& text) {
    if (text.empty() || text.find_first_not_of("-0123456789.") != std::string::npos)
        return std::nullopt;
    try {
        return Variant::Bstr(platform::DecodeUtf8(text)).ChangeType(VT_DECIMAL).DecimalValue();
    } catch (const ComError&) {
        return std::nullopt;
    }
}

/// Money in ten-thousandths whose text is `text`, which money always writes with four decimals.
bool IsMoneyText(int64_t units, const std::string& text) {
    const std::optional<Decimal> value = DecimalOfText(text);
    return value && value->scale == 4 && value->negative == (units < 0) &&
           value->magnitude == static_cast<unsigned __int128>(units < 0 ? -static_cast<__int128>(units) : units);
}

template <class Real>
bool IsRealText(Real value, const std::string& text) {
    Real parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    return error == std::errc() && end == text.data() + text.size() && parsed == value;
}

/// A decimal arrives as 17 bytes, precision, scale and sign before its digits; its text holds every digit.
std::optional<Decimal> VariantDecimal(const std::string& raw, const std::string& text) {
    constexpr uint8_t kMaxPrecision = 38;
    constexpr size_t kDecimalRaw = 17;
    if (raw.size() != kDecimalRaw)
        return std::nullopt;
    const auto precision = static_cast<uint8_t>(raw[0]);
    const auto scale = static_cast<uint8_t>(raw[1]);
    const auto sign = static_cast<uint8_t>(raw[2]);
    if (precision == 0 || precision > kMaxPrecision || scale > precision || sign > 1)
        return std::nullopt;
    const std::optional<Decimal> value = DecimalOfText(text);
    if (!value || value->scale != scale || (value->negative && value->magnitude != 0) != (sign == 1))
        return std::nullopt;
    return value;
}

/// Whether 16 bytes are a date or time in the library's own form, as no bytes that it converted as text would be.
bool IsDateTimeAllForm(const std::string& raw) {
    constexpr int64_t kTicksPerDay = kMsPerDay * 10'000;
    constexpr int32_t kFirstDay = -693'595;  // 0001-01-01
    constexpr int32_t kLastDay = 2'958'463;  // 9999-12-31
    constexpr int16_t kWidestOffset = 14 * 60;
    constexpr uint16_t kReservedFlags = 0x1FF8;
    DateTimeAll value{};
    if (raw.size() != sizeof value)
        return false;
    std::memcpy(&value, raw.data(), sizeof value);
    return value.time < static_cast<uint64_t>(kTicksPerDay) && value.date >= kFirstDay && value.date <= kLastDay &&
           value.offset >= -kWidestOffset && value.offset <= kWidestOffset && (value.flags & kReservedFlags) == 0;
}

/// Character types arrive converted to the client's UTF-8: the bytes are the text, uncut. The text's cut may fall
/// before a whole character of up to four bytes.
bool IsCharacterValue(const std::string& raw, const std::string& text) {
    constexpr size_t kLongestCharacter = 4;
    const bool textMayBeCut = text.size() + kLongestCharacter >= static_cast<size_t>(kVariantTextRoom - 1);
    return raw.compare(0, text.size(), text) == 0 && (raw.size() == text.size() || textMayBeCut);
}

/// What has passed before in a sql_variant column, which decides whether the client library still hands its values
/// over as they are.
enum class VariantHistory : uint8_t {
    kNothing,
    /// An empty value: an empty character value makes the library garble what follows as a character value does,
    /// an empty binary one does not, and the library tells neither apart.
    kEmptyValue,
    kCharacter,
};

constexpr const wchar_t* kGarbledAfterCharacter =
    L"The client library cannot read this sql_variant value: a character value came before it in its column";
constexpr const wchar_t* kGarbledAfterEmptyValue =
    L"The client library cannot read this sql_variant value: an empty value came before it in its column, and the "
    L"library does not tell whether that was a character value, after which it garbles this one";

/// Once a character value has passed in a sql_variant column, the library converts the bytes of every later value
/// of the column from that value's character set, except text, decimals and the date and time types that it reads
/// into a form of its own; neither those bytes nor their text are the value any more. The value when it is of such a
/// type, else nothing.
std::optional<Variant> DecodeKeptAfterCharacter(const std::string& raw, const std::string& text) {
    if (IsCharacterValue(raw, text))
        return Variant::BstrFromUtf8(raw);
    if (IsDateText(text) && IsDateTimeAllForm(raw))
        return DecodeDateTimeAll(raw, kServerVariant);
    if (const std::optional<Decimal> value = VariantDecimal(raw, text))
        return Variant::FromDecimal(*value);
    return std::nullopt;
}

/// sql_variant comes as the raw bytes of its base type, which the library keeps to itself, and as the text that
/// the library converts it to. Only the type whose bytes give exactly that text is taken; the bytes, not the
/// text, carry the value wherever the text could be cut or rounded. A character value, empty or not, sets
/// `history`.
Variant DecodeVariantAsHandedOver(const std::string& raw, const std::string& text, VariantHistory& history) {
    const size_t size = raw.size();
    if (size == 1 || size == 2 || size == 4 || size == 8) {
        const int64_t number = size == 1 ? static_cast<uint8_t>(raw[0]) : ReadInt(raw);
        if (std::to_string(number) == text) {
            if (size == 8)
                return Variant::FromDecimal(Decimal::FromInt64(number));
            return size == 1   ? Variant::UI1(static_cast<uint8_t>(number))
                   : size == 2 ? Variant::I2(static_cast<int16_t>(number))
                               : Variant::I4(static_cast<int32_t>(number));
        }
    }
    if (IsCharacterValue(raw, text)) {
        history = raw.empty() ? VariantHistory::kEmptyValue : VariantHistory::kCharacter;
        return Variant::BstrFromUtf8(raw);
    }
    if (size == sizeof(double) && IsRealText(RawAs<double>(raw), text))
        return Variant::R8(RawAs<double>(raw));
    if (size == sizeof(float) && IsRealText(RawAs<float>(raw), text))
        return Variant::R4(RawAs<float>(raw));
    if (size == sizeof(CS_MONEY)) {
        const auto money = RawAs<CS_MONEY>(raw);
        const int64_t units = static_cast<int64_t>(money.mnyhigh) << 32 | money.mnylow;
        if (IsMoneyText(units, text))
            return Variant::Cy(units);
    }
    if (size == sizeof(CS_MONEY4) && IsMoneyText(RawAs<CS_MONEY4>(raw).mny4, text))
        return Variant::Cy(RawAs<CS_MONEY4>(raw).mny4);
    if (IsDateText(text)) {
        if (size == sizeof(CS_DATETIME))
            return DateTimeOf(RawAs<CS_DATETIME>(raw));
        if (size == sizeof(CS_DATETIME4))
            return DateTime4Of(RawAs<CS_DATETIME4>(raw));
        if (size == kVariantDateRaw)
            return DecodeDateTimeAll(raw, kServerVariant);
    }
    if (size == kGuidBytes && text.size() + 2 == GuidText(raw).size() &&
        strcasecmp(("{" + text + "}").c_str(), GuidText(raw).c_str()) == 0)
        return Variant::BstrFromUtf8(GuidText(raw));
    if (const std::optional<Decimal> value = VariantDecimal(raw, text))
        return Variant::FromDecimal(*value);
    // Binary types have no text: the library converts none, and the bound text was emptied before the fetch.
    if (text.empty() && size > 0)
        return Variant::Bytes({reinterpret_cast<const uint8_t*>(raw.data()), raw.size()});
    // The cell fails when read, the rest of the results is read as usual.
    return Variant::Error(L"The client library cannot read this sql_variant value: its bytes match no type");
}

/// A sql_variant value after what came before in its column, which `history` tells and learns.
Variant DecodeVariant(const std::string& raw, const std::string& text, VariantHistory& history) {
    switch (history) {
    case VariantHistory::kCharacter:
        return DecodeKeptAfterCharacter(raw, text).value_or(Variant::Error(kGarbledAfterCharacter));
    case VariantHistory::kEmptyValue:
        if (std::optional<Variant> kept = DecodeKeptAfterCharacter(raw, text)) {
            if (!raw.empty() && IsCharacterValue(raw, text))
                history = VariantHistory::kCharacter;
            return *std::move(kept);
        }
        // Bytes that the library converted are well-formed UTF-8, its client character set. Bytes that are not came
        // as they were sent, which shows that the empty value was binary.
        if (platform::IsValidUtf8(raw))
            return Variant::Error(kGarbledAfterEmptyValue);
        history = VariantHistory::kNothing;
        break;
    case VariantHistory::kNothing:
        break;
    }
    return DecodeVariantAsHandedOver(raw, text, history);
}

/// One cell from its bytes as the client library holds them, of the described type and the server's type; no
/// sql_variant.
Variant DecodeCell(const CS_DATAFMT& format, CS_INT server, std::string_view raw) {
    if (server == kServerXml)
        return Variant::BstrFromUtf8(raw);
    if (server == kServerDate || server == kServerTime || server == kServerDateTime2 || server == kServerDateTimeOffset)
        return DecodeDateTimeAll(raw, server);
    switch (format.datatype) {
    case CS_TINYINT_TYPE:
        return Variant::UI1(raw.empty() ? 0 : static_cast<uint8_t>(raw[0]));
    case CS_SMALLINT_TYPE:
        return Variant::I2(static_cast<int16_t>(ReadInt(raw)));
    case CS_INT_TYPE:
        return Variant::I4(static_cast<int32_t>(ReadInt(raw)));
    case CS_BIGINT_TYPE:
        return Variant::FromDecimal(Decimal::FromInt64(ReadInt(raw)));
    case CS_BIT_TYPE:
        return Variant::Bool(!raw.empty() && raw[0] != 0);
    case CS_REAL_TYPE:
        return Variant::R4(RawAs<float>(raw));
    case CS_FLOAT_TYPE:
        return Variant::R8(RawAs<double>(raw));
    case CS_MONEY_TYPE: {
        const auto value = RawAs<CS_MONEY>(raw);
        return Variant::Cy(static_cast<int64_t>(value.mnyhigh) << 32 | value.mnylow);
    }
    case CS_MONEY4_TYPE:
        return Variant::Cy(RawAs<CS_MONEY4>(raw).mny4);
    case CS_NUMERIC_TYPE:
    case CS_DECIMAL_TYPE:
        return Variant::FromDecimal(DecodeNumeric(RawAs<CS_NUMERIC>(raw)));
    case CS_DATETIME_TYPE:
        return DateTimeOf(RawAs<CS_DATETIME>(raw));
    case CS_DATETIME4_TYPE:
        return DateTime4Of(RawAs<CS_DATETIME4>(raw));
    case CS_UNIQUE_TYPE:
        if (raw.size() != kGuidBytes)
            break;
        return Variant::BstrFromUtf8(GuidText(raw));
    case CS_BINARY_TYPE:
    case CS_LONGBINARY_TYPE:
    case CS_VARBINARY_TYPE:
    case CS_IMAGE_TYPE:
        if (server == kServerUnique)
            break;
        return Variant::Bytes({reinterpret_cast<const uint8_t*>(raw.data()), raw.size()});
    default:
        break;
    }
    return Variant::BstrFromUtf8(raw);
}

/// Columns whose values are kept whole in a buffer of their declared size. time, datetimeoffset, sql_variant, xml
/// and long or (max) values go through ct_get_data: the library cuts the first ones to microseconds and drops the
/// offset on binding, and the others may be longer than any buffer.
constexpr CS_INT kLongestBound = 16'384;

/// date and datetime2 bind as microseconds since 0000-01-01, which keeps more than the milliseconds of a DATE.
bool BindsAsMicroseconds(CS_INT server) {
    return server == kServerDate || server == kServerDateTime2;
}

constexpr int64_t kDaysFrom0000To1900 = 693'961;
constexpr uint64_t kMicrosecondsPerDay = 86'400'000'000;

Variant DateOfMicroseconds(uint64_t microseconds) {
    const auto days1900 = static_cast<int64_t>(microseconds / kMicrosecondsPerDay) - kDaysFrom0000To1900;
    const auto ms = static_cast<int64_t>(microseconds % kMicrosecondsPerDay / 1000);
    return Variant::FromDate({(days1900 - kDaysFrom1900To1970) * kMsPerDay + ms});
}

bool MayBind(const CS_DATAFMT& format, CS_INT server) {
    if (BindsAsMicroseconds(server))
        return true;
    if (server == CS_ILLEGAL_TYPE || server == kServerVariant || server == kServerXml || server == kServerTime ||
        server == kServerDateTimeOffset)
        return false;
    switch (format.datatype) {
    case CS_TINYINT_TYPE:
    case CS_SMALLINT_TYPE:
    case CS_INT_TYPE:
    case CS_BIGINT_TYPE:
    case CS_BIT_TYPE:
    case CS_REAL_TYPE:
    case CS_FLOAT_TYPE:
    case CS_MONEY_TYPE:
    case CS_MONEY4_TYPE:
    case CS_DATETIME_TYPE:
    case CS_DATETIME4_TYPE:
    case CS_NUMERIC_TYPE:
    case CS_DECIMAL_TYPE:
    case CS_UNIQUE_TYPE:
        return true;
    case CS_CHAR_TYPE:
    case CS_BINARY_TYPE:
        return server != kServerUnique && format.maxlength > 0 && format.maxlength <= kLongestBound;
    default:
        return false;
    }
}

/// The room a bound column needs: its declared size, which the library never lets a value pass.
CS_INT BoundRoom(const CS_DATAFMT& format, CS_INT server) {
    if (BindsAsMicroseconds(server))
        return sizeof(uint64_t);
    switch (format.datatype) {
    case CS_NUMERIC_TYPE:
    case CS_DECIMAL_TYPE:
        return sizeof(CS_NUMERIC);
    case CS_UNIQUE_TYPE:
        return std::max<CS_INT>(format.maxlength, kGuidBytes);
    case CS_CHAR_TYPE:
    case CS_BINARY_TYPE:
        return format.maxlength;
    default:
        return std::max<CS_INT>(format.maxlength, sizeof(CS_NUMERIC));
    }
}

/// Where the library is sent in one turn of a login: the server by an address, or by its name where the library
/// checks the server's certificate against it, which its look-up then finds as `pinned` alone (PinnedLookUp). The
/// turn's sockets go to `peers`, and any where that is empty.
struct LoginTarget {
    ServerAddress address;
    std::vector<platform::TcpPeer> peers;
    std::string pinned;
};

}  // namespace

/// The client library's handles of one connection, and the messages of its current call.
class Connection::Session {
public:
    ~Session() {
        if (m_command)
            ct_cmd_drop(m_command);
        if (m_connection) {
            if (m_connected && ct_close(m_connection, CS_UNUSED) != CS_SUCCEED)
                ct_close(m_connection, CS_FORCE_CLOSE);
            ct_con_drop(m_connection);
        }
    }

    /// Logs in to `target` within `turn` of a login time-out of `seconds` (0: no limit), or within `left` of it, all
    /// that is left, once the server has answered within its turn. Raises ComError: kLoginRefused where the server
    /// refused it, else kFail.
    void Connect(const ConnectionSettings& settings, const LoginTarget& target, std::chrono::milliseconds turn,
                 std::chrono::milliseconds left, int32_t seconds);
    std::vector<ResultSet> Run(const std::string& text, bool keepResults, bool& failed, int& completed,
                               int32_t timeout = 0);

    /// Sends a text, whose results are then read with NextResult and FetchRows. False when it failed already.
    bool Send(const std::string& text, int32_t timeout);
    /// Reads on to the next result, dropping the rows of the current one that were not fetched. A row result
    /// comes open with its fields, its rows left for FetchRows; a count comes closed. False after the last.
    bool NextResult(ResultSet& result);
    /// Appends up to `count` rows of the current row result; false once it has ended.
    bool FetchRows(std::vector<std::vector<Variant>>& rows, size_t count);
    /// Stops the text in flight; the session stays usable when the server acknowledges it.
    void Cancel();
    bool Failed() const { return m_failed; }
    int Completed() const { return m_completed; }

    /// The first expiry of a time-out asks the server to stop and waits for its answer; a second one gives up
    /// the connection. Returns whether to go on waiting.
    bool OnTimeout(CS_CONNECTION* connection);

    void Clear() {
        m_records.clear();
        m_serverError = false;
        m_clientError = false;
    }
    /// What the client library is to do next: CS_FAIL gives the call up, CS_SUCCEED waits on.
    CS_RETCODE AddClientMessage(const CS_CLIENTMSG& message);
    void AddServerMessage(const CS_SERVERMSG& message);
    /// The text of a message of the client library, in words of ours where its own would mislead or carry formats
    /// that it never filled.
    std::wstring ClientMessageText(const CS_CLIENTMSG& message) const;

    std::vector<ErrorRecord> m_records;
    bool m_serverError = false;
    bool m_clientError = false;
    bool m_connecting = false;
    bool m_encrypting = false;  ///< The login being made requires TLS.
    bool m_connected = false;
    bool m_dead = false;

private:
    /// Describes the columns of the row result that ct_results has just reported.
    void DescribeRows(ResultSet& result);
    /// Reads the rest of the current row result and drops it.
    void DropRows();
    /// The columns' types as the server declared them, learned before the first row is fetched.
    std::vector<CS_INT> ServerTypes(CS_INT columns);
    /// Binds the columns whose every value fits a buffer of their declared size, so that ct_fetch fills them.
    void BindColumns(const std::vector<CS_INT>& serverTypes);
    /// Reads a cell through ct_get_data: a long, (max), time, datetimeoffset or sql_variant column, or a row that
    /// failed its binds.
    Variant ReadCell(CS_INT item, const CS_DATAFMT& format, std::string_view boundText);
    /// A cell of a bound column from its buffer.
    Variant BoundCell(size_t column) const;

    CS_CONNECTION* m_connection = nullptr;
    CS_COMMAND* m_command = nullptr;

    // The text in flight and the row result being read.
    bool m_inFlight = false;
    bool m_rowsOpen = false;
    bool m_rowsBeforeDone = false;
    bool m_failed = false;
    int m_completed = 0;
    bool m_timedOut = false;
    std::vector<CS_DATAFMT> m_formats;
    std::vector<std::array<char, kVariantTextRoom + 1>> m_texts;
    // For each sql_variant column of the row result: what has passed in it (see DecodeVariant).
    std::vector<VariantHistory> m_variantHistory;
    std::vector<CS_INT> m_lengths;
    std::vector<CS_SMALLINT> m_indicators;
    // The bound columns: the server's type, where the buffer starts in m_buffer, and its room; room 0 is unbound.
    std::vector<CS_INT> m_serverTypes;
    std::vector<size_t> m_offsets;
    std::vector<CS_INT> m_rooms;
    std::vector<char> m_buffer;
};

namespace {

Connection::Session* SessionOf(CS_CONNECTION* connection) {
    // The connection keeps the bytes of an untyped pointer to its session.
    void* session = nullptr;
    if (!connection || ct_con_props(connection, CS_GET, CS_USERDATA, &session, sizeof session, nullptr) != CS_SUCCEED)
        return nullptr;
    return static_cast<Connection::Session*>(session);
}

CS_RETCODE OnClientMessage(CS_CONTEXT*, CS_CONNECTION* connection, CS_CLIENTMSG* message) {
    Connection::Session* session = SessionOf(connection);
    if (session && message->msgnumber == kLibraryTimeout && session->OnTimeout(connection))
        return CS_SUCCEED;
    return session ? session->AddClientMessage(*message) : CS_FAIL;
}

CS_RETCODE OnServerMessage(CS_CONTEXT*, CS_CONNECTION* connection, CS_SERVERMSG* message) {
    if (Connection::Session* session = SessionOf(connection))
        session->AddServerMessage(*message);
    return CS_SUCCEED;
}

/// The file in memory that FREETDSCONF names for the whole life of the process. Each connect writes its section
/// into it under g_connectLock and empties it again once the library has read it, so that the environment is set
/// once and never changes while other threads read it.
class ConfigFile {
public:
    ConfigFile() : m_fd(memfd_create("dbexec2-freetds", MFD_CLOEXEC)) {
        if (m_fd < 0)
            throw ComError(kFail, L"Cannot prepare the client configuration");
        setenv("FREETDSCONF", ("/proc/self/fd/" + std::to_string(m_fd)).c_str(), 1);
    }

    /// The one file, made on the first call.
    static ConfigFile& Instance() {
        static ConfigFile file;
        return file;
    }

    /// Holds `text` until the object goes. Only under g_connectLock.
    class Section {
    public:
        Section(ConfigFile& file, const std::string& text) : m_file(file) {
            if (!m_file.Write(text))
                throw ComError(kFail, L"Cannot prepare the client configuration");
        }
        Section(const Section&) = delete;
        Section& operator=(const Section&) = delete;
        // A section left behind is only read by the next connect, which writes its own first.
        ~Section() { m_file.Write({}); }

    private:
        ConfigFile& m_file;
    };

private:
    bool Write(const std::string& text) {
        return ftruncate(m_fd, 0) == 0 &&
               pwrite(m_fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
    }

    int m_fd;  ///< Kept open for as long as the process runs, for the library to open it again by its name.
};

std::string ConfigText(const ConnectionSettings& settings, const ServerAddress& address) {
    std::string text = std::string("[") + kSection + "]\n\thost = " + address.host + "\n";
    if (address.port != 0)
        text += "\tport = " + std::to_string(address.port) + "\n";
    else if (!address.instance.empty())
        text += "\tinstance = " + address.instance + "\n";
    else
        text += "\tport = " + std::to_string(kDefaultPort) + "\n";
    text += "\ttds version = 7.4\n\tclient charset = UTF-8\n";
    if (settings.encrypt) {
        const char* caFile = std::getenv("SSL_CERT_FILE");
        // Without a CA file the library would accept any certificate.
        text += "\tencryption = require\n\tca file = " + std::string(caFile && *caFile ? caFile : "system") +
                "\n\tcheck certificate hostname = yes\n";
    } else {
        text += "\tencryption = request\n";
    }
    return text;
}

/// The end of one login, name look-up included; a time-out of 0 or less is none.
class TryDeadline {
public:
    explicit TryDeadline(int32_t seconds)
        : m_seconds(std::max(seconds, 0)), m_end(std::chrono::steady_clock::now() + std::chrono::seconds(m_seconds)) {}

    bool IsLimited() const { return m_seconds > 0; }
    int32_t Seconds() const { return m_seconds; }

    /// What is left of the time, none once it has passed; a large value when there is no limit.
    std::chrono::milliseconds Left() const {
        if (!IsLimited())
            return std::chrono::milliseconds(INT32_MAX);
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(m_end - std::chrono::steady_clock::now()),
                        std::chrono::milliseconds(0));
    }

    /// What the next of `addressesLeft` addresses may take of what is left (platform::AddressTurnMs).
    std::chrono::milliseconds TurnOf(size_t addressesLeft) const {
        return IsLimited() ? std::chrono::milliseconds(platform::AddressTurnMs(Left().count(), addressesLeft)) : Left();
    }

private:
    int32_t m_seconds;
    std::chrono::steady_clock::time_point m_end;
};

/// Looks the server's name up within the login's time, as the library's own look-up would take as long as the
/// resolver's settings say: the targets of the login's turns, one for each address, in the order of
/// platform::ReachedFirst. Where
/// the library checks the server's certificate against the name, it is given the name, pinned to the turn's address.
/// Raises ComError kFail when the resolver has not answered in time, has given up, or has answered that the name has
/// no address: the library would ask it again, and wait as long again.
std::vector<LoginTarget> LookUp(const ConnectionSettings& settings, const ServerAddress& address,
                                const TryDeadline& deadline) {
    const platform::NameLookup found =
        LookUpHost(address.host, [&deadline] { return static_cast<int64_t>(deadline.Left().count()); });
    const std::wstring name = L"The name '" + platform::DecodeUtf8(address.host) + L"' ";
    if (found.outcome != platform::NameLookup::Outcome::kFound) {
        const std::wstring why =
            found.outcome == platform::NameLookup::Outcome::kUnanswered
                ? name + L"has not been looked up within " + std::to_wstring(deadline.Seconds()) + L" s"
                : name + L"could not be looked up: " + platform::DecodeUtf8(found.failure);
        throw ComError(kFail, L"", {ErrorRecord{L"08001", why, 0, kFail}}, kIdDbInitialize);
    }
    // An instance's port comes from the server's browser service.
    const int port = address.port != 0 ? address.port : address.instance.empty() ? kDefaultPort : 0;
    std::vector<LoginTarget> turns;
    for (const std::string& each : platform::ReachedFirst(address.host, port, found.addresses)) {
        LoginTarget turn{address, {{each, port}}, {}};
        if (settings.encrypt && each != address.host)
            turn.pinned = each;
        else
            turn.address.host = each;
        turns.push_back(std::move(turn));
    }
    return turns;
}

}  // namespace

std::wstring Connection::Session::ClientMessageText(const CS_CLIENTMSG& message) const {
    const bool conversion =
        message.msgnumber == kLibraryConversionUnavailable || message.msgnumber == kLibraryCharactersReplaced;
    // The library converts every later value of a sql_variant column from the character set of a character value
    // before it, whatever the value's type.
    if (conversion && std::any_of(m_variantHistory.begin(), m_variantHistory.end(),
                                  [](VariantHistory history) { return history != VariantHistory::kNothing; }))
        return kGarbledAfterCharacter;
    if (message.msgnumber == kLibraryConversionUnavailable)
        return L"The client library cannot convert a text between the server's character set and UTF-8";
    return platform::DecodeUtf8(
        WithoutUnfilledFormats({message.msgstring, strnlen(message.msgstring, sizeof message.msgstring)}));
}

CS_RETCODE Connection::Session::AddClientMessage(const CS_CLIENTMSG& message) {
    // Anything but CS_FAIL would have a login wait out its time-out again and again.
    if (message.msgnumber == 0 && message.severity == 0)
        return CS_FAIL;
    // 20002 follows every refused login; the server's own message says more.
    if (message.msgnumber == kClientLoginFailed && m_serverError)
        return CS_FAIL;
    const bool apiLayer = (static_cast<uint32_t>(message.msgnumber) & kLayerMask) != 0;
    const bool linkLost = message.msgnumber == kLibraryTimeout ||
                          message.severity >= (apiLayer ? CS_SV_COMM_FAIL : kLibrarySeverityCommunication);
    ErrorRecord record;
    // Only a lost link is a link failure: the session outlives a conversion that failed, for one.
    record.sqlState = m_connecting ? L"08001" : linkLost ? L"08S01" : L"HY000";
    record.description = ClientMessageText(message);
    // The library ends a login that requires TLS with this alone where the server offers no encryption, as where it
    // refused the server's certificate, and tells neither.
    if (message.msgnumber == kClientLoginFailed && m_connecting && m_encrypting && m_records.empty())
        record.description +=
            L": TLS is required, and the server offers none or a certificate that is not trusted "
            L"for its name";
    record.number = m_connecting ? kFail : kStatementError;
    m_clientError = true;
    m_records.push_back(record);
    m_dead = m_dead || (!m_connecting && linkLost);
    return CS_FAIL;
}

void Connection::Session::AddServerMessage(const CS_SERVERMSG& message) {
    ErrorRecord record;
    record.nativeError = static_cast<int32_t>(message.msgnumber);
    record.description = Widen(message.text);
    const bool isError = message.severity > kSeverityWarning;
    std::wstring state = message.sqlstatelen > 0 ? Widen(reinterpret_cast<const char*>(message.sqlstate)) : L"";
    if (state.empty() || state == L"ZZZZZ")
        state = !isError ? L"01000" : message.msgnumber == kNativeLoginFailed ? L"28000" : L"42000";
    record.sqlState = state;
    record.number = message.msgnumber == kNativeLoginFailed ? kLoginRefused : kStatementError;
    m_records.push_back(record);
    m_serverError = m_serverError || isError;
}

void Connection::Session::Connect(const ConnectionSettings& settings, const LoginTarget& target,
                                  std::chrono::milliseconds turn, std::chrono::milliseconds left, int32_t seconds) {
    CS_CONTEXT* context = Context();
    if (ct_con_alloc(context, &m_connection) != CS_SUCCEED)
        throw ComError(kOutOfMemory, L"Out of memory");
    void* self = this;
    ct_con_props(m_connection, CS_SET, CS_USERDATA, &self, sizeof self, nullptr);
    // The client keeps a copy of each; the conversion, which may be the password's, is wiped.
    const auto setText = [&](CS_INT property, std::wstring_view value) {
        std::string utf8 = platform::EncodeUtf8(value);
        ct_con_props(m_connection, CS_SET, property, utf8.data(), static_cast<CS_INT>(utf8.size()), nullptr);
        WipeMemory(utf8.data(), utf8.capacity());
    };
    if (!settings.user.empty()) {
        setText(CS_USERNAME, settings.user);
        setText(CS_PASSWORD, settings.password);
    }
    setText(CS_APPNAME, settings.applicationName);
    if (!settings.database.empty())
        setText(CS_DATABASE, settings.database);

    ConfigFile& file = ConfigFile::Instance();
    const std::lock_guard lock(g_connectLock);
    const ConfigFile::Section config(file, ConfigText(settings, target.address));
    const bool limited = seconds > 0;
    // The library counts whole seconds, and each wait afresh; the watch below holds the login to its turn, or to the
    // deadline once the server has answered.
    CS_INT timeout = limited ? static_cast<CS_INT>(std::max<int64_t>((left.count() + 999) / 1'000, 1)) : CS_NO_LIMIT;
    ct_config(context, CS_SET, CS_LOGIN_TIMEOUT, &timeout, CS_UNUSED, nullptr);
    CS_INT noLimit = CS_NO_LIMIT;
    ct_config(context, CS_SET, CS_TIMEOUT, &noLimit, CS_UNUSED, nullptr);
    m_connecting = true;
    m_encrypting = settings.encrypt;
    // Without a limit, nothing watches.
    const auto atLeastAMillisecond = [](std::chrono::milliseconds time) {
        return std::max(time, std::chrono::milliseconds(1));
    };
    LoginDeadline watch(limited ? atLeastAMillisecond(turn) : std::chrono::milliseconds(0),
                        limited ? atLeastAMillisecond(left) : std::chrono::milliseconds(0), target.peers);
    const std::optional<platform::PinnedLookUp> pin =
        target.pinned.empty()
            ? std::nullopt
            : std::optional<platform::PinnedLookUp>(std::in_place, target.address.host, target.pinned);
    const CS_RETCODE connected = ct_connect(m_connection, const_cast<char*>(kSection), CS_NULLTERM);
    const bool late = watch.End();
    m_connecting = false;
    m_connected = connected == CS_SUCCEED;
    // What the library said after its sockets were shut down tells only that they were.
    if (late) {
        const ErrorRecord record{
            L"08001", L"The server has not completed the login within " + std::to_wstring(seconds) + L" s", 0, kFail};
        throw ComError(kFail, L"", {record}, kIdDbInitialize);
    }
    if (!m_connected)
        throw ComError(m_serverError ? kLoginRefused : kFail, L"", m_records, kIdDbInitialize);
    if (ct_cmd_alloc(m_connection, &m_command) != CS_SUCCEED)
        throw ComError(kOutOfMemory, L"Out of memory");
}

bool Connection::Session::Send(const std::string& text, int32_t timeout) {
    m_failed = false;
    m_completed = 0;
    m_rowsOpen = false;
    m_rowsBeforeDone = false;
    m_timedOut = false;
    m_variantHistory.clear();
    if (m_dead) {
        m_records.push_back({L"08S01", L"The connection is broken", 0, kFail});
        m_failed = true;
        return false;
    }
    CS_INT limit = timeout > 0 ? timeout : CS_NO_LIMIT;
    ct_con_props(m_connection, CS_SET, CS_TIMEOUT, &limit, CS_UNUSED, nullptr);
    CS_RETCODE sent =
        ct_command(m_command, CS_LANG_CMD, const_cast<char*>(text.data()), static_cast<CS_INT>(text.size()), CS_UNUSED);
    if (sent == CS_SUCCEED)
        sent = ct_send(m_command);
    // The library reports a cancel of the previous text once, to the next send, which then sends nothing.
    if (sent == CS_CANCELED)
        sent = ct_send(m_command);
    if (sent != CS_SUCCEED) {
        m_failed = true;
        m_dead = true;
        ct_cancel(m_connection, nullptr, CS_CANCEL_ALL);
        return false;
    }
    m_inFlight = true;
    return true;
}

bool Connection::Session::NextResult(ResultSet& result) {
    result = ResultSet();
    if (!m_inFlight)
        return false;
    DropRows();
    CS_INT type = 0;
    CS_RETCODE code;
    while ((code = ct_results(m_command, &type)) == CS_SUCCEED) {
        switch (type) {
        case CS_ROW_RESULT:
            result.open = true;
            DescribeRows(result);
            m_rowsOpen = true;
            m_rowsBeforeDone = true;
            return true;
        case CS_CMD_DONE: {
            CS_INT count = -1;
            ct_res_info(m_command, CS_ROW_COUNT, &count, sizeof count, nullptr);
            const bool closedResult = !m_rowsBeforeDone && count >= 0;
            if (!m_failed && !m_serverError)
                ++m_completed;
            m_rowsBeforeDone = false;
            if (closedResult) {
                result.recordsAffected = count;
                return true;
            }
            break;
        }
        case CS_CMD_FAIL:
            m_failed = true;
            break;
        case CS_STATUS_RESULT:
        case CS_PARAM_RESULT:
        case CS_COMPUTE_RESULT: {
            CS_INT rows = 0;
            while (ct_fetch(m_command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows) == CS_SUCCEED) {
            }
            break;
        }
        default:
            break;
        }
    }
    m_inFlight = false;
    if (code != CS_END_RESULTS) {
        m_failed = true;
        // A time-out that the server acknowledged leaves the session as it was before the text.
        const bool acknowledged = m_timedOut && code == CS_CANCELED && !m_dead;
        if (!acknowledged && (!m_serverError || m_clientError))
            m_dead = true;
        if (!acknowledged)
            ct_cancel(m_connection, nullptr, CS_CANCEL_ALL);
    }
    m_failed = m_failed || m_serverError || m_clientError;
    return false;
}

std::vector<ResultSet> Connection::Session::Run(const std::string& text, bool keepResults, bool& failed, int& completed,
                                                int32_t timeout) {
    std::vector<ResultSet> results;
    if (Send(text, timeout)) {
        ResultSet result;
        while (NextResult(result)) {
            if (!keepResults)
                continue;
            if (result.open)
                FetchRows(result.rows, SIZE_MAX);
            results.push_back(std::move(result));
        }
    }
    failed = m_failed;
    completed = m_completed;
    if (keepResults && results.empty())
        results.emplace_back();
    return results;
}

void Connection::Session::Cancel() {
    if (!m_inFlight)
        return;
    m_inFlight = false;
    m_rowsOpen = false;
    if (ct_cancel(nullptr, m_command, CS_CANCEL_ALL) != CS_SUCCEED)
        m_dead = true;
}

bool Connection::Session::OnTimeout(CS_CONNECTION* connection) {
    if (m_connecting || !m_inFlight)
        return false;
    if (m_timedOut) {
        // The server did not acknowledge within another time-out: the library closes the connection.
        m_dead = true;
        return false;
    }
    m_timedOut = true;
    m_records.push_back({L"HYT00", L"Query timeout expired", 0, kQueryTimeout});
    m_clientError = true;
    ct_cancel(connection, nullptr, CS_CANCEL_ATTN);
    return true;
}

void Connection::Session::DescribeRows(ResultSet& result) {
    CS_INT columns = 0;
    ct_res_info(m_command, CS_NUMDATA, &columns, sizeof columns, nullptr);
    const auto count = static_cast<size_t>(std::max<CS_INT>(0, columns));
    m_formats.assign(count, CS_DATAFMT{});
    m_texts.assign(count, {});
    m_variantHistory.assign(count, VariantHistory::kNothing);
    m_lengths.assign(count, 0);
    m_indicators.assign(count, 0);
    const std::vector<CS_INT> serverTypes = ServerTypes(columns);
    for (CS_INT i = 0; i < columns; ++i) {
        CS_DATAFMT& format = m_formats[static_cast<size_t>(i)];
        ct_describe(m_command, i + 1, &format);
        result.fieldNames.push_back(
            platform::DecodeUtf8({format.name, static_cast<size_t>(std::max(0, format.namelen))}));
        // sql_variant is described as plain characters; its base type shows only in the text it converts to.
        if (serverTypes[static_cast<size_t>(i)] == kServerVariant) {
            CS_DATAFMT text{};
            text.datatype = CS_CHAR_TYPE;
            text.maxlength = 255;
            text.format = CS_FMT_NULLTERM;
            text.count = 1;
            ct_bind(m_command, i + 1, &text, m_texts[static_cast<size_t>(i)].data(), &m_lengths[static_cast<size_t>(i)],
                    &m_indicators[static_cast<size_t>(i)]);
        }
    }
    BindColumns(serverTypes);
}

void Connection::Session::BindColumns(const std::vector<CS_INT>& serverTypes) {
    const size_t count = m_formats.size();
    m_serverTypes = serverTypes;
    m_offsets.assign(count, 0);
    m_rooms.assign(count, 0);
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!MayBind(m_formats[i], serverTypes[i]))
            continue;
        m_offsets[i] = total;
        m_rooms[i] = BoundRoom(m_formats[i], serverTypes[i]);
        // Every buffer starts aligned, so that each column's bytes may be read as its type.
        total += (static_cast<size_t>(m_rooms[i]) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    }
    // The library keeps the addresses: the buffer is not touched again until the next result is described.
    m_buffer.assign(total, 0);
    for (size_t i = 0; i < count; ++i) {
        if (m_rooms[i] == 0)
            continue;
        CS_DATAFMT bind{};
        bind.datatype = BindsAsMicroseconds(serverTypes[i]) ? CS_BIGDATETIME_TYPE : m_formats[i].datatype;
        bind.maxlength = m_rooms[i];
        bind.format = CS_FMT_UNUSED;
        bind.count = 1;
        if (ct_bind(m_command, static_cast<CS_INT>(i + 1), &bind, m_buffer.data() + m_offsets[i], &m_lengths[i],
                    &m_indicators[i]) != CS_SUCCEED)
            m_rooms[i] = 0;
    }
}

void Connection::Session::DropRows() {
    if (!m_rowsOpen)
        return;
    // Rows nobody reads are passed over without their cells.
    m_rowsOpen = false;
    CS_INT fetched = 0;
    CS_RETCODE code;
    while ((code = ct_fetch(m_command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &fetched)) == CS_SUCCEED ||
           code == CS_ROW_FAIL) {
    }
    if (code != CS_END_DATA && !m_timedOut)
        m_clientError = m_clientError || !m_serverError;
}

bool Connection::Session::FetchRows(std::vector<std::vector<Variant>>& rows, size_t count) {
    if (!m_rowsOpen)
        return false;
    const size_t columns = m_formats.size();
    CS_INT fetched = 0;
    for (size_t taken = 0; taken < count; ++taken) {
        // The library leaves the bound text as it was when it converts no text, as for bytes.
        for (std::array<char, kVariantTextRoom + 1>& text : m_texts)
            text[0] = '\0';
        const CS_RETCODE code = ct_fetch(m_command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &fetched);
        if (code != CS_SUCCEED && code != CS_ROW_FAIL) {
            m_rowsOpen = false;
            if (code != CS_END_DATA && !m_timedOut)
                m_clientError = m_clientError || !m_serverError;
            return false;
        }
        // A row whose binds failed is read again cell by cell, so that no bound value can arrive cut.
        const bool bindsFailed = code == CS_ROW_FAIL;
        std::vector<Variant> row;
        row.reserve(columns);
        for (size_t i = 0; i < columns; ++i) {
            if (m_rooms[i] > 0 && !bindsFailed)
                row.push_back(BoundCell(i));
            else
                row.push_back(ReadCell(static_cast<CS_INT>(i + 1), m_formats[i],
                                       m_serverTypes[i] == kServerVariant ? m_texts[i].data() : std::string_view()));
        }
        rows.push_back(std::move(row));
    }
    return true;
}

std::vector<CS_INT> Connection::Session::ServerTypes(CS_INT columns) {
    // The described type hides the server's. The data description tells it once a read of the item has begun,
    // and the reads of a command carry over from one result to the next: a command of its own, new for each
    // result, begins every read afresh. Its reads take no bytes, so the rows are read as if it never was.
    std::vector<CS_INT> types(static_cast<size_t>(columns), CS_ILLEGAL_TYPE);
    CS_COMMAND* probe = nullptr;
    if (ct_cmd_alloc(m_connection, &probe) != CS_SUCCEED)
        return types;
    for (CS_INT item = 1; item <= columns; ++item) {
        char none[1];
        CS_INT length = 0;
        ct_get_data(probe, item, none, 0, &length);
        CS_IODESC io{};
        if (ct_data_info(probe, CS_GET, item, &io) == CS_SUCCEED)
            types[static_cast<size_t>(item - 1)] = io.datatype;
    }
    ct_cmd_drop(probe);
    return types;
}

Variant Connection::Session::ReadCell(CS_INT item, const CS_DATAFMT& format, std::string_view boundText) {
    std::string raw;
    char buffer[8192];
    for (;;) {
        CS_INT length = 0;
        const CS_RETCODE code = ct_get_data(m_command, item, buffer, sizeof buffer, &length);
        if (code != CS_SUCCEED && code != CS_END_ITEM && code != CS_END_DATA) {
            // The text goes on being read, so that the session stays usable; its outcome is this failure.
            m_records.push_back({L"HY000", L"Cannot read a cell", 0, kFail});
            m_clientError = true;
            return Variant::Error(L"Cannot read a cell");
        }
        raw.append(buffer, static_cast<size_t>(std::max(0, length)));
        if (code != CS_SUCCEED)
            break;
    }
    CS_IODESC io{};
    if (ct_data_info(m_command, CS_GET, item, &io) == CS_SUCCEED && io.total_txtlen < 0)
        return Variant::Null();
    if (io.datatype == kServerVariant)
        return DecodeVariant(raw, std::string(boundText), m_variantHistory[static_cast<size_t>(item - 1)]);
    return DecodeCell(format, io.datatype, raw);
}

Variant Connection::Session::BoundCell(size_t column) const {
    if (m_indicators[column] < 0)
        return Variant::Null();
    const auto length = static_cast<size_t>(std::clamp<CS_INT>(m_lengths[column], 0, m_rooms[column]));
    if (BindsAsMicroseconds(m_serverTypes[column]))
        return DateOfMicroseconds(RawAs<uint64_t>({m_buffer.data() + m_offsets[column], length}));
    return DecodeCell(m_formats[column], m_serverTypes[column], {m_buffer.data() + m_offsets[column], length});
}

void PrepareClientConfiguration() {
    ConfigFile::Instance();
}

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::Open(std::wstring_view connectionString, const IsFinalFailure& isFinal) {
    const ConnectionSettings settings = ParseConnectionString(connectionString);
    m_errors.clear();
    // Both names are read before any connect: a partner that could never be reached is refused at once, not on
    // the day the first server is down.
    const ServerAddress first = ParseDataSource(settings.dataSource);
    const std::optional<ServerAddress> partner =
        settings.failoverPartner.empty() ? std::nullopt : std::optional(ParseDataSource(settings.failoverPartner));
    // Each address its turn, as a first one that takes the connection and never answers would spend the whole
    // login time-out. A final failure, such as a refused login, ends the turns.
    const auto attempt = [&](const ServerAddress& address) {
        const TryDeadline deadline(m_connectionTimeout);
        try {
            const std::vector<LoginTarget> turns = LookUp(settings, address, deadline);
            for (size_t turn = 0;; ++turn) {
                auto session = std::make_unique<Session>();
                try {
                    session->Connect(settings, turns[turn], deadline.TurnOf(turns.size() - turn), deadline.Left(),
                                     deadline.Seconds());
                    const TcpPeer& reached = turns[turn].peers.front();
                    NoteReached(address.host, reached.port, reached.address);
                    m_session = std::move(session);
                    return;
                } catch (const ComError& error) {
                    if (turn + 1 == turns.size() || isFinal(error))
                        throw;
                }
            }
        } catch (const ComError& error) {
            m_errors = error.Records();
            throw;
        }
    };
    try {
        attempt(first);
    } catch (const ComError& error) {
        // A refused login is refused by the partner too; only a server that cannot be reached is replaced.
        if (!partner || isFinal(error))
            throw;
        attempt(*partner);
    }
}

bool Connection::IsOpen() const {
    return m_session && !m_session->m_dead;
}

void Connection::SetIsolationLevel(int32_t level) {
    const wchar_t* name = level == 256        ? L"READ UNCOMMITTED"
                          : level == 65536    ? L"REPEATABLE READ"
                          : level == 1048576  ? L"SERIALIZABLE"
                          : level == 16777216 ? L"SNAPSHOT"
                                              : L"READ COMMITTED";
    ExecuteOwn(std::wstring(L"SET TRANSACTION ISOLATION LEVEL ") + name);
}

void Connection::Execute(const std::wstring& text) {
    RunChecked(text, false, m_commandTimeout, Text::kCallers);
}

std::vector<ResultSet> Connection::Run(const std::wstring& text) {
    return RunChecked(text, true, m_commandTimeout, Text::kCallers);
}

std::vector<ResultSet> Connection::Run(const std::wstring& text, int32_t timeout) {
    return RunChecked(text, true, timeout, Text::kCallers);
}

void Connection::ExecuteOwn(const std::wstring& text) {
    RunChecked(text, false, m_commandTimeout, Text::kOwn);
}

std::vector<ResultSet> Connection::RunOwn(const std::wstring& text) {
    return RunChecked(text, true, m_commandTimeout, Text::kOwn);
}

void Connection::BeginTrans() {
    ExecuteOwn(L"BEGIN TRANSACTION");
    if (m_transactionCount >= 0)
        ++m_transactionCount;
}

void Connection::CommitTrans() {
    ExecuteOwn(L"COMMIT TRANSACTION");
    if (m_transactionCount > 0)
        --m_transactionCount;
}

void Connection::RollbackTrans() {
    ExecuteOwn(L"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
    m_transactionCount = 0;
}

void Connection::LearnTransactionCount() {
    m_session->Clear();
    m_countError.reset();
    bool failed = false;
    int completed = 0;
    const std::vector<ResultSet> count = m_session->Run("SELECT @@TRANCOUNT", true, failed, completed);
    m_transactionCount = -1;
    if (failed) {
        m_countError = FailureOf(m_session->m_records, m_session->m_dead);
        return;
    }
    if (!count.empty() && count[0].open && count[0].rows.size() == 1 && count[0].rows[0].size() == 1 &&
        count[0].rows[0][0].Type() == VT_I4)
        m_transactionCount = static_cast<int32_t>(count[0].rows[0][0].Integer());
}

ComError Connection::FailureOf(std::vector<ErrorRecord> records, bool dead) {
    std::wstring description;
    uint32_t hresult = dead ? kFail : kStatementError;
    for (const ErrorRecord& record : records) {
        if (record.sqlState.rfind(L"01", 0) != 0) {
            description = record.description;
            if (record.number == kLoginRefused || record.number == kQueryTimeout)
                hresult = record.number;
            break;
        }
    }
    if (records.empty()) {
        // A killed connection gives no message at all.
        records.push_back({L"08S01", L"Communication link failure", 0, kFail});
        description = records.back().description;
    }
    return ComError(hresult, description, std::move(records));
}

void Connection::BeginCall() {
    if (!m_session)
        throw ComError(kObjectClosed, L"Operation is not allowed when the object is closed.");
    if (m_stream)
        m_stream->Detach();
    m_session->Clear();
}

std::vector<ResultSet> Connection::RunChecked(const std::wstring& text, bool keepResults, int32_t timeout, Text whose) {
    BeginCall();
    bool failed = false;
    int completed = 0;
    const bool inTransaction = m_transactionCount != 0;
    std::vector<ResultSet> results =
        m_session->Run(platform::EncodeUtf8(text), keepResults, failed, completed, timeout);
    Conclude(failed, completed, inTransaction, whose);
    return results;
}

void Connection::Conclude(bool failed, int completed, bool inTransaction, Text whose) {
    m_errors = m_session->m_records;
    if (!failed) {
        if (whose == Text::kCallers)
            LearnTransactionCount();
        return;
    }
    m_lastRunHadEffects = completed > 0 || inTransaction;
    const std::vector<ErrorRecord> errors = m_errors;
    if (whose == Text::kCallers && !m_session->m_dead) {
        LearnTransactionCount();
    } else {
        // A failed text of the layer's own asks nothing: the failure of the last question, when the count was
        // unknown because of it, is still the reason, and the rollback that follows such a question must not hide it.
        m_transactionCount = -1;
        if (whose == Text::kCallers)
            m_countError.reset();
    }
    ComError error = FailureOf(errors, m_session->m_dead);
    m_errors = error.Records();
    throw error;
}

std::shared_ptr<ResultStream> Connection::Stream(const std::shared_ptr<Connection>& connection,
                                                 const std::wstring& text) {
    Connection& self = *connection;
    self.BeginCall();
    std::shared_ptr<ResultStream> stream(new ResultStream(connection));
    stream->m_inTransaction = self.m_transactionCount != 0;
    const bool sent = self.m_session->Send(platform::EncodeUtf8(text), self.m_commandTimeout);
    if (sent && self.m_session->NextResult(stream->m_head) && stream->m_head.open) {
        self.m_stream = stream.get();
        return stream;
    }
    // No rows to wait for: the text is read to its end now.
    stream->Finish();
    return stream;
}

ResultStream::~ResultStream() {
    try {
        Close();
    } catch (...) {
        // A stream given up while its rows were read leaves only a connection that its next call finds broken.
    }
}

bool ResultStream::Fetch(std::vector<std::vector<Variant>>& rows, size_t count) {
    rows.clear();
    while (rows.size() < count && m_heldAt < m_held.size())
        rows.push_back(std::move(m_held[m_heldAt++]));
    if (m_heldAt == m_held.size()) {
        m_held.clear();
        m_heldAt = 0;
    }
    if (m_connection && m_connection->m_stream == this && rows.size() < count) {
        Connection::Session& session = *m_connection->m_session;
        if (!session.FetchRows(rows, count - rows.size()) && rows.empty())
            Finish();
    }
    if (!rows.empty())
        return true;
    if (m_error) {
        const std::exception_ptr error = std::exchange(m_error, nullptr);
        std::rethrow_exception(error);
    }
    return false;
}

void ResultStream::Detach() {
    Connection::Session& session = *m_connection->m_session;
    while (session.FetchRows(m_held, SIZE_MAX)) {
    }
    try {
        Finish();
    } catch (const ComError&) {
        m_error = std::current_exception();
    }
}

void ResultStream::Finish() {
    if (!m_connection)
        return;
    const std::shared_ptr<Connection> connection = std::move(m_connection);
    if (connection->m_stream == this)
        connection->m_stream = nullptr;
    Connection::Session& session = *connection->m_session;
    ResultSet rest;
    while (session.NextResult(rest)) {
    }
    connection->Conclude(session.Failed(), session.Completed(), m_inTransaction, Connection::Text::kCallers);
}

void ResultStream::Close() {
    m_held.clear();
    m_heldAt = 0;
    m_error = nullptr;
    if (!m_connection)
        return;
    const std::shared_ptr<Connection> connection = std::move(m_connection);
    if (connection->m_stream != this)
        return;
    connection->m_stream = nullptr;
    connection->m_session->Cancel();
    connection->m_errors.clear();
    connection->LearnTransactionCount();
}

}  // namespace platform::ado
