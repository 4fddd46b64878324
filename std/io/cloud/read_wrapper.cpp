#include "std/io/cloud/read_wrapper.h"

#include "std/base/scope_exit.h"
#include "std/io/cloud/content.h"
#include "std/io/cloud_path.h"
#include "std/io/operations.h"
#include "std/io/temp_folders.h"

namespace ZQIO {

CloudFileReadWrapper::CloudFileReadWrapper(std::wstring path) : m_path(std::move(path)) {
    if (!ZQSTD_IO::IsCloudPath(m_path))
        return;
    m_localCopy = ZQSTD::ZQSTDTMP::TmpGetCloudCopyPath();
    // The temporary folder is shared, so the copy must be a new file that nobody else may read.
    const auto copy =
        ZQSTD::OpenFile(m_localCopy, ZQSTD::kCreateNew, ZQSTD::kAccessWrite, ZQSTD::kFileTemporary, false);
    ZQSTD::ScopeExit undo([this] { ZQSTD_Unlink3(m_localCopy.c_str(), false, true); });
    ZQCLOUDSTG::WriteContentFromFile(ZQCLOUDSTG::OpenToRead(m_path, true), copy);
    copy->Close();
    undo.Dismiss();
}

CloudFileReadWrapper::~CloudFileReadWrapper() {
    if (!m_localCopy.empty())
        ZQSTD_Unlink3(m_localCopy.c_str(), false, true);
}

}  // namespace ZQIO
