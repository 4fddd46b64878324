#include "std/base/steps.h"
#include "std/err/error.h"
#include "std/err/error_impl.h"

namespace ZQSTD {
namespace {

constexpr const wchar_t* kConfModule = L"ZQSTDCONF";

// Translations are found by the hash of a text, so even the misspellings must stay.

constexpr ZQERR::TableEntry kDescriptions[] = {
    {ErrNone, L"No error"},
    {ErrSystem, L"System error 0x%X (%ls)"},
    {ErrUnspecified, L"Unspecified error"},
    {ErrNoMemory, L"Not enough memory"},
    {ErrAccessDenied, L"Access denied"},
    {ErrNotInitialized, L"Object %ls is not initialized"},
    {ErrNotFound, L"Object not found"},
    {ErrBadParameter, L"Bad parameter \"%hs\""},
    {ErrOutOfRange, L"Index value is out of range"},
    {ErrBadHandle, L"Handle is invalid"},
    {ErrBufferTooSmall, L"Buffer too small"},
    {ErrTooLarge, L"Object size is too large"},
    {ErrBadFormat, L"Data is corrupted or has an unknown format"},
    {ErrNotPermitted, L"Operation is not permitted"},
    {ErrNotImplemented, L"Function is not implemented"},
    {ErrUnavailable, L"Resource is unavailable"},
    {ErrCriticalFault, L"Unexpected critical fault"},
    {ErrTimeout, L"Operation failed because the timeout period expired"},
    {ErrAssertionFailed, L"Assertion \"%hs\" failed"},
    {ErrCanceled, L"Operation canceled"},
    {ErrSignatureMismatch, L"Signature mismatch for file '%ls'"},
    {ErrOdbc, L"%ls-ODBC error \"%ls\""},
    {ErrAdo, L"ADO error. Code: 0x%x, message: \"%ls\", description: \"%ls\", source: \"%ls\", GUID: \"%ls\""},
    {ErrUnsupported, L"Unsupported (%ls, %ls)"},
    {ErrUnsupportedCode, L"Unsupported (%d, , %ls, %ls)"},
    {ErrNoSuchPath, L"No such file or directory"},
    {ErrIo, L"Input/output error"},
    {ErrNoDeviceOrAddress, L"No such device or address"},
    {ErrFileExists, L"File exists"},
    {ErrNoDevice, L"No such device"},
    {ErrNotADirectory, L"Not a directory"},
    {ErrIsADirectory, L"Is a directory"},
    {ErrSystemFileLimit, L"Too many open files in system"},
    {ErrTooManyOpenFiles, L"Too many open files"},
    {ErrBadIoControl, L"Inappropriate I/O control operation"},
    {ErrNoSpace, L"No space left on device"},
    {ErrBadSeek, L"Invalid seek"},
    {ErrReadOnlyFileSystem, L"Read-only file system"},
    {ErrNameTooLong, L"Filename too long"},
    {ErrDirectoryNotEmpty, L"Directory not empty"},
    {ErrThreadNotCreated, L"Couldn't create thread. Thread name - '%ls'. System error - %d."},
    {ErrUnitTest, L"Unittest fake error: %s"},
    {ErrThreadParamExists, L"Thread param \"%ls\" already exists in thread store for this thread (thread id 0x%010x)."},
    {ErrThreadParamMissing,
     L"Thread param \"%ls\" does not exists in thread store for this thread (thread id 0x%010x)."},
    {ErrObjectExists, L"Object exists."},
    {ErrUnexpectedFault, L"Unexpected fault."},
    {ErrOpenSsl, L"OpenSSL function returned failure."},
    {ErrUnstableTestEnv, L"Cannot check functionality, test environment is unstable."},
    {ErrBadUnicode, L"Invalid UNICODE string passed in '%hs' parameter."},
    {ErrLimitedFunctionality, L"Functionality is limited"},
    {ErrResolveFailed, L"Resolve to address resulted in error '0x%X' for '%ls'"},
};

constexpr ZQERR::TableEntry kLocalizations[] = {
    {LocFileOpen, L"Error %1 ('%2') occured while opening file '%3'"},
    {LocFileIo, L"I/o error %1 ('%2') occured while working with file '%3'"},
    {LocFileAccess, L"Error %1 ('%2') accessing filesystem object '%3'"},
    {LocFileMove, L"Error %1 ('%2') occured while moving file '%3' to '%4'"},
    {LocFileCopy, L"Error %1 ('%2') occured while copying file '%3' to '%4'"},
    {LocFileDelete, L"Error %1 ('%2') occured while deleting file '%3'"},
    {LocDirectoryDelete, L"Error %1 ('%2') occured while deleting directory '%3'"},
    {LocErrorInformation, L"Error information: %1/%2 (%3), %4, %5"},
    {LocAppPending,
     L"Operation cannot be performed as the application is initializing or deinitializing just now. Please, try "
     L"later."},
    {LocMissingParameter, L"Invalid command line syntax: missing necessary parameter %1"},
    {LocUnknownParameter, L"Invalid command line syntax: unknown parameter %1"},
    {LocInvalidParameter, L"Invalid command line syntax: invalid parameter '%1'"},
    {LocServiceAccess, L"Error %1 ('%2') accessing the service '%3'"},
    {LocNotAllowedInMode, L"This operation is not allowed in current mode"},
    {LocNeedsOtherMode, L"This operation requires another mode"},
    {LocLimitsExceeded, L"Functionality limits exceeded"},
    {LocDisabled, L"Functionality for this operations is disabled"},
    {LocAccessDenied, L"Error 'Access is denied' occured"},
    {LocCanceledByUser, L"Operation is cancelled by user"},
    {LocIoSuspended, L"I/O operations are suspended, try later"},
    {LocLocalSid, L"Error %1 ('%2') occured while getting local system SID on host '%3'"},
    {LocAccountSid,
     L"In responce to attempt of getting SID for user account '%3', domain controller returned error %1 ('%2')"},
    {LocAccountRights, L"Applying new security rights to user account '%3' resulted in error %1 ('%2')"},
    {LocObjectAcl, L"Setting ACL for object '%3' resulted in error %1 ('%2')"},
    {LocHostAcls, L"Setting ACLs for multiple objects on host %3 resulted in error %1 ('%2')"},
};

constexpr ZQERR::TableEntry kDbDescriptions[] = {
    {ZQDB::ERR_GENERIC, L"Generic db error: \"%ls\""},
    {ZQDB::ERR_CONNECTION_NOT_LOCKED, L"Connection must be locked to perform the operation"},
    {ZQDB::ERR_NOT_IN_TRANSACTION, L"Connection is not in transaction mode"},
    {ZQDB::ERR_NOT_CONNECTION_OWNER, L"Calling thread is not connection owner"},
    {ZQDB::ERR_RECORDSET_CLOSED, L"Unable to perform operation on a closed recordset"},
    {ZQDB::ERR_INVALID_TYPECAST, L"Invalid typecast, source='%ls'"},
    {ZQDB::ERR_INVALID_PARAMETER, L"Invalid parameter"},
    {ZQDB::ERR_CONFLICT_VICTIM, L"Transaction became the database conflict victim: '%ls'"},
    {ZQDB::ERR_CONFLICT_RECOVERY_FAILED, L"Failed to recover from a database conflict: '%ls'"},
    {ZQDB::ERR_UNSUPPORTED_SERVER_VERSION, L"Unsupported DB server version: %ls."},
    {ZQDB::ERR_UNSUPPORTED_CLIENT_VERSION, L"Unsupported DB client version: %ls."},
    {ZQDB::ERR_SERVER_NO_MEMORY, L"Database server has no memory to run query right now: '%ls'."},
    {ZQDB::ERR_DB_CORRUPT, L"Database seems to be corrupt: \"%ls\""},
    {ZQDB::ERR_CONNECTION_BROKEN, L"Database connection is broken \"%ls\""},
    {ZQDB::ERR_UNSUPPORTED_CONFIGURATION, L"Unsupported DB configuration: %ls"},
    {ZQDB::ERR_NO_ACCESS, L"No access to the database"},
    {ZQDB::ERR_CANNOT_CONNECT, L"Cannot connect the DB server: %ls"},
    {ZQDB::ERR_IO, L"Unexpected I/O error. Possibly out of disk space."},
};

constexpr ZQERR::TableEntry kConfDescriptions[] = {
    {2300, L"Internal error: %ls"},
    {2301, L"Unexpected end of file"},
    {2302, L"Cannot open input file: %ls"},
    {2303, L"Cannot open output file: %ls"},
    {2304, L"Failed reading input file %ls"},
    {2305, L"Failed writing output file %ls"},
    {2306, L"Invalid arguments: %ls"},
    {2307, L"Unknown statement '%ls'"},
    {2308, L"Unexpected symbol '%ls'"},
    {2309, L"Other symbol expected: unexpected symbol '%ls', %ls expected"},
    {2310, L"Integer overflow occured for '%ls'"},
    {2311, L"Invalid value used in '%ls'"},
    {2312, L"Invalid character in numer '%ls'"},
    {2313, L"New line in constant '%ls'"},
    {2314, L"Unclosed string '%ls'"},
    {2315, L"Symbol %ls is unsupported"},
    {2316, L"Not implemented yet '%ls'"},
    {2317, L"Symbol %ls is already declared"},
    {2318, L"Undefined symbol %ls"},
    {2319, L"Unpaired brackets %ls"},
};

}  // namespace

void details::RegisterErrorTables() {
    ZQERR::OutOfMemoryError();
    ZQERR_RegisterLocalizations(kModule, kLocalizations);
    ZQERR_RegisterDescriptions(kModule, kDescriptions);
    ZQERR_RegisterDescriptions(ZQDB::kModule, kDbDescriptions);
    ZQERR_RegisterDescriptions(kConfModule, kConfDescriptions);
}

void details::UnregisterErrorTables() {
    ZQERR_UnregisterDescriptions(kConfModule);
    ZQERR_UnregisterDescriptions(ZQDB::kModule);
    ZQERR_UnregisterDescriptions(kModule);
    ZQERR_UnregisterLocalizations(kModule);
}

}  // namespace ZQSTD
