/*
 * Holds a typed value in the style of an Automation variant and converts it between types. The
 * factories set a type tag, a payload kind and the member that the kind selects; the readers here
 * check the kind and return zero or nothing when it does not match. Text, bytes and item lists
 * live in reference-counted blocks that copies share, with Retain and Drop keeping the count.
 * ChangeType drives the conversions: integer targets pass through ReadNumber and WholeInRange,
 * real ones through RealOf and text through TextOf. A conversion that is refused throws a ComError
 * for a mismatch or an overflow.
 */
#include "platform/ado/variant.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/ado/com_error.h"
#include "platform/text.h"

namespace platform::ado {
namespace {

[[noreturn]] void Mismatch() {
    throw ComError(kTypeMismatch, L"Type mismatch.");
}

[[noreturn]] void Overflow() {
    throw ComError(kOverflow, L"Overflow.");
}

// Copies char by char without decoding, which is right for ASCII only; its callers pass formatted
// numbers.
std::wstring Widen(const std::string& text) {
    return {text.begin(), text.end()};
}

// Serves text that is to be read as a number, where a character beyond ASCII has no place, so it
// is a mismatch and not a lossy cast.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) {
        if (c > 0x7F)
            Mismatch();
        out.push_back(static_cast<char>(c));
    }
    return out;
}

/// The value rounded half to even, as the Automation conversions do.
double RoundEven(double value) {
    // nearbyint follows the rounding mode of the thread, so ties go to even only while that is the
    // default one.
    return std::nearbyint(value);
}

// The largest exponent that fits is 38, as 2^128 is about 3.4 * 10^38. ParseDecimal stays within
// that by refusing a further digit at scale 38.
unsigned __int128 Power10(int exponent) {
    unsigned __int128 result = 1;
    while (exponent-- > 0)
        result *= 10;
    return result;
}

// Goes through the text because from_chars rounds once, to the nearest double; converting the
// magnitude and then dividing it would round twice.
double DecimalToDouble(const Decimal& value) {
    const std::string text = value.ToText();
    double result = 0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

/// The decimal rounded to a whole number, half to even.
__int128 DecimalToWhole(const Decimal& value) {
    const unsigned __int128 divisor = Power10(value.scale);
    unsigned __int128 whole = value.magnitude / divisor;
    const unsigned __int128 rest = value.magnitude % divisor;
    // 2.5 is magnitude 25 with scale 1: whole 2, rest 5, a tie, and 2 is even, so it stays 2. 3.5
    // gives whole 3, which is odd, so it becomes 4. The sign comes after this, so -2.5 becomes -2.
    if (rest * 2 > divisor || (rest * 2 == divisor && (whole & 1) != 0))
        ++whole;
    return value.negative ? -static_cast<__int128>(whole) : static_cast<__int128>(whole);
}

// Accepts an optional sign, digits and at most one point, but no spaces and no exponent. Digits
// after the point raise the scale, trailing zeros included: "1.50" gives magnitude 150 and scale
// 2.
Decimal ParseDecimal(const std::string& text) {
    Decimal result;
    size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        result.negative = text[at++] == '-';
    bool digits = false;
    bool fraction = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !fraction) {
            fraction = true;
            continue;
        }
        // A second point ends here too, since the branch above takes only the first.
        if (c < '0' || c > '9')
            Mismatch();
        // Tested before the digit is added: up to this bound, magnitude * 10 + 9 still fits 128
        // bits.
        if (result.magnitude > (std::numeric_limits<unsigned __int128>::max() - 9) / 10 || result.scale >= 38)
            Overflow();
        result.magnitude = result.magnitude * 10 + static_cast<unsigned>(c - '0');
        result.scale += fraction ? 1 : 0;
        digits = true;
    }
    // Catches empty text, a lone sign and a lone point.
    if (!digits)
        Mismatch();
    return result;
}

/// Integer or real view of a numeric Variant, for the conversions between numbers.
struct Number {
    bool isReal;
    __int128 whole;
    double real;
};

