/*
 * Writes a tree of parameters as the binary form: the marker, the header numbers, then the root
 * container. A container is a count followed by name and value pairs, and a value is a tag
 * followed by its content. The writer class is its own enumeration callback, so nesting runs as
 * recursion from WriteParams through OnValue, WriteValue and WriteContent back to WriteParams. The
 * output goes straight to the given writer, so a failure part of the way through leaves the bytes
 * before it already handed over.
 */
#include "std/conv/conv.h"
#include "std/par/binary_form.h"
#include "std/par/form_limits.h"
#include "std/par/stack_callback.h"

namespace ZQPAR {
namespace {

constexpr int32_t kHeaderSize = 28;

class CParamsBinWriter final : public StackCallback {
public:
    explicit CParamsBinWriter(CBinWriter& writer) : m_writer(writer) {}

    const TreeCounts& Counts() const { return m_counts; }

    void WriteParams(Params* pParams) {
        // A null container is written as a marker in the place of the entry count and takes up no
        // nesting level.
        if (!pParams)
            return m_writer.WriteNumber(kNullContainer);
        // The root enters at depth 0, so 1000 containers inside each other pass and the next one
        // throws ErrBadFormat.
        const NestingLevel level(m_depth);
        const auto walk = ZQSTD::QueryAs<EnumValues>(pParams);
        if (!walk)
            ZQSTD_THROW(ZQSTD::ErrNotImplemented);
        // The count goes out before the entries, so Enumerate has to report exactly that many.
        m_writer.WriteCount(pParams->GetSize());
        walk->Enumerate(this);
    }

    void OnValue(const wchar_t* szwName, Value* pValue) override {
        ZQSTD_ASSERT_TEXT(!ZQSTD::IsEmpty(szwName) && pValue, "szwName != NULL && szwName[0] != 0 && pValue != NULL");
        m_writer.WriteWString(szwName);
        WriteValue(pValue);
    }

private:
    void WriteValue(Value* pValue) {
        // Only array items can be null here, as OnValue asserts its value.
        if (!pValue)
            return m_writer.WriteNumber(kNullTag);
        m_writer.WriteNumber(TagOf(pValue->GetType()));
        // A params value counts as a container and everything else, arrays included, as another
        // value. The root and null items are not counted: a root with an int and an array of two
        // ints gives 0 containers and 4 other values.
        ++(ValueAs<ParamsValue>(pValue) ? m_counts.containers : m_counts.otherValues);
        WriteContent(*pValue);
    }

    void WriteContent(Value& value) {
        switch (value.GetType()) {
        case Value::STRING_T:
            return m_writer.WriteWString(static_cast<StringValue&>(value).GetValue());
        case Value::BOOL_T:
            // Forces one byte, whatever size bool has on the platform.
            return m_writer.WriteNumber<uint8_t>(static_cast<BoolValue&>(value).GetValue());
        case Value::INT_T:
            return m_writer.WriteNumber(static_cast<IntValue&>(value).GetValue());
        case Value::LONG_T:
            return m_writer.WriteNumber(static_cast<LongValue&>(value).GetValue());
        case Value::DATE_TIME_T:
            return m_writer.WriteNumber<int64_t>(static_cast<DateTimeValue&>(value).GetValue());
        case Value::DATE_T:
            return m_writer.WriteString(static_cast<DateValue&>(value).GetValue());
        case Value::BINARY_T:
            return WriteBytes(static_cast<BinaryValue&>(value));
        case Value::FLOAT_T:
            return m_writer.WriteNumber(static_cast<FloatValue&>(value).GetValue());
        case Value::DOUBLE_T:
            return m_writer.WriteNumber(static_cast<DoubleValue&>(value).GetValue());
        case Value::PARAMS_T:
            return WriteParams(static_cast<ParamsValue&>(value).GetValue());
        case Value::ARRAY_T:
            return WriteItems(static_cast<ArrayValue&>(value));
        }
        ZQSTD_THROW(ZQSTD::ErrBadFormat);
    }

    void WriteBytes(BinaryValue& binary) {
        m_writer.WriteCount(binary.GetSize());
        m_writer.Write(binary.GetValue(), binary.GetSize());
    }

    void WriteItems(ArrayValue& array) {
        // Arrays use the same depth counter as containers, so a mix of both shares one limit.
        const NestingLevel level(m_depth);
        m_writer.WriteCount(array.GetSize());
        for (size_t i = 0; i < array.GetSize(); ++i)
            WriteValue(array.At(i));
    }

    CBinWriter& m_writer;
    TreeCounts m_counts;
    int m_depth = 0;
};

}  // namespace

TreeCounts WriteBinaryForm(CBinWriter& writer, const ser_format_t& format, Params* params) {
    writer.Write(kBinaryMarker.data(), kBinaryMarker.size());
    writer.WriteNumber(kHeaderSize);
    writer.WriteNumber(format.version);
    writer.WriteNumber(format.flags);
    CParamsBinWriter tree(writer);
    tree.WriteParams(params);
    return tree.Counts();
}

}  // namespace ZQPAR
