#pragma once

#include "platform/file.h"
#include "platform/write_target.h"

namespace platform {

/// The file being written at a name that the user gave, until it is whole. Should its writing fail, or a signal or
/// a crash end the process meanwhile, it is not left to pass for a whole file: one that the run made (at the name,
/// or where the user's links lead) is removed when its name still leads to it, else emptied; one that was there (the
/// user's own file, or one reached through the user's links) is emptied where it stands, so that its mode, owner,
/// group and ACL stay, and so do the links. A file that the open made is registered before its WriteOutcome::held
/// is released, so that no signal comes in between.
/// A stream keeps what was written. One at a time in a process; the signal paths may discard it from any thread,
/// and never while it is being forgotten.
class UnfinishedFile {
public:
    UnfinishedFile() = default;
    UnfinishedFile(const File& file, WriteOutcome& outcome);
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;
    UnfinishedFile(UnfinishedFile&& other) noexcept;
    UnfinishedFile& operator=(UnfinishedFile&& other) noexcept;

    /// Forgets the file, which is now whole.
    ~UnfinishedFile();

    /// Removes or empties the file now.
    void Discard();

private:
    void Forget();

    bool m_held = false;
};

/// What the signal and crash paths call before the process ends: discards the unfinished file, if any.
/// Async-signal-safe.
void DiscardUnfinishedFile() noexcept;

}  // namespace platform
