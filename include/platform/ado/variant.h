#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The values of the SQL Server client layer, in the shape of an Automation VARIANT without its memory rules.
namespace platform::ado {

/// The type codes of a Variant. kArray is added to the element type.
enum VarType : uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
};

/// Result codes of the layer, as ADO gives them.
enum HResult : uint32_t {
    kNoProvider = 0x800A0E7A,
    kFail = 0x80004005,
    kStatementError = 0x80040E14,
    kLoginRefused = 0x80040E4D,
    kQueryTimeout = 0x80040E31,
    kNoSuchItem = 0x800A0CC1,
    kNoCurrentRow = 0x800A0BCD,
    kObjectClosed = 0x800A0E78,
    kOverflow = 0x8002000A,
    kTypeMismatch = 0x80020005,
    kOutOfMemory = 0x8007000E,
    kInvalidArgument = 0x80070057,
    kNotSupported = 0x800A0CB3,
};

inline constexpr int16_t VARIANT_TRUE = -1;
inline constexpr int16_t VARIANT_FALSE = 0;

/// A decimal number of up to 38 digits: magnitude / 10^scale, with a sign.
struct Decimal {
    unsigned __int128 magnitude = 0;
    uint8_t scale = 0;
    bool negative = false;

    /// "-123.45": digits, with a dot when the scale is not 0.
    std::string ToText() const;
    static Decimal FromInt64(int64_t value);
    static Decimal FromUInt64(uint64_t value);
};

/// A moment as milliseconds since 1970-01-01 UTC. The layer keeps dates exact rather than as OLE's day fractions.
struct Date {
    int64_t unixMs = 0;
};

/// A value of one cell or parameter. Numbers, money and dates sit inline; texts, bytes and arrays sit in a shared
/// block that no copy changes, so that copying a cell out of a held row costs no allocation. A result holds
/// millions of cells, so the whole takes 24 bytes.
class Variant {
public:
    Variant() noexcept : m_integer(0) {}
    // Inline: a result copies and drops each of its cells, most of which hold no block.
    Variant(const Variant& other) noexcept
        : m_type(other.m_type), m_payload(other.m_payload), m_scale(other.m_scale), m_negative(other.m_negative) {
        m_magnitude[0] = other.m_magnitude[0];
        m_magnitude[1] = other.m_magnitude[1];
        if (HasBlock())
            Retain();
    }
    Variant(Variant&& other) noexcept
        : m_type(other.m_type), m_payload(other.m_payload), m_scale(other.m_scale), m_negative(other.m_negative) {
        m_magnitude[0] = other.m_magnitude[0];
        m_magnitude[1] = other.m_magnitude[1];
        other.m_type = VT_EMPTY;
        other.m_payload = Payload::kNone;
    }
    Variant& operator=(const Variant& other) noexcept;
    Variant& operator=(Variant&& other) noexcept;
    ~Variant() {
        if (HasBlock())
            Drop();
    }

    static Variant Null();
    static Variant I1(int8_t value);
    static Variant I2(int16_t value);
    static Variant I4(int32_t value);
    static Variant UI1(uint8_t value);
    static Variant UI2(uint16_t value);
    static Variant UI4(uint32_t value);
    static Variant R4(float value);
    static Variant R8(double value);
    static Variant Bool(bool value);

    /// Money in ten-thousandths.
    static Variant Cy(int64_t units);
    static Variant FromDate(Date value);
    static Variant FromDecimal(const Decimal& value);
    static Variant Bstr(std::wstring_view text);
    /// A text from its UTF-8 bytes, which it keeps as they came; bytes that are no UTF-8 read as DecodeUtf8 reads
    /// them.
    static Variant BstrFromUtf8(std::string_view bytes);
    static Variant Bytes(std::span<const uint8_t> bytes);
    static Variant Array(std::vector<Variant> items);
    /// A cell that the layer could not read, with the reason as its Text. Only the reason may be read from it.
    static Variant Error(std::wstring_view description);

    VarType Type() const { return m_type; }

    /// The payload of each type; another type's reads as zero or empty.
    int64_t Integer() const;
    double Real() const;
    bool BoolValue() const { return Integer() != 0; }
    int64_t CyUnits() const { return Integer(); }
    Date DateValue() const { return {Integer()}; }
    Decimal DecimalValue() const;
    std::wstring Text() const;
    /// The text's UTF-8 bytes, when it was made from them; nothing for a text made from wide characters.
    std::optional<std::string_view> Utf8Text() const;
    std::span<const uint8_t> ByteArray() const;
    const std::vector<Variant>& Items() const;

    /// The value as another type, as VariantChangeType does it with no flags. Raises ComError with kTypeMismatch or
    /// kOverflow.
    Variant ChangeType(VarType type) const;

private:
    struct Block;
    struct ItemsBlock;
    enum class Payload : uint8_t { kNone, kInteger, kReal, kDecimal, kUtf8, kWide, kBytes, kItems };

    static Variant WithBlock(VarType type, Payload payload, const void* data, size_t count, size_t unit);
    bool HasBlock() const { return m_payload >= Payload::kUtf8; }
    void Retain() const noexcept;
    void Drop() noexcept;

    VarType m_type = VT_EMPTY;
    Payload m_payload = Payload::kNone;
    uint8_t m_scale = 0;  ///< Of a decimal.
    bool m_negative = false;
    union {
        int64_t m_integer;
        double m_real;
        uint64_t m_magnitude[2];  ///< A decimal's, low word first.
        Block* m_block;
        ItemsBlock* m_items;
    };
};
static_assert(sizeof(Variant) == 24);

}  // namespace platform::ado
