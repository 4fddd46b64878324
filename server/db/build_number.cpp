/*
 * Packs 16-bit version parts into one number: 1, 2 gives 0x10002.
 */
#include "server/db/backend.h"

uint64_t ZQDB_GetModuleBuildNumber() {
    constexpr uint16_t kParts[] = {DBEXEC_VERSION_PARTS};
    uint64_t number = 0;
    for (const uint16_t part : kParts)
        number = number << 16 | part;
    return number;
}
