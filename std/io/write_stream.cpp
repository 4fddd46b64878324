#include "std/io/write_stream.h"

#include "platform/descriptor.h"
#include "std/base/query.h"
#include "std/io/file_errors.h"

namespace ZQSTDSTM {

bool SeqWriteSimplestFileStreamImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return ZQSTD::AnswerQuery<SeqWriteStream>(this, szTypeName, ppObject);
}

uint32_t SeqWriteSimplestFileStreamImpl::Write(int32_t nSize, const void* pData) {
    ZQSTD_CHECK(nSize >= 0, nSize);
    return m_file->Write(pData, static_cast<uint32_t>(nSize));
}

}  // namespace ZQSTDSTM

namespace ZQSTD {

bool Win32_SeqWriteSimplestFileStreamImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return AnswerQuery<SeqWriteStream>(this, szTypeName, ppObject);
}

uint32_t Win32_SeqWriteSimplestFileStreamImpl::Write(int32_t nSize, const void* pData) {
    ZQSTD_CHECK(nSize >= 0, nSize);
    ZQIO_THROW_UNMAPPED_IF_FAILED(m_descriptor.WriteAll(pData, static_cast<size_t>(nSize)));
    return 1;
}

}  // namespace ZQSTD
