#include "std/io/file_mapping.h"

#include "std/base/shutdown.h"
#include "std/io/file_errors.h"

namespace ZQSTD {
namespace {

using platform::FileView;

FileView::Mode TranslateAccess(uint32_t dwAccess) {
    switch (dwAccess) {
    case kAccessRead:
        return FileView::Mode::Read;
    case kAccessReadWrite:
        return FileView::Mode::ReadWrite;
    case kAccessCopyOnWrite:
        return FileView::Mode::CopyOnWrite;
    default:
        ZQSTD_ThrowBadParameter(__FILE__, __LINE__, "dwAccess");
    }
}

uint64_t EndOfView(const platform::File& file, uint64_t offset, uint32_t size) {
    if (size != 0)
        return offset + size;
    int64_t fileSize = 0;
    ZQIO_THROW_IF_FAILED(file.GetSize(fileSize));
    return static_cast<uint64_t>(fileSize);
}

}  // namespace

CFileMapping::CFileMapping(const platform::File& file, uint32_t dwAccess, uint64_t offset, uint32_t size) {
    const FileView::Mode mode = TranslateAccess(dwAccess);
    const uint64_t end = EndOfView(file, offset, size);
    ZQIO_THROW_IF_FAILED(end > offset ? FileView::Prepare(file, mode, end) : platform::kInvalidParameter);
    ZQIO_THROW_UNMAPPED_IF_FAILED(m_view.Map(file, mode, offset, end - offset));
}

CFileMapping::~CFileMapping() {
    if (m_view.Unmap() != platform::kSuccess)
        ZQSTD_FatalStop();
}

}  // namespace ZQSTD
