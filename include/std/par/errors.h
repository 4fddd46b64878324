#pragma once

namespace ZQPAR {

inline constexpr const wchar_t* kModule = L"ZQPAR";

/// The codes of the params module. The first four take the parameter's name.
enum ErrorId : int {
    ErrWrongName = 1041,
    ErrWrongType = 1042,
    ErrAlreadyExists = 1043,
    ErrNotExist = 1044,
    ErrWrongValue = 1045,
    ErrWrongBuffer = 1046,
    ErrWrongDate = 1047,
    ErrWrongCallback = 1048,
    ErrWrongParams = 1049,
    ErrWrongArray = 1050,
};

}  // namespace ZQPAR
