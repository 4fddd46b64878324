/*
 * Holds the texts that the user sees: the usage help, the line that reports a failure, and errors
 * thrown with a translated message. The help is looked up as a named resource and written straight
 * to standard output. FailureLine serves both the message log and failures that come before there
 * is one, so a caught error reads the same in either place.
 */
#include "apps/dbexec/messages.h"

#include "platform/terminal.h"
#include "std/base/localization.h"
#include "std/gfhres/resources.h"

namespace DBEXEC2 {
namespace {

// Adjacent literals join into one text. The raw one opens with a line break, which, after the LF
// that ends the line before it, leaves an empty line above "Where".
constexpr std::string_view kUsage =
    "SQL query executing utility for Talvoren Nodeward \n"
    "Talvoren Lab\n"
    "\n"
    "Executes specified SQL script and writes resulting recordset to the specified file(s).\n"
    "\n"
    "Usage\n"
    "\n"
    // The lines of the three ways to connect end in CR LF up to the last heading; every other line in LF alone.
    "Connecting according to Administration Server settings \r\n"
    "dbexec2  -i INPUT_FILE [-u USERNAME] [-p PASSWORD] [-o OUTPUT_FILE]\r\n"
    " \r\n"
    "Connecting according to commandline parameters, with SSPI authentication \r\n"
    "dbexec2  -i INPUT_FILE -s SERVER -t TYPE -d DATABASE [-p PASSWORD] [-o OUTPUT_FILE]\r\n"
    "\r\n"
    "Connecting according to commandline parameters, with database user credentials authentication\r\n"
    "dbexec2  -i INPUT_FILE -s SERVER -t TYPE -d DATABASE -u USERNAME [-p PASSWORD] [-o OUTPUT_FILE]\n"
    R"(
Where
    -s SERVER       database server
    -d DATABASE     database name
    -u USERNAME     database login
    -p PASSWORD     database password, it will be asked in case of its absence in the command line
    -t SERVERTYPE   database server type (MSSQLSRV/MYSQL/POSTGRES)
    -i INPUT_FILE   file with SQL query
    -o OUTPUT_FILE  file where resulting recordset will be written

Example:
Sample 1.
    The Administration Server runs on this computer, and the script is for its database.
    dbexec2 -i src.sql -o result.xml


Sample 2.
    SQL Server, instance MYINSTANCE on the computer MYCOMPUTER.
    dbexec2 -t MSSQLSRV -s "MYCOMPUTER\MYINSTANCE" -d MYDATABASE \
        -i src.sql -o result.xml


Sample 3.
    SQL Server, nameless instance on this computer.
    dbexec2 -t MSSQLSRV -s . -d MYDATABASE -i src.sql -o result.xml


Sample 4.
    SQL Server, nameless instance on the computer MYCOMPUTER.
    dbexec2 -t MSSQLSRV -s MYCOMPUTER -d MYDATABASE -i src.sql -o result.xml


Sample 5.
    MySQL on the computer MYCOMPUTER, port 3306.
    dbexec2 -t MYSQL -u MYUSER -p MYPASSWORD -s MYCOMPUTER:3306 -d MYDATABASE -i src.sql -o result.xml


Sample 6.
    MySQL on this computer, port 3306.
    dbexec2 -t MYSQL -u MYUSER -p MYPASSWORD -s 127.0.0.1:3306 -d MYDATABASE -i src.sql -o result.xml
)";

constexpr const wchar_t* kUsageResource = L"IDR_HELP_OUTPUT";
// The entry keeps a pointer and a length into the literal, which lasts as long as the program.
constexpr GFHRES::ResourceEntry kResources[] = {{kUsageResource, L"HELP", kUsage.data(), kUsage.size()}};

}  // namespace

void PrintUsage() {
    // Must be declared before the lookup below and outlive it, as it supplies the table in which
    // the name is found.
    const GFHRES::ModuleResources resources(GFHRES::kProgramModule, kResources);
    platform::WriteOutput(GFHRES::GetResourceAsString(kUsageResource));
}

// A localized error shows its text alone, as in "FAILED - Password cannot be empty."; any other
// shows its number and message, so id 5 with message "text" gives "FAILED - 5 ('text')". The error
// must not be null, as it is read here.
std::wstring FailureLine(ZQERR::Error* error) {
    const std::wstring failed = ZQSTD::LocalizeString(L"FAILED");
    if (ZQERR_IsLocalized(error))
        return ZQSTD::Format(L"%ls - %ls\n", failed, ZQERR::LocalizedText(error));
    return ZQSTD::Format(L"%ls - %d ('%ls')\n", failed, error->GetId(), error->GetMsg());
}

// The defaults for file and line are evaluated where the call stands, so the error names the
// caller's place and not this one. The translation goes in as an argument to "%ls", so a '%' in it
// is not read as a format. Callers such as RefuseEmpty rely on this never returning: what follows
// them takes the password as not empty.
void ThrowLocalized(int code, const wchar_t* text, const char* file, int line) {
    ZQERR_throwError(ZQSTD::kModule, code, file, line, L"%ls", ZQSTD::LocalizeString(text));
}

}  // namespace DBEXEC2
