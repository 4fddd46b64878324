#include "platform/log_file.h"

#include <sys/stat.h>

namespace platform {

ErrorCode OpenLogFile(const std::string& path, Descriptor& file, WriteOutcome& outcome) {
    File opened;
    const ErrorCode code =
        OpenWriteTarget(path, {.start = WriteStart::Append, .keepsWhatStands = true}, opened, outcome);
    if (code == kSuccess)
        file = std::move(opened);
    return code;
}

ErrorCode OpenPrivateLogFile(const std::string& path, PrivateLogStart start, std::string_view firstBytes,
                             Descriptor& file, std::optional<ForeignFile>& found) {
    found.reset();
    const WriteStart begins = start == PrivateLogStart::Append ? WriteStart::Append : WriteStart::EmptyThenAppend;
    const WriteRules rules{.start = begins, .ownerOnly = true, .keepsWhatStands = true, .firstBytes = firstBytes};
    File opened;
    WriteOutcome outcome;
    const ErrorCode code = OpenWriteTarget(path, rules, opened, outcome);
    if (outcome.found) {
        found = ForeignFile{.node = *outcome.found, .newPath = {}, .refused = {}};
    } else if (const auto& link = outcome.refused) {
        const FoundNode node{
            .what = NodeKind::Link, .owner = link->owner, .permissions = 0777, .links = 1, .path = link->path};
        found = ForeignFile{.node = node, .newPath = {}, .refused = link};
    } else if (outcome.behindLink) {
        found = ForeignFile{.node = *outcome.behindLink, .newPath = {}, .refused = {}};
    }
    if (code == kSuccess) {
        file = std::move(opened);
        return kSuccess;
    }
    // The name is not ours to keep: the log goes beside it. A name that ends in '/' names a folder, and has no beside.
    if (!found || path.ends_with('/'))
        return code;
    const ErrorCode besideCode = CreateBeside(path, begins, opened, found->newPath);
    if (besideCode == kSuccess)
        file = std::move(opened);
    return besideCode;
}

uint64_t LogFileSize(const Descriptor& file) {
    struct stat status {};
    return ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0;
}

}  // namespace platform
