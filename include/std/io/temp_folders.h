#pragma once

#include <string>

#include "std/base/object.h"

namespace ZQSTD::ZQSTDTMP {

/// The temporary locations of the process, fixed when the runtime base starts.
class TmpData : public ZQBase {
public:
    TmpData();

    /// Removes the per-user folder unless another process holds it.
    ~TmpData() override;

    /// The folder that TMPDIR, TMP or TEMP names when it exists, else the system's.
    const std::wstring& TmpGetSysRootFolder() const { return m_sysRoot; }

    /// The per-user folder below it, which this program never creates: its scratch paths lie in the root.
    std::wstring GetTmpDir() const;

private:
    void TmpPathTry2Clean() const noexcept;

    std::wstring m_sysRoot;
    std::wstring m_userId;
};

/// Asking while the runtime base is stopped is the fatal stop.
CAutoPtr<TmpData> GetTmpData();

/// "zqfh-" and 16 digits that stand for the user and the instance suffix.
std::wstring TmpGetUserId();

/// A new name in the temporary root. Nothing is created.
std::wstring TmpGetCloudCopyPath();

/// For the runtime base. The probe creates and deletes a folder, and only traces a failure.
void CreateTmpData();
void ProbeTmpFolder();
void ReleaseTmpData();

}  // namespace ZQSTD::ZQSTDTMP