// Currency and decimal values come out already rounded to whole numbers, so a caller that needs
// their fraction has to handle them before calling this, as RealOf does. Empty reads as 0; null,
// dates, errors and arrays are mismatches.
Number ReadNumber(const Variant& value) {
    switch (value.Type()) {
    case VT_EMPTY:
        return {false, 0, 0};
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
        return {false, value.Integer(), 0};
    case VT_UI8:
        // Integer() returns the 64 bits as signed; the step through uint64_t keeps values from
        // 2^63 upwards positive.
        return {false, static_cast<__int128>(static_cast<uint64_t>(value.Integer())), 0};
    case VT_BOOL:
        // True counts as -1, the Automation value, so as VT_I2 it becomes -1 and not 1.
        return {false, value.BoolValue() ? VARIANT_TRUE : VARIANT_FALSE, 0};
    case VT_R4:
    case VT_R8:
        return {true, 0, value.Real()};
    case VT_CY: {
        Decimal cy = Decimal::FromInt64(value.CyUnits());
        cy.scale = 4;
        return {false, DecimalToWhole(cy), 0};
    }
    case VT_DECIMAL:
        return {false, DecimalToWhole(value.DecimalValue()), 0};
    case VT_BSTR: {
        const std::string text = Narrow(value.Text());
        // Text without a point or an exponent is parsed exactly, since a double cannot hold every
        // whole number beyond 2^53.
        if (text.find_first_of(".eE") == std::string::npos)
            return {false, DecimalToWhole(ParseDecimal(text)), 0};
        double real = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), real);
        // Characters left over behind the number, as in "1.5x", make the whole text a mismatch.
        if (error != std::errc() || end != text.data() + text.size())
            Mismatch();
        return {true, 0, real};
    }
    default:
        Mismatch();
    }
}

__int128 WholeInRange(const Number& number, __int128 lowest, __int128 highest) {
    if (number.isReal) {
        const double rounded = RoundEven(number.real);
        if (!std::isfinite(rounded) || rounded < static_cast<double>(lowest) || rounded > static_cast<double>(highest))
            Overflow();
        return static_cast<__int128>(rounded);
    }
    if (number.whole < lowest || number.whole > highest)
        Overflow();
    return number.whole;
}

double RealOf(const Variant& value) {
    if (value.Type() == VT_DECIMAL)
        return DecimalToDouble(value.DecimalValue());
    // Currency counts ten-thousandths: 12345 units are 1.2345.
    if (value.Type() == VT_CY)
        return static_cast<double>(value.CyUnits()) / 10'000;
    const Number number = ReadNumber(value);
    return number.isReal ? number.real : static_cast<double>(number.whole);
}

std::wstring TextOf(const Variant& value) {
    char buffer[64];
    switch (value.Type()) {
    case VT_EMPTY:
        return {};
    case VT_BOOL:
        return value.BoolValue() ? L"True" : L"False";
    case VT_R4:
    case VT_R8: {
        // Without a format, to_chars writes the shortest text that reads back as the same double,
        // which fits the buffer.
        const auto end = std::to_chars(buffer, std::end(buffer), value.Real()).ptr;
        return Widen({buffer, end});
    }
    case VT_DECIMAL:
        return Widen(value.DecimalValue().ToText());
    case VT_CY: {
        Decimal cy = Decimal::FromInt64(value.CyUnits());
        cy.scale = 4;
        return Widen(cy.ToText());
    }
    case VT_UI8:
        return std::to_wstring(static_cast<uint64_t>(value.Integer()));
    default:
        // The remaining types share the integer path, so those without a number to print are
        // turned away first; Integer() would give 0 for a null and raw milliseconds for a date.
        if (value.Type() == VT_NULL || value.Type() == VT_DATE || (value.Type() & VT_ARRAY) != 0)
            Mismatch();
        return std::to_wstring(value.Integer());
    }
}

}  // namespace

std::string Decimal::ToText() const {
    std::string digits;
    unsigned __int128 rest = magnitude;
    // The body runs before the test so that a magnitude of 0 still yields one digit.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
        rest /= 10;
    } while (rest != 0);
    if (scale > 0) {
        // Pads so that a digit stands before the point: magnitude 5 with scale 3 becomes "0005"
        // and then "0.005".
        if (digits.size() <= scale)
            digits.insert(0, scale + 1 - digits.size(), '0');
        digits.insert(digits.size() - scale, 1, '.');
    }
    // A zero loses its sign, so "-0" is not written.
    return negative && magnitude != 0 ? "-" + digits : digits;
}

Decimal Decimal::FromInt64(int64_t value) {
    Decimal result;
    result.negative = value < 0;
    // Widened before the negation, because the lowest int64_t has no positive counterpart in 64
    // bits.
    result.magnitude = value < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(value))
                                 : static_cast<unsigned __int128>(value);
    return result;
}

