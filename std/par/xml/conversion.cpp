/*
 * Turns the element tree that the XML runtime built from a document into a container of typed
 * values. ParamsFromXml makes one Converter for the call. ParamsFromNode and ArrayFromXml hand
 * their items to ValueFromXml, which calls back into them for nested containers and arrays. The
 * whole recursion shares one allowance, which only shrinks, and one depth counter.
 */
#include "std/par/xml/conversion.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "platform/clock.h"
#include "std/conv/conv.h"
#include "std/par/form_limits.h"
#include "std/strings/numbers.h"
#include "std/strings/strings.h"

namespace ZQPAR {
namespace {

constexpr int kFirstYear = 1902;
constexpr int kLastYear = 2037;

/// Every reference to an element becomes a copy of it, so a small document could describe a vast tree. The values
/// and characters that one byte of a document may yield:
constexpr size_t kMaxExpansion = 16;

// The two words must match exactly after trimming, so "TRUE" goes on to the integer parser. There
// "0" is false and any other number, such as "2", is true.
bool ParseBoolean(const char* text) {
    std::wstring word = ZQSTD::Utf8ToWide(ZQSTD::OrEmpty(text));
    ZQSTD::TrimString(word);
    if (word == L"true" || word == L"false")
        return word == L"true";
    int32_t number = 0;
    ZQPAR_CHECK_FORMAT(ZQSTD::ParseInt32(word.c_str(), &number));
    return number != 0;
}

/// Any zone designator is ignored: stored checksums depend on that.
int64_t ParseDateTime(const char* text) {
    platform::LocalTime time{};
    // The width of nine keeps each number within an int. All six fields are needed:
    // "2020-01-02T03:04:05Z" yields six, while "2020-01-02" yields three and so gives
    // kInvalidTime.
    const int fields = std::sscanf(ZQSTD::OrEmpty(text), "%9d-%9d-%9dT%9d:%9d:%9d", &time.year, &time.month, &time.day,
                                   &time.hour, &time.minute, &time.second);
    if (fields != 6 || time.year < kFirstYear || time.year > kLastYear)
        return kInvalidTime;
    return platform::FromLocalStandardTime(time);
}

// The cast is unchecked, so the caller must have matched soap_type() to `Class` first.
template <class Class>
auto ItemOf(const xsd__anyType* data) {
    return static_cast<const Class*>(data)->__item;
}

// The span refers to the runtime's own array, which must outlive it.
template <class Sequence>
auto ItemsOf(const Sequence& sequence) {
    return std::span(sequence.item, static_cast<size_t>(sequence.__size));
}

class Converter {
public:
    // A document of 1,000 bytes gets an allowance of 16,000.
    Converter(size_t documentBytes, int depth) : m_allowance(documentBytes * kMaxExpansion), m_depth(depth) {}

    ParamsPtr ParamsFromNode(const param__node* node) {
        if (!node)
            return nullptr;
        const NestingLevel level(m_depth);
        ParamsPtr params = MakeParams();
        for (const param__entry& entry : ItemsOf(*node)) {
            const ValuePtr pValue = ValueFromXml(entry.value.data);
            // ValueFromXml returns null for an entry without data. That is not accepted in a
            // container, whereas an array may keep a null item.
            ZQSTD_ASSERT_TEXT(pValue, "pValue != NULL");
            params->AddValue(Spend(entry.name), pValue);
        }
        return params;
    }

private:
    ValuePtr ValueFromXml(const xsd__anyType* pData) {
        // Charged before the null test, so that a long array of empty items uses up the allowance
        // too.
        Spend(1);
        if (!pData)
            return nullptr;
        switch (pData->soap_type()) {
        case SOAP_TYPE_xsd__boolean_:
            return MakeBoolValue(ParseBoolean(Spend(ItemOf<xsd__boolean_>(pData))));
        case SOAP_TYPE_xsd__date_:
            return MakeValue(CreateDateValue, Spend(ItemOf<xsd__date_>(pData)));
        case SOAP_TYPE_xsd__dateTime_:
            return MakeValue(CreateDateTimeValue64, ParseDateTime(Spend(ItemOf<xsd__dateTime_>(pData))));
        case SOAP_TYPE_xsd__double_:
            return MakeValue(CreateDoubleValue, ItemOf<xsd__double_>(pData));
        case SOAP_TYPE_xsd__float_:
            return MakeValue(CreateFloatValue, ItemOf<xsd__float_>(pData));
        case SOAP_TYPE_xsd__long_:
            return MakeValue(CreateLongValue, ItemOf<xsd__long_>(pData));
        case SOAP_TYPE_xsd__int_:
            return MakeIntValue(ItemOf<xsd__int_>(pData));
        case SOAP_TYPE_xsd__wstring_:
            return MakeStringValue(Spend(ItemOf<xsd__wstring_>(pData)));
        case SOAP_TYPE_xsd__base64Binary:
            return BinaryFromXml(*static_cast<const xsd__base64Binary*>(pData));
        case SOAP_TYPE_param__params:
            return MakeParamsValue(ParamsFromNode(static_cast<const param__params*>(pData)->node));
        case SOAP_TYPE_param__arrayvalue:
            return ArrayFromXml(*static_cast<const param__arrayvalue*>(pData));
        default:
            ZQERR_THROW(kModule, ErrWrongType, L"");
        }
    }

    // A stated size of 5 gives 4 bytes. Sizes 0 and 1 both give none, because the maximum is taken
    // before the cast to an unsigned type.
    ValuePtr BinaryFromXml(const xsd__base64Binary& xml) {
        // Documents carry one byte more than the value.
        const auto size = static_cast<size_t>(std::max(xml.__size - 1, 0));
        Spend(size);
        return MakeValue(CreateBinaryValue, {xml.__ptr, size});
    }

    ValuePtr ArrayFromXml(const param__arrayvalue& xml) {
        const NestingLevel level(m_depth);
        const auto items = ItemsOf(xml);
        auto array = MakeArrayValue(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            array->SetAt(i, ValueFromXml(items[i].data));
        return array;
    }

    // Compares before it subtracts, so the unsigned allowance cannot wrap: with 10 left, 10 leaves
    // 0 and 11 fails the check.
    void Spend(size_t amount) {
        ZQPAR_CHECK_FORMAT(amount <= m_allowance);
        m_allowance -= amount;
    }

    // Charges for characters, not bytes, and returns the pointer unchanged, so that a call can
    // wrap an argument in place.
    template <class Char>
    const Char* Spend(Char* text) {
        Spend(std::char_traits<Char>::length(ZQSTD::OrEmpty(text)));
        return text;
    }

    size_t m_allowance;
    int m_depth;
};

}  // namespace

ParamsPtr ParamsFromXml(const param__params& xml, size_t documentBytes, int depth) {
    return Converter(documentBytes, depth).ParamsFromNode(xml.node);
}

}  // namespace ZQPAR
