#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace platform {

/// Zeroes every block before it gives it back, so a container leaves no copy behind when it grows or dies.
template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;

    template <class U>
    WipingAllocator(const WipingAllocator<U>&) {}

    T* allocate(size_t count) { return std::allocator<T>().allocate(count); }

    void deallocate(T* block, size_t count) {
        WipeMemory(block, count * sizeof(T));
        std::allocator<T>().deallocate(block, count);
    }

    bool operator==(const WipingAllocator&) const = default;
};

/// A password, or any text built from one. Its storage is zeroed whenever it is given up, as the text grows and when
/// it dies.
template <class Char>
class SecretText : public std::basic_string<Char, std::char_traits<Char>, WipingAllocator<Char>> {
    using Base = std::basic_string<Char, std::char_traits<Char>, WipingAllocator<Char>>;

public:
    using Base::Base;
    using Base::operator=;

    SecretText() = default;
    SecretText(Base&& text) noexcept : Base(std::move(text)) {}
    SecretText(const SecretText&) = default;
    SecretText(SecretText&&) noexcept = default;
    SecretText& operator=(const SecretText&) = default;
    SecretText& operator=(SecretText&&) noexcept = default;

    // A short text lies in the object itself, where the allocator never sees it.
    ~SecretText() { Wipe(); }

    /// Zeroes the text where it lies and leaves it empty, for a copy that is no longer needed.
    void Wipe() {
        WipeMemory(this->data(), this->capacity() * sizeof(Char));
        this->clear();
    }
};

using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;
using ByteView = std::span<const uint8_t>;

/// From now until the process ends no core file, no dump tool and no debugger of the process's own user sees its
/// memory, and its /proc files belong to root. Call it before a secret's first copy is made: copies that nobody can
/// wipe, in freed blocks and in the client libraries, stay until the end. Async-signal-safe, as the other.
void HoldSecrets();

/// Also true for a process that the system made undumpable, as a dump would keep whatever it holds.
bool HoldsSecrets();

/// Reads a small file that holds a key, after HoldSecrets. kAccessDenied when its group or others have any right to
/// it.
ErrorCode ReadOwnerOnlyFile(const std::string& path, SecretBytes& bytes);

}  // namespace platform
