#pragma once

#include "std/par/bin_reader.h"
#include "std/par/bin_writer.h"
#include "std/par/serialize.h"

/// The binary form. Numbers are little-endian; a wide text is an int32 count of UTF-16 units and those units.
///
///     form     "<!--ZQPARBIN -->", int32 28, int32 version, uint32 flags, block
///     block    int32 count, or -1 for a null container; for each entry its name and a value
///     value    one byte, the type code plus 1 or 0 for null, then the content
///
/// A bool is one byte and a time an int64. Dates and binaries are an int32 size and the bytes, a nested container is
/// a block, and an array is an int32 count and that many values.
namespace ZQPAR {

inline constexpr std::string_view kBinaryMarker = "<!--ZQPARBIN -->";
inline constexpr int32_t kNullContainer = -1;
inline constexpr uint8_t kNullTag = 0;

constexpr uint8_t TagOf(Value::Types type) {
    return static_cast<uint8_t>(type + 1);
}

/// What lies below the root.
struct TreeCounts {
    int containers = 0;
    int otherValues = 0;
};

TreeCounts WriteBinaryForm(CBinWriter& writer, const ser_format_t& format, Params* params);

/// Reads what follows the marker. `depth` levels of nesting are used up already.
ParamsPtr ReadBinaryForm(CBinReader& reader, ser_format_t& format, uint32_t options, int depth);

}  // namespace ZQPAR
