#include <optional>
#include <unordered_map>

#include "std/conv/conv.h"
#include "std/par/binary_form.h"
#include "std/par/form_limits.h"

namespace ZQPAR {
namespace {

/// One string value for each distinct text.
class PooledStrings {
public:
    ValuePtr GetString(const wchar_t* text) {
        if (const auto found = m_values.find(text); found != m_values.end())
            return found->second;
        ValuePtr value = MakeStringValue(text);
        m_values.emplace(ValueAs<StringValue>(value)->GetValue(), value);
        return value;
    }

private:
    /// Each key points into its value.
    std::unordered_map<std::wstring_view, ValuePtr> m_values;
};

class CParamsBinReader {
public:
    CParamsBinReader(CBinReader& reader, uint32_t options, int depth) : m_reader(reader), m_depth(depth) {
        if (options & ZQPAR_DF_POOL_STRINGS)
            m_strings.emplace();
    }

    ParamsPtr ReadParams() {
        const auto count = m_reader.ReadNumber<int32_t>();
        if (count == kNullContainer)
            return nullptr;
        const NestingLevel level(m_depth);
        ParamsPtr params = MakeParams();
        for (size_t left = m_reader.CheckCount(count); left > 0; --left) {
            const std::wstring name = m_reader.ReadWString();
            const ValuePtr value = ReadValue();
            ZQPAR_CHECK_FORMAT(value && !ZQSTD::IsEmpty(name.c_str()));
            params->AddValue(name.c_str(), value);
        }
        return params;
    }

private:
    ValuePtr ReadValue() {
        switch (const auto tag = m_reader.ReadNumber<uint8_t>()) {
        case kNullTag:
            return nullptr;
        case TagOf(Value::PARAMS_T):
            return MakeParamsValue(ReadParams());
        case TagOf(Value::ARRAY_T):
            return ReadArray();
        default:
            return ReadLeaf(tag);
        }
    }

    ValuePtr ReadLeaf(uint8_t tag) {
        switch (tag) {
        case TagOf(Value::STRING_T):
            return ReadText();
        case TagOf(Value::BOOL_T):
            return MakeBoolValue(m_reader.ReadNumber<uint8_t>() != 0);
        case TagOf(Value::INT_T):
            return MakeIntValue(m_reader.ReadNumber<int32_t>());
        case TagOf(Value::LONG_T):
            return MakeValue(CreateLongValue, m_reader.ReadNumber<int64_t>());
        case TagOf(Value::DATE_TIME_T):
            return MakeValue(CreateDateTimeValue64, m_reader.ReadNumber<int64_t>());
        case TagOf(Value::DATE_T):
            return MakeValue(CreateDateValue, m_reader.ReadString().c_str());
        case TagOf(Value::BINARY_T):
            return ReadBytes();
        case TagOf(Value::FLOAT_T):
            return MakeValue(CreateFloatValue, m_reader.ReadNumber<float>());
        case TagOf(Value::DOUBLE_T):
            return MakeValue(CreateDoubleValue, m_reader.ReadNumber<double>());
        default:
            ZQSTD_THROW(ZQSTD::ErrBadFormat);
        }
    }

    size_t ReadCount() { return m_reader.CheckCount(m_reader.ReadNumber<int32_t>()); }

    ValuePtr ReadText() {
        const std::wstring text = m_reader.ReadWString();
        return m_strings ? m_strings->GetString(text.c_str()) : MakeStringValue(text);
    }

    ValuePtr ReadBytes() {
        const size_t size = ReadCount();
        return MakeValue(CreateBinaryValueFromChunk, size > 0 ? m_reader.ReadChunk(size) : nullptr);
    }

    ValuePtr ReadArray() {
        const NestingLevel level(m_depth);
        const size_t count = ReadCount();
        auto array = MakeArrayValue(0);
        for (size_t i = 0; i < count; ++i) {
            const ValuePtr item = ReadValue();
            array->SetSize(i + 1);
            array->SetAt(i, item);
        }
        return array;
    }

    CBinReader& m_reader;
    std::optional<PooledStrings> m_strings;
    int m_depth;
};

}  // namespace

ParamsPtr ReadBinaryForm(CBinReader& reader, ser_format_t& format, uint32_t options, int depth) {
    // The header's size, which says nothing that the marker has not.
    reader.ReadNumber<int32_t>();
    format.version = reader.ReadNumber<int32_t>();
    format.flags = reader.ReadNumber<uint32_t>();
    return CParamsBinReader(reader, options, depth).ReadParams();
}

}  // namespace ZQPAR
