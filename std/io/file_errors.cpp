#include "std/io/file_errors.h"

#include "std/io/file.h"

namespace ZQSTD_IO {

void SetFileErrorLocalization(ZQERR::Error* error, int id, const wchar_t* szwName1, const wchar_t* szwName2) {
    if (!error)
        return;
    const std::wstring codes = ZQSTD::Format(L"%d/0x%x", error->GetId(), error->GetSubcode());
    const std::wstring message = error->GetMsg();
    ZQERR_SetErrorLocalization(error, id, ZQSTD::kModule, codes.c_str(), message.c_str(), szwName1, szwName2);
}

void ThrowFileError(ZQERR::ErrorPtr error, int locId, const wchar_t* name1, const wchar_t* name2) {
    SetFileErrorLocalization(error, locId, name1, name2);
    ZQERR::Throw(std::move(error));
}

}  // namespace ZQSTD_IO
