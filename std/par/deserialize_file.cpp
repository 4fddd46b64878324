/*
 * Reads a parameter tree from a file by wrapping the open file in a read stream for
 * ZQPAR_DeserializeFromStream.
 */
#include "std/io/file.h"
#include "std/par/serialize.h"

namespace ZQPAR {
namespace {

class CFileReadStream final : public ReadStream {
public:
    explicit CFileReadStream(ZQSTD::File* file) : m_file(file) {}

    size_t Read(void* p, size_t n) override { return m_file->Read(p, static_cast<uint32_t>(n)); }
    // Offers no buffer and leaves both outputs untouched, so the data has to come through Read.
    bool GetBuffer(const void**, size_t*) override { return false; }

private:
    ZQSTD::CAutoPtr<ZQSTD::File> m_file;
};

}  // namespace
}  // namespace ZQPAR

void ZQPAR_DeserializeFromFile(const std::wstring& wstrPath, uint32_t* pdwFlags, ZQPAR::Params** ppParams) {
    ZQSTD::CAutoPtr<ZQSTD::File> file;
    ZQSTD::OpenFileForRead(wstrPath, file.Out());
    ZQPAR::CFileReadStream input(file);
    ZQPAR::ser_format_t format{.flags = 0};
    ZQPAR_DeserializeFromStream(&input, 0, &format, ppParams, nullptr, nullptr, static_cast<size_t>(file->GetSize()));
    // Reached only after a successful read, so a failure leaves the caller's flags unchanged.
    if (pdwFlags)
        *pdwFlags = format.flags;
}
