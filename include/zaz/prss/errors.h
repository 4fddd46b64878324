#pragma once

namespace ZQPRSS {

inline constexpr const wchar_t* kModule = L"ZQPRSS";

/// The codes of the settings storage; module.cpp has the texts and their arguments.
enum ErrorId : int {
    ErrRead = 1121,
    ErrWrite = 1122,
    ErrUnexpectedType = 1123,
    ErrAlreadyExists = 1124,
    ErrNotExist = 1125,
    ErrCannotOpen = 1126,
    ErrNoComponentLocation = 1127,
    ErrProductNotInstalled = 1128,
    ErrComponentNotRegistered = 1129,
    ErrComponentNotInstalled = 1130,
    ErrPolicyFormat = 1131,
};

enum LocalizationId : int {
    LocStorageCorrupt = 1,
    LocUseSecurityGroup = 2,
};

}  // namespace ZQPRSS
