#pragma once

#include "std/par/serialize.h"

namespace ZQPAR {

struct ReadRequest {
    size_t dataSize = 0;  ///< 0 when unknown.
    uint32_t options = 0;
    bool withCrc = false;
    int enclosingDocuments = 0;  ///< The XML documents in which the data lies.
};

struct ReadResult {
    ParamsPtr params;
    uint32_t crc = 0;
    size_t consumed = 0;
};

/// Reads whichever form `input` holds. A binary header's version and flags go to `format`.
ReadResult Deserialize(ReadStream& input, ser_format_t& format, const ReadRequest& request);

}  // namespace ZQPAR
