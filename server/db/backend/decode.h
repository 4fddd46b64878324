#pragma once

#include <string_view>

#include "server/db/backend/value_data.h"

// Numbers as servers write them. A text that is no number raises ZQSTD 1198. The data may borrow from the text.
namespace ZQDB {

/// The error for a cell that is not what its type promises.
[[noreturn]] void ThrowInvalidData();

/// Reads a number as `type`, which is Numeric or Floating, without changing it: an integer that `type` cannot hold
/// gets a wider type, so a dbvtBool is 0 or 1; one beyond 64 bits stays a text; a fraction other than zero makes a
/// decimal.
void DecodeNumber(std::string_view text, dbvalue_type_t type, ValueData& data);

/// Reads a dbvtDouble that keeps its exact digits.
void DecodeDecimal(std::string_view text, ValueData& data);

/// Also reads the words for infinity and not-a-number. A number too small for a double is 0.
double ParseServerDouble(std::string_view text);

}  // namespace ZQDB
