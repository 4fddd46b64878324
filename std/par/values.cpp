#include "std/par/values.h"

#include <cstring>

#include "std/conv/conv.h"

namespace ZQPAR {
namespace {

constexpr size_t kMaxArraySize = 0x7FFFFFFE;

void CheckBytes(const void* value, size_t bytes) {
    ZQSTD_ASSERT((value && bytes > 0) || (bytes == 0));
}

/// Null sorts first.
template <class T>
int CompareNullable(T* left, T* right) {
    return left && right ? left->Compare(right) : (left != nullptr) - (right != nullptr);
}

}  // namespace

void CDateValue::SetValue(const char* value) {
    ZQSTD::CArrayPointer<char> copy(value ? strdup(value) : nullptr);
    if (value && !copy)
        ZQSTD_THROW(ZQSTD::ErrNoMemory);
    m_text = std::move(copy);
}

const char* CDateValue::GetValue() {
    return ZQSTD::OrEmpty(m_text.get());
}

int CDateValue::CompareContent(DateValue& other) {
    return std::strcmp(GetValue(), other.GetValue());
}

struct CBinaryValue::AdoptedBuffer {
    AdoptedBuffer(binary_wrapper_t buffer, FreeCallback onFree, void* onFreeContext)
        : bytes(buffer), callback(onFree), context(onFreeContext) {}
    AdoptedBuffer(const AdoptedBuffer&) = delete;
    AdoptedBuffer& operator=(const AdoptedBuffer&) = delete;
    ~AdoptedBuffer() { callback(bytes.data, context); }

    binary_wrapper_t bytes;
    FreeCallback callback;
    void* context;
};

void CBinaryValue::SetValue(const void* value, size_t bytes, FreeCallback callback, void* context) {
    m_content = {};
    ZQSTD_CHECK(callback, callback);
    CheckBytes(value, bytes);
    m_content.adopted = std::make_shared<AdoptedBuffer>(binary_wrapper_t{value, bytes}, callback, context);
}

void CBinaryValue::CopyValue(const void* value, size_t bytes) {
    // `value` may point into the old content.
    const Content old = std::exchange(m_content, {});
    CheckBytes(value, bytes);
    if (bytes > 0)
        m_content.chunk = ZQSTD::MakeMemoryChunk(value, bytes);
}

const void* CBinaryValue::GetValue() {
    if (m_content.chunk)
        return m_content.chunk->GetDataPtr();
    return m_content.adopted ? m_content.adopted->bytes.data : nullptr;
}

size_t CBinaryValue::GetSize() {
    if (m_content.chunk)
        return m_content.chunk->GetDataSize();
    return m_content.adopted ? m_content.adopted->bytes.size : 0;
}

void CBinaryValue::CopyContent(CBinaryValue& other) {
    if (other.m_content.adopted)
        m_content = other.m_content;
    else
        CopyValue(other.GetValue(), other.GetSize());
}

int CBinaryValue::CompareContent(BinaryValue& other) {
    const size_t size = GetSize();
    if (size != other.GetSize())
        return SignOf(size <=> other.GetSize());
    return size == 0 ? 0 : std::memcmp(GetValue(), other.GetValue(), size);
}

void CParamsValue::CopyContent(CParamsValue& other) {
    if (other.m_params)
        other.m_params->Clone(m_params.Out());
}

int CParamsValue::CompareContent(ParamsValue& other) {
    return CompareNullable(GetValue(), other.GetValue());
}

void CArrayValue::SetSize(size_t size) {
    ZQSTD_CHECK(size <= kMaxArraySize, size);
    m_items.resize(size);
}

void CArrayValue::GetAt(size_t index, Value** value) {
    ZQSTD_CHECK_OUT(value);
    Item(index).CopyTo(value);
}

ValuePtr& CArrayValue::Item(size_t index) {
    if (index >= m_items.size())
        ZQSTD_THROW(ZQSTD::ErrOutOfRange);
    return m_items[index];
}

void CArrayValue::CopyContent(CArrayValue& other) {
    m_items.resize(other.m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (other.m_items[i])
            other.m_items[i]->Clone(m_items[i].Out());
    }
}

int CArrayValue::CompareContent(ArrayValue& other) {
    int order = SignOf(m_items.size() <=> other.GetSize());
    for (size_t i = 0; order == 0 && i < m_items.size(); ++i)
        order = CompareNullable(m_items[i].Get(), other.At(i));
    return order;
}

}  // namespace ZQPAR
