#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/file_system.h"
#include "std/zqvtpwd/pswd_string.h"

namespace ZQSTD {
class TargetFile;
}

namespace DBEXEC2 {

inline constexpr const wchar_t* kModule = L"DBEXEC";

/// Where the progress lines go when no log is given.
inline constexpr int kStandardOutputDescriptor = 1;
inline constexpr int kStandardErrorDescriptor = 2;
/// Where the lines go instead when standard output is the script or a result.
inline constexpr const wchar_t* kStandardError = L"/dev/stderr";

using Password = ZQVTPWD::pswd_basic_string<wchar_t>;

/// Everything that one run is told: by its options, its prompts and the stored settings.
struct ConnData {
    std::wstring m_wstrHost;
    std::wstring m_wstrType;   ///< Empty means SQL Server.
    std::wstring m_wstrLogin;  ///< Empty means an integrated login.
    Password m_wstrPassword;
    std::wstring m_wstrDatabase;
    std::wstring m_wstrTablespace;
    std::wstring m_wstrSchema;
    std::wstring m_wstrInputFile;
    std::wstring m_wstrOutputFile;  ///< Empty means that no results are written.
    std::wstring m_wstrLogFile;     ///< "-logfile" as given; empty when the lines go to the console.
    uint32_t m_nPort = 0;           ///< 0 means the server type's own.
    int32_t m_nOutputCounter = 0;   ///< Result files written so far.
    /// The pipe, device or descriptor that "-o" led to, open for the rest of the run: it takes every result, so that
    /// its reader finds them all before the end, and no numbered file is made beside it.
    std::shared_ptr<ZQSTD::TargetFile> m_outputStream;
    /// The folder that "-o" stands in, held from the first result on: the numbered names are opened there, neither
    /// walked again nor reached through anything swapped in meanwhile.
    platform::Descriptor m_outputFolder;
    /// The files that no result may go into, found once when the arguments are checked: the one that the progress
    /// lines go to, standard output's, standard error's, the trace's and the script, and, from the first result on,
    /// that result's. Each with how a refusal names it.
    std::vector<platform::FileId> m_keptApart;
    std::vector<std::wstring> m_keptApartNames;
    /// The descriptor that "-o" led to when the arguments were checked, which may share its file with the lines as
    /// that check judged; none where "-o" led to a name.
    std::optional<int> m_resultDescriptor;
    bool m_bFromSettings = false;  ///< The server is the one in the stored settings.
};

}  // namespace DBEXEC2
