#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/log_file.h"
#include "platform/write_check.h"

namespace ZQSTD::details {

/// One file of the trace, from its header to its closing line. Not locked.
///
/// The first write that the file does not take whole (a full disk, a quota, /dev/full) is told once on standard
/// error, naming the file, and ends the trace there: nothing more is written to it, so that it never goes on after a
/// hole or a cut line. The run itself goes on.
class TraceFile {
public:
    /// Appends to `path`, or replaces it, or leaves it as it stands and begins a new owner-only file beside it.
    enum class Opening { Append, Replace, Beside };

    /// The files that other outputs of the process reach, which the trace never goes into, and the words that name
    /// the output of each.
    struct KeptApart {
        std::vector<platform::FileId> files;
        std::vector<std::wstring> names;
    };

    /// `besideBecause` is why, for Opening::Beside. Wherever the trace goes beside its name, its first line tells why
    /// and where, and so does standard error. `keptApart` holds for its twin too.
    TraceFile(std::wstring path, Opening opening, bool flushEachLine, std::wstring besideBecause = {},
              KeptApart keptApart = {});
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;
    ~TraceFile() { Close(); }

    /// True when the name has a part marker before its extension, so that the file can take a size limit.
    bool HasTwin() const;

    /// 0 is none.
    void SetSizeLimit(uint64_t bytes) { m_sizeLimit = bytes; }

    /// The lines of one record, which reach the file in one write, whole records only: the records of runs that share
    /// the file never splice.
    void WriteRecord(std::span<const std::wstring> lines);
    void Flush();

    /// The regular file that the trace goes to now; none for a pipe, a device, or no file.
    std::optional<platform::FileId> FileId() const { return platform::RegularFileOf(m_file.Get()); }

private:
    void Open(Opening opening);
    void OpenBeside(const std::string& path);
    void BeginBeside(const std::string& path, const std::string& newPath, const std::wstring& why);
    void Close();
    void TellThatThereIsNone(const std::string& path, platform::ErrorCode code,
                             const std::optional<platform::ForeignFile>& found) const;
    void Append(std::wstring_view line);
    void TellThatItIsCut(platform::ErrorCode code);

    std::wstring m_path;
    bool m_flushEachLine;
    std::wstring m_besideBecause;
    KeptApart m_keptApart;
    platform::Descriptor m_file;
    std::string m_pending;
    uint64_t m_size = 0;
    uint64_t m_sizeLimit = 0;
    bool m_cut = false;
};

}  // namespace ZQSTD::details
