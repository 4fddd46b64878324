#pragma once

#include <string>

namespace ZQSTD {

/// Makes the default reporter the process's: it traces each event and writes it to the system log. The runtime base
/// owns it.
void SetupGlobalReporter(const wchar_t* szwEventSource);

/// Leaves the process without a reporter, and deletes the default one.
void RemoveGlobalReporter();

/// The name in the system log: the instance suffix on a hosted installation, else the given one.
std::wstring GetReporterEventSource(const wchar_t* szwEventSource);

}  // namespace ZQSTD