Decimal Decimal::FromUInt64(uint64_t value) {
    Decimal result;
    result.magnitude = value;
    return result;
}

/// The bytes or characters of a text or a byte array, after a header; shared by the copies of a value.
struct Variant::Block {
    std::atomic<uint32_t> refs;
    uint32_t count;

    // The data follows the header directly, in the one allocation that WithBlock makes.
    const void* Data() const { return this + 1; }
};

// Owns a vector whose destructor has to run, so it is made by plain new and released by delete,
// unlike Block.
struct Variant::ItemsBlock {
    std::atomic<uint32_t> refs;
    std::vector<Variant> items;
};

Variant& Variant::operator=(const Variant& other) noexcept {
    if (this != &other) {
        other.Retain();
        Drop();
        m_type = other.m_type;
        m_payload = other.m_payload;
        m_scale = other.m_scale;
        m_negative = other.m_negative;
        // The two magnitude words carry whichever member the payload selects, so the integer, the
        // real and the block pointers have to share their storage. A new member outside it would
        // need its own copy here and in the move.
        m_magnitude[0] = other.m_magnitude[0];
        m_magnitude[1] = other.m_magnitude[1];
    }
    return *this;
}

// Takes over the source's share without touching the count. The source is left empty with no
// payload, so it no longer releases the block. Self-assignment is skipped, as Drop would give up
// the share that is to be kept.
Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        Drop();
        m_type = std::exchange(other.m_type, VT_EMPTY);
        m_payload = std::exchange(other.m_payload, Payload::kNone);
        m_scale = other.m_scale;
        m_negative = other.m_negative;
        m_magnitude[0] = other.m_magnitude[0];
        m_magnitude[1] = other.m_magnitude[1];
    }
    return *this;
}

// Relaxed order is enough, since the caller already holds a share that keeps the block alive.
void Variant::Retain() const noexcept {
    if (m_payload == Payload::kItems)
        m_items->refs.fetch_add(1, std::memory_order_relaxed);
    else if (HasBlock())
        m_block->refs.fetch_add(1, std::memory_order_relaxed);
}

