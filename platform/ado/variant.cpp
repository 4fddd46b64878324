#include "platform/ado/variant.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/ado/com_error.h"

namespace platform::ado {
namespace {

[[noreturn]] void Mismatch() {
    throw ComError(kTypeMismatch, L"Type mismatch.");
}

[[noreturn]] void Overflow() {
    throw ComError(kOverflow, L"Overflow.");
}

std::wstring Widen(const std::string& text) {
    return {text.begin(), text.end()};
}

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
    return std::nearbyint(value);
}

unsigned __int128 Power10(int exponent) {
    unsigned __int128 result = 1;
    while (exponent-- > 0)
        result *= 10;
    return result;
}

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
    if (rest * 2 > divisor || (rest * 2 == divisor && (whole & 1) != 0))
        ++whole;
    return value.negative ? -static_cast<__int128>(whole) : static_cast<__int128>(whole);
}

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
        if (c < '0' || c > '9')
            Mismatch();
        if (result.magnitude > (std::numeric_limits<unsigned __int128>::max() - 9) / 10 || result.scale >= 38)
            Overflow();
        result.magnitude = result.magnitude * 10 + static_cast<unsigned>(c - '0');
        result.scale += fraction ? 1 : 0;
        digits = true;
    }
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
        return {false, static_cast<__int128>(static_cast<uint64_t>(value.Integer())), 0};
    case VT_BOOL:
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
        if (text.find_first_of(".eE") == std::string::npos)
            return {false, DecimalToWhole(ParseDecimal(text)), 0};
        double real = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), real);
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
        if (value.Type() == VT_NULL || value.Type() == VT_DATE || (value.Type() & VT_ARRAY) != 0)
            Mismatch();
        return std::to_wstring(value.Integer());
    }
}

}  // namespace

std::string Decimal::ToText() const {
    std::string digits;
    unsigned __int128 rest = magnitude;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
        rest /= 10;
    } while (rest != 0);
    if (scale > 0) {
        if (digits.size() <= scale)
            digits.insert(0, scale + 1 - digits.size(), '0');
        digits.insert(digits.size() - scale, 1, '.');
    }
    return negative && magnitude != 0 ? "-" + digits : digits;
}

Decimal Decimal::FromInt64(int64_t value) {
    Decimal result;
    result.negative = value < 0;
    result.magnitude = value < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(value))
                                 : static_cast<unsigned __int128>(value);
    return result;
}

Decimal Decimal::FromUInt64(uint64_t value) {
    Decimal result;
    result.magnitude = value;
    return result;
}

#define PLATFORM_ADO_MAKE(name, vt, field, type)    \
    Variant Variant::name(type value) {             \
        Variant result;                             \
        result.m_type = vt;                         \
        result.m_value = static_cast<field>(value); \
        return result;                              \
    }

PLATFORM_ADO_MAKE(I1, VT_I1, int64_t, int8_t)
PLATFORM_ADO_MAKE(I2, VT_I2, int64_t, int16_t)
PLATFORM_ADO_MAKE(I4, VT_I4, int64_t, int32_t)
PLATFORM_ADO_MAKE(UI1, VT_UI1, int64_t, uint8_t)
PLATFORM_ADO_MAKE(UI2, VT_UI2, int64_t, uint16_t)
PLATFORM_ADO_MAKE(UI4, VT_UI4, int64_t, uint32_t)
PLATFORM_ADO_MAKE(R4, VT_R4, double, float)
PLATFORM_ADO_MAKE(R8, VT_R8, double, double)
PLATFORM_ADO_MAKE(Cy, VT_CY, int64_t, int64_t)
#undef PLATFORM_ADO_MAKE

Variant Variant::Null() {
    Variant result;
    result.m_type = VT_NULL;
    return result;
}

Variant Variant::Bool(bool value) {
    Variant result;
    result.m_type = VT_BOOL;
    result.m_value = int64_t{value ? VARIANT_TRUE : VARIANT_FALSE};
    return result;
}

Variant Variant::FromDate(Date value) {
    Variant result;
    result.m_type = VT_DATE;
    result.m_value = value.unixMs;
    return result;
}

Variant Variant::FromDecimal(const Decimal& value) {
    Variant result;
    result.m_type = VT_DECIMAL;
    result.m_value = value;
    return result;
}

Variant Variant::Bstr(std::wstring text) {
    Variant result;
    result.m_type = VT_BSTR;
    result.m_value = std::move(text);
    return result;
}

Variant Variant::Error(std::wstring description) {
    Variant result;
    result.m_type = VT_ERROR;
    result.m_value = std::move(description);
    return result;
}

Variant Variant::Bytes(std::vector<uint8_t> bytes) {
    Variant result;
    result.m_type = static_cast<VarType>(VT_ARRAY | VT_UI1);
    result.m_value = std::move(bytes);
    return result;
}

Variant Variant::Array(std::vector<Variant> items) {
    Variant result;
    result.m_type = static_cast<VarType>(VT_ARRAY | VT_VARIANT);
    result.m_value = std::move(items);
    return result;
}

Variant Variant::ChangeType(VarType type) const {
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
        return R8(m_type == VT_DATE ? static_cast<double>(Integer()) / 86'400'000 + 25'569 : RealOf(*this));
    case VT_R4: {
        const double real = RealOf(*this);
        if (std::isfinite(real) && std::fabs(real) > std::numeric_limits<float>::max())
            Overflow();
        return R4(static_cast<float>(real));
    }
    case VT_BOOL: {
        if (m_type == VT_BSTR && (Text() == L"True" || Text() == L"true" || Text() == L"#TRUE#"))
            return Bool(true);
        if (m_type == VT_BSTR && (Text() == L"False" || Text() == L"false" || Text() == L"#FALSE#"))
            return Bool(false);
        const Number number = ReadNumber(*this);
        return Bool(number.isReal ? number.real != 0 : number.whole != 0);
    }
    case VT_CY: {
        const double units = RealOf(*this) * 10'000;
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
        if (m_type == VT_UI8)
            return FromDecimal(Decimal::FromUInt64(static_cast<uint64_t>(Integer())));
        const Number number = ReadNumber(*this);
        if (!number.isReal)
            return FromDecimal(Decimal::FromInt64(static_cast<int64_t>(number.whole)));
        char buffer[64];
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
