#pragma once

#include <cstdint>

#include "platform/secret.h"

namespace platform {

/// Takes little-endian fields off the front of untrusted bytes. A field that runs past the end reads as empty
/// or 0 and fails the reader for good, so a caller may read a whole record and ask once.
class FieldReader {
public:
    explicit FieldReader(ByteView bytes) : m_rest(bytes) {}

    ByteView Bytes(size_t count) {
        if (count > m_rest.size()) {
            m_failed = true;
            m_rest = {};
            return {};
        }
        const ByteView field = m_rest.first(count);
        m_rest = m_rest.subspan(count);
        return field;
    }

    template <class Unsigned>
    Unsigned Number() {
        const ByteView field = Bytes(sizeof(Unsigned));
        uint64_t value = 0;
        for (size_t i = 0; i < field.size(); ++i)
            value |= uint64_t{field[i]} << (8 * i);
        return static_cast<Unsigned>(value);
    }

    /// A 32-bit length, then that many bytes.
    ByteView SizedField() { return Bytes(Number<uint32_t>()); }

    ByteView Rest() const { return m_rest; }
    bool Failed() const { return m_failed; }

    /// True when every field was whole and nothing is left over.
    bool EndedExactly() const { return !m_failed && m_rest.empty(); }

private:
    ByteView m_rest;
    bool m_failed = false;
};

}  // namespace platform
