#pragma once

namespace ZQSTD_IO {

/// True when ZQVT_UNIT_TEST was "1" at the start of the file layer.
bool StartedAsUnitTest();

/// False while it still is: tests do not wait for the disk.
bool WaitsForDisk();

}  // namespace ZQSTD_IO
