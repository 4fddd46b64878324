#pragma once

/// Stands where the thread pool would be asked for. This program has none, so it raises ZQSTD 1185.
[[noreturn]] void ZQTP_ThrowNotInitialized();
