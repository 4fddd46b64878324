#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZQSTD {

/// A guarded block on the shared heap for `length` characters. A shorter or null `text` is padded with zeros.
wchar_t* HeapWstrAlloc(const wchar_t* text, int32_t length);

/// Owns one such text. Freeing a damaged or foreign block is the fatal stop.
class HeapWstr {
public:
    HeapWstr() = default;

    /// Takes over a text from HeapWstrAlloc.
    explicit HeapWstr(wchar_t* text) : m_text(text) {}

    HeapWstr(HeapWstr&& other) noexcept : m_text(other.Detach()) {}
    HeapWstr& operator=(HeapWstr&& other) noexcept {
        std::swap(m_text, other.m_text);
        return *this;
    }
    ~HeapWstr() { Free(); }

    /// Holds a copy of `text`; null counts as empty.
    void Assign(const wchar_t* text);
    void Free();

    /// Null when nothing is held.
    const wchar_t* Get() const { return m_text; }
    std::wstring_view View() const { return m_text ? m_text : L""; }
    [[nodiscard]] wchar_t* Detach() { return std::exchange(m_text, nullptr); }

private:
    wchar_t* m_text = nullptr;
};

/// Owns a counted array of such texts, with a null entry behind the last.
struct HeapWstrArray {
    HeapWstrArray() = default;
    HeapWstrArray(HeapWstrArray&& other) noexcept
        : m_pwstr(std::exchange(other.m_pwstr, nullptr)), m_nwstr(std::exchange(other.m_nwstr, 0)) {}
    HeapWstrArray& operator=(HeapWstrArray&& other) noexcept {
        std::swap(m_pwstr, other.m_pwstr);
        std::swap(m_nwstr, other.m_nwstr);
        return *this;
    }
    ~HeapWstrArray() { Clear(*this); }

    /// Gives the empty `arr` that many null entries.
    static void Allocate(size_t count, HeapWstrArray& arr);
    static void Clear(HeapWstrArray& arr);
    static void Reset(size_t count, HeapWstrArray& arr);

    /// Stores a copy of `text`. An index beyond the count is ZQSTD 1188.
    void Set(size_t index, const wchar_t* text);

    wchar_t* const* begin() const { return m_pwstr; }
    wchar_t* const* end() const { return m_pwstr + m_nwstr; }

    wchar_t** m_pwstr = nullptr;
    uint32_t m_nwstr = 0;
};

/// Replaces the contents of `arr`, or leaves them alone when it fails.
void VectorToWstrArray(const std::vector<std::wstring>& texts, HeapWstrArray& arr);

}  // namespace ZQSTD
