#pragma once

#include <compare>
#include <utility>

namespace ZQPAR_STRPOOL {
struct Entry;
}

namespace ZQPAR {

/// An immutable text from the process's string pool. Copies share it, and it may outlive the pool.
class pooled_str_t {
public:
    pooled_str_t() = default;

    /// Null counts as empty.
    explicit pooled_str_t(const wchar_t* text);

    pooled_str_t(const pooled_str_t& other);
    pooled_str_t(pooled_str_t&& other) noexcept
        : m_entry(std::exchange(other.m_entry, nullptr)), m_external(std::exchange(other.m_external, nullptr)) {}
    pooled_str_t& operator=(pooled_str_t other) noexcept {
        std::swap(m_entry, other.m_entry);
        std::swap(m_external, other.m_external);
        return *this;
    }
    ~pooled_str_t();

    /// A key for a look-up, which borrows `text`. A copy of it owns its text; a move does not.
    static pooled_str_t Borrow(const wchar_t* text) {
        pooled_str_t key;
        key.m_external = text;
        return key;
    }

    /// Never null.
    const wchar_t* c_str() const;

    /// By UTF-16 units.
    std::strong_ordering operator<=>(const pooled_str_t& other) const;
    bool operator==(const pooled_str_t& other) const { return std::is_eq(*this <=> other); }

private:
    ZQPAR_STRPOOL::Entry* m_entry = nullptr;
    const wchar_t* m_external = nullptr;
};

}  // namespace ZQPAR