void Variant::Drop() noexcept {
    if (m_payload == Payload::kItems) {
        // The release half publishes this owner's accesses and the acquire half lets the last
        // owner see those of the others before it frees the block.
        if (m_items->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_items;
    } else if (HasBlock()) {
        if (m_block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // The block was built by placement new in raw memory, so its destructor and the
            // release of the memory are separate steps.
            m_block->~Block();
            ::operator delete(m_block);
        }
    }
    // The type tag keeps its old value here; the assignments set it right afterwards.
    m_payload = Payload::kNone;
}

Variant Variant::WithBlock(VarType type, Payload payload, const void* data, size_t count, size_t unit) {
    // The limit is on units, which are characters for wide text and not bytes, because that is
    // what the 32-bit count field holds.
    if (count > UINT32_MAX)
        throw ComError(kOutOfMemory, L"Out of memory");
    void* memory = ::operator new(sizeof(Block) + count * unit);
    auto* block = new (memory) Block{{1}, static_cast<uint32_t>(count)};
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (count > 0)
        std::memcpy(static_cast<char*>(memory) + sizeof(Block), data, count * unit);
    Variant result;
    result.m_type = type;
    result.m_payload = payload;
    result.m_block = block;
    return result;
}

// Each use defines one factory. The assignment widens the value to the member's type and keeps its
// sign.
#define PLATFORM_ADO_MAKE(name, vt, payload, member, type) \
    Variant Variant::name(type value) {                    \
        Variant result;                                    \
        result.m_type = vt;                                \
        result.m_payload = Payload::payload;               \
        result.member = value;                             \
        return result;                                     \
    }

// A one-byte integer of the server is signed, and is meant to widen as one.
PLATFORM_ADO_MAKE(I1, VT_I1, kInteger, m_integer, int8_t)  // NOLINT(bugprone-signed-char-misuse)
PLATFORM_ADO_MAKE(I2, VT_I2, kInteger, m_integer, int16_t)
PLATFORM_ADO_MAKE(I4, VT_I4, kInteger, m_integer, int32_t)
PLATFORM_ADO_MAKE(UI1, VT_UI1, kInteger, m_integer, uint8_t)
PLATFORM_ADO_MAKE(UI2, VT_UI2, kInteger, m_integer, uint16_t)
PLATFORM_ADO_MAKE(UI4, VT_UI4, kInteger, m_integer, uint32_t)
PLATFORM_ADO_MAKE(R4, VT_R4, kReal, m_real, float)
PLATFORM_ADO_MAKE(R8, VT_R8, kReal, m_real, double)
PLATFORM_ADO_MAKE(Cy, VT_CY, kInteger, m_integer, int64_t)
#undef PLATFORM_ADO_MAKE

Variant Variant::Null() {
    Variant result;
    result.m_type = VT_NULL;
    return result;
}

Variant Variant::Bool(bool value) {
    Variant result;
    result.m_type = VT_BOOL;
    result.m_payload = Payload::kInteger;
    result.m_integer = value ? VARIANT_TRUE : VARIANT_FALSE;
    return result;
}

// Dates are kept as Unix milliseconds; only ChangeType turns them into day counts.
Variant Variant::FromDate(Date value) {
    Variant result;
    result.m_type = VT_DATE;
    result.m_payload = Payload::kInteger;
    result.m_integer = value.unixMs;
    return result;
}

Variant Variant::FromDecimal(const Decimal& value) {
    Variant result;
    result.m_type = VT_DECIMAL;
    result.m_payload = Payload::kDecimal;
    result.m_scale = value.scale;
    result.m_negative = value.negative;
    // Low word first; DecimalValue joins the words in the same order.
    result.m_magnitude[0] = static_cast<uint64_t>(value.magnitude);
    result.m_magnitude[1] = static_cast<uint64_t>(value.magnitude >> 64);
    return result;
}

Variant Variant::Bstr(std::wstring_view text) {
    return WithBlock(VT_BSTR, Payload::kWide, text.data(), text.size(), sizeof(wchar_t));
}

Variant Variant::BstrFromUtf8(std::string_view bytes) {
    // Decoding escapes the bytes that are no UTF-8 and encoding restores them, so these bytes are also the
    // encoding of the text that they decode to.
    return WithBlock(VT_BSTR, Payload::kUtf8, bytes.data(), bytes.size(), 1);
}

Variant Variant::Error(std::wstring_view description) {
    return WithBlock(VT_ERROR, Payload::kWide, description.data(), description.size(), sizeof(wchar_t));
}

Variant Variant::Bytes(std::span<const uint8_t> bytes) {
    return WithBlock(static_cast<VarType>(VT_ARRAY | VT_UI1), Payload::kBytes, bytes.data(), bytes.size(), 1);
}

Variant Variant::Array(std::vector<Variant> items) {
    Variant result;
    result.m_type = static_cast<VarType>(VT_ARRAY | VT_VARIANT);
    result.m_payload = Payload::kItems;
    result.m_items = new ItemsBlock{{1}, std::move(items)};
    return result;
}

int64_t Variant::Integer() const {
    return m_payload == Payload::kInteger ? m_integer : 0;
}

double Variant::Real() const {
    return m_payload == Payload::kReal ? m_real : 0;
}

Decimal Variant::DecimalValue() const {
    Decimal result;
    if (m_payload == Payload::kDecimal) {
        result.magnitude = static_cast<unsigned __int128>(m_magnitude[1]) << 64 | m_magnitude[0];
        result.scale = m_scale;
        result.negative = m_negative;
    }
    return result;
}

// Wide text is copied, while UTF-8 text is decoded anew on each call; Utf8Text gives the stored
// bytes without decoding.
std::wstring Variant::Text() const {
    if (m_payload == Payload::kWide)
        return {static_cast<const wchar_t*>(m_block->Data()), m_block->count};
    if (m_payload == Payload::kUtf8)
        return platform::DecodeUtf8({static_cast<const char*>(m_block->Data()), m_block->count});
    return {};
}

// The view points into the shared block, so it is valid only while some Variant holds a share of
// it. The same goes for ByteArray.
std::optional<std::string_view> Variant::Utf8Text() const {
    if (m_payload != Payload::kUtf8)
        return std::nullopt;
    return std::string_view(static_cast<const char*>(m_block->Data()), m_block->count);
}

std::span<const uint8_t> Variant::ByteArray() const {
    if (m_payload != Payload::kBytes)
        return {};
    return {static_cast<const uint8_t*>(m_block->Data()), m_block->count};
}

const std::vector<Variant>& Variant::Items() const {
    // Static, so that the returned reference stays valid when there are no items.
    static const std::vector<Variant> kNone;
    return m_payload == Payload::kItems ? m_items->items : kNone;
}

Variant Variant::ChangeType(VarType type) const {
    // Comes before the refusals below, so a null, an error or an array converts to its own type,
    // sharing its block.
    if (type == m_type)
        return *this;
    if (m_type == VT_NULL || m_type == VT_ERROR || (m_type & VT_ARRAY) != 0 || (type & VT_ARRAY) != 0)
        Mismatch();
    constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
    constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
    switch (type) {
    case VT_I1:
        return I1(static_cast<int8_t>(WholeInRange(ReadNumber(*this), -128, 127)));
    case VT_I2:
        return I2(static_cast<int16_t>(WholeInRange(ReadNumber(*this), -32768, 32767)));
    case VT_I4:
    case VT_INT:
        return I4(static_cast<int32_t>(WholeInRange(ReadNumber(*this), kInt32Min, kInt32Max)));
    case VT_UI1:
        return UI1(static_cast<uint8_t>(WholeInRange(ReadNumber(*this), 0, 255)));
    case VT_UI2:
        return UI2(static_cast<uint16_t>(WholeInRange(ReadNumber(*this), 0, 65535)));
    case VT_UI4:
    case VT_UINT:
        return UI4(static_cast<uint32_t>(WholeInRange(ReadNumber(*this), 0, 0xFFFFFFFFLL)));
    case VT_R8:
        // Automation dates count days, and 25569 is the day number of 1 January 1970: 129600000 ms
        // are 1.5 days and give 25570.5. The VT_DATE case below reverses this.
        return R8(m_type == VT_DATE ? static_cast<double>(Integer()) / 86'400'000 + 25'569 : RealOf(*this));
    case VT_R4: {
        const double real = RealOf(*this);
        // Infinities and NaN pass through to float; only a finite value too large for it is an
        // overflow.
        if (std::isfinite(real) && std::fabs(real) > std::numeric_limits<float>::max())
            Overflow();
        return R4(static_cast<float>(real));
    }
    case VT_BOOL: {
        // The words match in these spellings only; other text has to read as a number, so "TRUE"
        // is a mismatch.
        if (m_type == VT_BSTR && (Text() == L"True" || Text() == L"true" || Text() == L"#TRUE#"))
            return Bool(true);
        if (m_type == VT_BSTR && (Text() == L"False" || Text() == L"false" || Text() == L"#FALSE#"))
            return Bool(false);
        const Number number = ReadNumber(*this);
        return Bool(number.isReal ? number.real != 0 : number.whole != 0);
    }
    case VT_CY: {
        const double units = RealOf(*this) * 10'000;
        // The bound lies just below the int64_t maximum of about 9.223e18, so the cast below stays
        // defined.
        if (!std::isfinite(units) || std::fabs(units) > 9.2e18)
            Overflow();
        return Cy(static_cast<int64_t>(RoundEven(units)));
    }
    case VT_DECIMAL: {
        if (m_type == VT_BSTR)
            return FromDecimal(ParseDecimal(Narrow(Text())));
        if (m_type == VT_CY) {
            Decimal cy = Decimal::FromInt64(Integer());
            cy.scale = 4;
            return FromDecimal(cy);
        }
        // Taken before the general path, whose cast to int64_t would turn values from 2^63 upwards
        // negative.
        if (m_type == VT_UI8)
            return FromDecimal(Decimal::FromUInt64(static_cast<uint64_t>(Integer())));
        const Number number = ReadNumber(*this);
        if (!number.isReal)
            return FromDecimal(Decimal::FromInt64(static_cast<int64_t>(number.whole)));
        char buffer[64];
        // Fixed notation, because ParseDecimal accepts no exponent.
        const auto end = std::to_chars(buffer, std::end(buffer), number.real, std::chars_format::fixed).ptr;
        return FromDecimal(ParseDecimal({buffer, end}));
    }
    case VT_DATE: {
        if (m_type == VT_R8 || m_type == VT_R4)
            return FromDate({static_cast<int64_t>(std::llround((Real() - 25'569) * 86'400'000))});
        Mismatch();
    }
    case VT_BSTR:
        return Bstr(TextOf(*this));
    case VT_EMPTY:
        return {};
    default:
        Mismatch();
    }
}

}  // namespace platform::ado
