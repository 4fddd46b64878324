#pragma once

#include <string>
#include <string_view>

/// The instance suffix tells the installations on one computer apart: it is part of their registry keys, folders,
/// trace files and event sources. Any thread may read it.
namespace ZQSTD {

/// The argument after "--stp", else the variable ZQVTQG_ENV_SUFFIX, else empty. Not checked.
std::wstring GetLlSuffixFromCmdLine(wchar_t** argv);

/// Sets that suffix at the start of the process; "nostp" asks for none, whatever the marker file says.
/// Throws like SetLlSuffix.
void InitLlSuffix(wchar_t** argv);

/// False for a text with '/', '\' or a control character, which would change the paths that carry it.
bool IsValidLlSuffix(std::wstring_view suffix);

/// Null counts as empty. A suffix that is not valid is ZQSTD 1187.
void SetLlSuffix(const wchar_t* szwNewSuffix);

/// The suffix that was set or, without one, the marker file's.
std::wstring GetLlSuffix();

/// The first line of ".stpsuffix" beside the program, read once. Empty when it is missing, unreadable or not valid.
std::wstring GetFileMarkerSuffix();

/// "_" and the suffix, or nothing: the form that names carry.
std::wstring GetLlSuffixDecorated();

inline constexpr const wchar_t* kMsFocSuffix = L"cluster";
inline constexpr const wchar_t* kZqFocSuffix = L"zqfoc";

/// Sets kZqFocSuffix for a scope. Despite the name every thread sees it, so it is for the start-up only.
class SetLlSuffixForThread {
public:
    SetLlSuffixForThread();
    SetLlSuffixForThread(const SetLlSuffixForThread&) = delete;
    SetLlSuffixForThread& operator=(const SetLlSuffixForThread&) = delete;
    ~SetLlSuffixForThread();

private:
    std::wstring m_saved;
};

/// The kinds of failover cluster: the operating system's, and the product's own.
enum FocType : int { FocType_None = 0, FocType_MsFoc = 1, FocType_ZqFoc = 2 };

enum HostedMode : int { HostedMode_None = 0, HostedMode_Gfh = 1, HostedMode_Instance = 2, HostedMode_Trial = 4 };

}  // namespace ZQSTD

/// What the current suffix says about the installation.
bool ZQSTD_StIsCluster();
ZQSTD::FocType ZQSTD_StGetClusterType();
ZQSTD::HostedMode ZQSTD_StGetHostedMode();
