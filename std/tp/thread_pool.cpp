/*
 * Reports use of ZQTP before its initialization by throwing ErrNotInitialized.
 */
#include "std/tp/thread_pool.h"

#include "std/err/error.h"

void ZQTP_ThrowNotInitialized() {
    ZQSTD_THROW(ZQSTD::ErrNotInitialized, L"ZQTP");
}
