#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ZQSTD {

inline constexpr uint32_t kGuardWord = 0xB0FFE12D;

namespace details {
void* AllocateGuarded(size_t count, size_t elementSize);
void FreeGuarded(void* block, size_t bytes) noexcept;
}  // namespace details

/// Uninitialised elements with a guard word behind them. An overrun, found when freeing, is the fatal stop.
template <class T>
class GuardedBuffer {
    static_assert(std::is_trivial_v<T>);

public:
    GuardedBuffer() = default;
    explicit GuardedBuffer(size_t count) { Allocate(count); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer() { Free(); }

    /// Drops the old contents.
    void Allocate(size_t count) {
        Free();
        m_data = static_cast<T*>(details::AllocateGuarded(count, sizeof(T)));
        m_count = count;
    }

    void Free() {
        details::FreeGuarded(m_data, m_count * sizeof(T));
        m_data = nullptr;
        m_count = 0;
    }

    T* Data() const { return m_data; }
    size_t Size() const { return m_count; }

private:
    size_t m_count = 0;
    T* m_data = nullptr;
};

}  // namespace ZQSTD
