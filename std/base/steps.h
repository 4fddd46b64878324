#pragma once

#include <string>

// The parts of the runtime base that only its own start and stop reach.
namespace ZQSTD::details {

void ClearShutdownFlag();

void RegisterErrorTables();
void UnregisterErrorTables();

void CreateThreadStore();
void ReleaseThreadStore();

void OpenReporterGate();
void CloseReporterGate();

void OpenBusyHandlerGate();
void CloseBusyHandlerGate();

void CreateNamedLockRegistries();
void ReleaseNamedLockRegistries();

/// Enters one translation under its key, replacing an earlier one.
void AddTranslation(const std::wstring& key, const std::wstring& translation);

}  // namespace ZQSTD::details
