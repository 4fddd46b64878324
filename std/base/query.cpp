#include "std/base/query.h"

#include <cstring>

#include "std/err/error.h"

namespace ZQSTD {

bool IsSameTypeName(const char* requested, const char* candidate) {
    return requested && candidate && std::strcmp(requested, candidate) == 0;
}

void details::CheckQueryTarget(void** ppObject) {
    ZQSTD_CHECK_OUT(ppObject);
}

}  // namespace ZQSTD
