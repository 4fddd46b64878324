#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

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

    /// `besideBecause` is why, for Opening::Beside: the trace tells it first, with the new file's name.
    TraceFile(std::wstring path, Opening opening, bool flushEachLine, std::wstring besideBecause = {});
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
    platform::ErrorCode OpenBeside(const std::string& path);
    void Close();
    void TellWhatWasFound(const std::string& path, const platform::ForeignFile& found);
    static void TellThatThereIsNone(const std::string& path, platform::ErrorCode code,
                                    const std::optional<platform::ForeignFile>& found);
    void Append(std::wstring_view line);
    void TellThatItIsCut(platform::ErrorCode code);

    std::wstring m_path;
    bool m_flushEachLine;
    std::wstring m_besideBecause;
    platform::Descriptor m_file;
    std::string m_pending;
    uint64_t m_size = 0;
    uint64_t m_sizeLimit = 0;
    bool m_cut = false;
};

}  // namespace ZQSTD::details
