#pragma once

/// The codes whose messages the runtime base registers; std/err/tables.cpp has the texts and their arguments.

namespace ZQSTD {

inline constexpr const wchar_t* kModule = L"ZQSTD";

enum ErrorId : int {
    ErrNone = 1180,
    ErrSystem = 1181,
    ErrUnspecified = 1182,
    ErrNoMemory = 1183,
    ErrAccessDenied = 1184,
    ErrNotInitialized = 1185,
    ErrNotFound = 1186,
    ErrBadParameter = 1187,
    ErrOutOfRange = 1188,
    ErrBadHandle = 1189,
    ErrBufferTooSmall = 1190,
    ErrTooLarge = 1191,
    ErrBadFormat = 1192,
    ErrNotPermitted = 1193,
    ErrNotImplemented = 1194,
    ErrUnavailable = 1195,
    ErrCriticalFault = 1196,
    ErrTimeout = 1197,
    ErrAssertionFailed = 1198,
    ErrCanceled = 1199,
    ErrSignatureMismatch = 1200,
    ErrOdbc = 1201,
    ErrAdo = 1202,
    ErrUnsupported = 1203,
    ErrUnsupportedCode = 1204,
    ErrNoSuchPath = 1205,
    ErrIo = 1206,
    ErrNoDeviceOrAddress = 1207,
    ErrFileExists = 1208,
    ErrNoDevice = 1209,
    ErrNotADirectory = 1210,
    ErrIsADirectory = 1211,
    ErrSystemFileLimit = 1212,
    ErrTooManyOpenFiles = 1213,
    ErrBadIoControl = 1214,
    ErrNoSpace = 1215,
    ErrBadSeek = 1216,
    ErrReadOnlyFileSystem = 1217,
    ErrNameTooLong = 1218,
    ErrDirectoryNotEmpty = 1219,
    ErrThreadNotCreated = 1220,
    ErrUnitTest = 1221,
    ErrThreadParamExists = 1222,
    ErrThreadParamMissing = 1223,
    ErrObjectExists = 1224,
    ErrUnexpectedFault = 1225,
    ErrOpenSsl = 1226,
    ErrUnstableTestEnv = 1227,
    ErrBadUnicode = 1228,
    ErrLimitedFunctionality = 1229,
    ErrResolveFailed = 1230,
};

enum LocalizationId : int {
    LocFileOpen = 1,
    LocFileIo = 2,
    LocFileAccess = 3,
    LocFileMove = 4,
    LocFileCopy = 5,
    LocFileDelete = 6,
    LocDirectoryDelete = 7,
    LocErrorInformation = 8,
    LocAppPending = 9,
    LocMissingParameter = 10,
    LocUnknownParameter = 11,
    LocInvalidParameter = 12,
    LocServiceAccess = 13,
    LocNotAllowedInMode = 14,
    LocNeedsOtherMode = 15,
    LocLimitsExceeded = 16,
    LocDisabled = 17,
    LocAccessDenied = 18,
    LocCanceledByUser = 19,
    LocIoSuspended = 20,
    LocLocalSid = 21,
    LocAccountSid = 22,
    LocAccountRights = 23,
    LocObjectAcl = 24,
    LocHostAcls = 25,
};

}  // namespace ZQSTD

namespace ZQDB {

inline constexpr const wchar_t* kModule = L"ZQDB";

enum ErrorId : int {
    ERR_GENERIC = 1950,
    ERR_CONNECTION_NOT_LOCKED = 1951,
    ERR_NOT_IN_TRANSACTION = 1952,
    ERR_NOT_CONNECTION_OWNER = 1953,
    ERR_RECORDSET_CLOSED = 1954,
    ERR_INVALID_TYPECAST = 1955,
    ERR_INVALID_PARAMETER = 1956,
    ERR_CONFLICT_VICTIM = 1957,
    ERR_CONFLICT_RECOVERY_FAILED = 1958,
    ERR_UNSUPPORTED_SERVER_VERSION = 1959,
    ERR_UNSUPPORTED_CLIENT_VERSION = 1960,
    ERR_SERVER_NO_MEMORY = 1961,
    ERR_DB_CORRUPT = 1962,
    ERR_CONNECTION_BROKEN = 1963,
    ERR_UNSUPPORTED_CONFIGURATION = 1964,
    ERR_NO_ACCESS = 1965,
    ERR_CANNOT_CONNECT = 1966,
    ERR_IO = 1967,
};

}  // namespace ZQDB
