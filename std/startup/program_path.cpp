/*
 * Finds the running program's path, folder and base name, and can make that folder the current
 * directory.
 */
#include "std/startup/program_path.h"

#include "platform/process.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/err/system_error.h"
#include "std/io/path.h"
#include "std/startup/trace_modules.h"
#include "std/trc/trace.h"

namespace ZQSTD {
namespace {

/// The system's own path, in which only '/' separates.
std::wstring FolderOf(const std::wstring& path) {
    // The slash is kept: /opt/app/run gives /opt/app/. Without a slash rfind returns npos, npos +
    // 1 wraps to 0 and the result is empty.
    return path.substr(0, path.rfind(L'/') + 1);
}

}  // namespace

std::wstring Win32_GetModuleFileName() {
    const std::string path = platform::ProgramPath();
    // An unknown path is an error here, while GetExeDirectory falls back to the current directory.
    if (path.empty())
        ZQSTD_ThrowErrorCode(nullptr, platform::kFileNotFound, __FILE__, __LINE__, false);
    return AnsiToWide(path);
}

std::wstring GetModuleDirectory() {
    return FolderOf(Win32_GetModuleFileName());
}

std::wstring GetExeDirectory() {
    std::wstring folder = FolderOf(AnsiToWide(platform::ProgramPath()));
    return folder.empty() ? L"./" : std::move(folder);
}

std::wstring GetExeBaseName() {
    std::wstring folder, name, extension;
    ZQSTD_SplitPath(AnsiToWide(platform::ProgramPath()), folder, name, extension);
    return name;
}

}  // namespace ZQSTD

void ZQSTD_SetCurrentDirToExeDir() {
    // A failure is fatal, so that nothing goes on with relative paths that start from another
    // folder.
    if (const platform::ErrorCode error = platform::ChangeDirectory(ZQSTD::WideToAnsi(ZQSTD::GetExeDirectory()))) {
        ZQSTD_TRACE(1, ZQSTD::kHookModule, L"SetCurrentDirectoryW failed (0x%X)", error);
        ZQSTD_FatalStop();
    }
}
