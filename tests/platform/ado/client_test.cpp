/*
 * Checks the conversions that the ADO client does on text and values alone, with no server behind
 * them. Connection strings and server names go in as text and come out as fields, while markers,
 * messages and variants come out as text to compare. Input that cannot be converted is refused
 * with a thrown ComError, which CodeOf turns into a number so that a refusal can be compared like
 * a result.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "platform/ado/client_message.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"

namespace platform::ado {
namespace {

// Gives 0 when nothing was thrown, so a call that wrongly succeeds shows up as 0 against the
// expected code. An exception of another type passes through and fails the test.
template <class Action>
uint32_t CodeOf(Action action) {
    try {
        action();
    } catch (const ComError& error) {
        return error.Error();
    }
    return 0;
}

TEST(ClientMessages, KeepNoPlaceForAValueThatTheLibraryLeftUnfilled) {
    // A doubled percent sign becomes a single one. In "100% sure" the text "% s" would be a valid
    // printf format with a space flag, yet it has to stay, as does a percent sign with nothing
    // usable after it.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"between '%.*s' and '%.*s'", "between '(unknown)' and '(unknown)'"},
        {"Parameter %1! has an illegal value of %2!", "Parameter (unknown) has an illegal value of (unknown)"},
        {"%s, %-8d, %ld, %#x, %5.2f, %p%%", "(unknown), (unknown), (unknown), (unknown), (unknown), (unknown)%"},
        {"100% sure, 50 %", "100% sure, 50 %"},
        {"%", "%"},
        {"ends in %.", "ends in %."},
        {"no format", "no format"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(WithoutUnfilledFormats(text), shown) << text;
}

TEST(ConnectionString, ReadsQuotedValuesAndSynonyms) {
    // Quotes or braces keep a semicolon inside a value, and a doubled closing character stands for
    // one: {u}}x} gives u}x.
    const ConnectionSettings settings = ParseConnectionString(
        L"provider=MSOLEDBSQL.1; Server = \"h;1\" ; Database='it''s';UID={u}}x};PWD=\"p\"\"w\";Encrypt=yes;"
        L"Failover Partner=m;App=tool");
    EXPECT_EQ(settings.dataSource, L"h;1");
    EXPECT_EQ(settings.database, L"it's");
    EXPECT_EQ(settings.user, L"u}x");
    EXPECT_EQ(settings.password, L"p\"w");
    EXPECT_TRUE(settings.encrypt);
    EXPECT_EQ(settings.failoverPartner, L"m");
    EXPECT_EQ(settings.applicationName, L"tool");
    // The trusted connection wins over the user named beside it, so the user comes back empty.
    EXPECT_TRUE(ParseConnectionString(L"Provider=SQLOLEDB;User ID=a;Password=b;Trusted_Connection=yes").user.empty());
    EXPECT_EQ(CodeOf([] { ParseConnectionString(L"Provider=Other;Data Source=x"); }), kNoProvider);
    EXPECT_EQ(CodeOf([] { ParseConnectionString(L"Provider=SQLOLEDB;Data Source=\"x"); }), kInvalidArgument);
}

TEST(DataSource, NamesHostsPortsAndInstancesAndRefusesWhatWouldBendTheSettings) {
    struct Case {
        const wchar_t* source;
        const char* host;
        int port;
        const char* instance;
    };
    // Port 0 means that the source names none. The list below refuses "db,0", so the two cannot be
    // confused.
    const Case cases[] = {{L".", "localhost", 0, ""},
                          {L"(local)", "localhost", 0, ""},
                          {L"db,1500", "db", 1500, ""},
                          {L"tcp:db, 1501", "db", 1501, ""},
                          {L"db\\SQLEXPRESS", "db", 0, "SQLEXPRESS"},
                          {L".\\inst", "localhost", 0, "inst"}};
    for (const Case& c : cases) {
        const ServerAddress address = ParseDataSource(c.source);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.instance, c.instance);
    }
    // Line breaks, brackets, semicolons and hashes could end a value or start another setting. A
    // port has to be digits only and lie between 1 and 65535.
    for (const wchar_t* bad :
         {L"db\n\tport = 1", L"db]", L"db;x", L"[db", L"db#x", L"db\\in]st", L"db,0", L"db,70000", L"db,12a"})
        EXPECT_EQ(CodeOf([&] { ParseDataSource(bad); }), kInvalidArgument) << bad;
}

TEST(Markers, AreReplacedOutsideLiteralsQuotedNamesAndComments) {
    std::vector<std::wstring> names = {L"@P1", L"@P2", L"@P3"};
    // Captures nothing and gets the names through the context pointer. The index counts from 0 and
    // only replaced markers are counted, so the second one gets @P2 whatever stands in literals
    // between.
    const auto marker = [](size_t index, void* context) -> const std::wstring& {
        return static_cast<std::vector<std::wstring>*>(context)->at(index);
    };
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"? '?' ?", L"@P1 '?' @P2"},
        {L"N'it''s ?' ?", L"N'it''s ?' @P1"},
        {L"[a?]]b] \"c?\" ?", L"[a?]]b] \"c?\" @P1"},
        {L"-- ?\n? /* ? /* ? */ ? */ ?", L"-- ?\n@P1 /* ? /* ? */ ? */ @P2"},
        {L"'open ?", L"'open ?"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ReplaceMarkers(text, marker, &names), expected) << text;
}

TEST(Literals, KeepEveryDigitAndCharacter) {
    EXPECT_EQ(Literal(Variant::R8(0.1), adDouble), L"0.1");
    EXPECT_EQ(Literal(Variant::R8(1e300), adDouble), L"1e+300");
    // T-SQL reads a bare 3 as an int; the exponent makes it a float.
    EXPECT_EQ(Literal(Variant::R8(3), adDouble), L"3e0");
    // A double cannot hold 2^53 + 1, so the value is already the even neighbour before Literal
    // sees it.
    EXPECT_EQ(Literal(Variant::R8(9007199254740993.0), adDouble), L"9007199254740992e0");
    EXPECT_EQ(CodeOf([] { Literal(Variant::R8(NAN), adDouble); }), kInvalidArgument);
    // Inside a literal the server drops a backslash together with the line break after it.
    // Doubling both leaves one of each.
    EXPECT_EQ(Literal(Variant::Bstr(L"a'b\\\nc\\\r\nd"), adVarWChar), L"N'a''b\\\\\n\nc\\\\\r\n\r\nd'");
    // The explicit length keeps the zero character, at which the wide string would otherwise end.
    EXPECT_EQ(Literal(Variant::Bstr(std::wstring(L"a\0b", 3)), adVarWChar), L"N'a' + NCHAR(0) + N'b'");
    EXPECT_EQ(Literal(Variant::Bytes(std::vector<uint8_t>{0x00, 0xAB}), adVarBinary), L"0x00AB");
    EXPECT_EQ(Literal(Variant::Null(), adInteger), L"NULL");
    EXPECT_EQ(Literal(Variant::FromDate({-1}), adDBTimeStamp), L"'1969-12-31T23:59:59.999'");
    EXPECT_EQ(Literal(Variant::FromDecimal({12345, 2, true}), adBigInt), L"-123.45");
    // Days before 1970 and the ends of the calendar that the server knows.
    EXPECT_EQ(Literal(Variant::FromDate({-62'135'596'800'000}), adDBTimeStamp), L"'0001-01-01T00:00:00.000'");
    // One millisecond before 1 March 1900, which was no leap year, so the day is the 28th.
    EXPECT_EQ(Literal(Variant::FromDate({-2'203'891'200'001}), adDBTimeStamp), L"'1900-02-28T23:59:59.999'");
    EXPECT_EQ(Literal(Variant::FromDate({951'782'400'000}), adDBTimeStamp), L"'2000-02-29T00:00:00.000'");
    EXPECT_EQ(Literal(Variant::FromDate({253'402'300'799'997}), adDBTimeStamp), L"'9999-12-31T23:59:59.997'");
}

TEST(Literals, GiveANumberForACharacterTypeAsTextWithEveryDigit) {
    // Left to itself the server turns a float into text with about six digits, so the text is made
    // here. Currency counts ten-thousandths: -5 is -0.0005.
    const std::pair<Variant, const wchar_t*> cases[] = {
        {Variant::R8(1.2345678901), L"N'1.2345678901'"},
        {Variant::R8(3), L"N'3'"},
        {Variant::I4(-42), L"N'-42'"},
        {Variant::FromDecimal({1250, 2, false}), L"N'12.50'"},
        {Variant::Cy(-5), L"N'-0.0005'"},
    };
    for (const auto& [value, literal] : cases) {
        for (const DataType type : {adChar, adVarChar, adWChar, adVarWChar})
            EXPECT_EQ(Literal(value, type), literal) << type;
    }
    EXPECT_EQ(CodeOf([] { Literal(Variant::R8(INFINITY), adVarWChar); }), kInvalidArgument);
    // Other values keep their own type, for the server to convert.
    EXPECT_EQ(Literal(Variant::Bool(true), adVarWChar), L"1");
    EXPECT_EQ(Literal(Variant::Bstr(L"42"), adInteger), L"N'42'");
    EXPECT_EQ(Literal(Variant::I4(42), adDouble), L"42");
}

TEST(Variants, ConvertAsTheAutomationRulesSay) {
    // Automation's true has all bits set, which is -1 as an integer.
    EXPECT_EQ(Variant::Bool(true).ChangeType(VT_I4).Integer(), -1);
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(Variant::R8(2.5).ChangeType(VT_I4).Integer(), 2);
    EXPECT_EQ(Variant::R8(3.5).ChangeType(VT_I4).Integer(), 4);
    EXPECT_EQ(CodeOf([] { Variant::UI4(3'000'000'000u).ChangeType(VT_I4); }), kOverflow);
    EXPECT_EQ(CodeOf([] { Variant::R8(1e40).ChangeType(VT_R4); }), kOverflow);
    EXPECT_EQ(CodeOf([] { Variant::Null().ChangeType(VT_I4); }), kTypeMismatch);
    EXPECT_EQ(Variant::Bstr(L"12.50").ChangeType(VT_DECIMAL).DecimalValue().ToText(), "12.50");
    EXPECT_EQ(Variant::Cy(-5).ChangeType(VT_BSTR).Text(), L"-0.0005");
    // Automation dates count days from 30 December 1899, and 1 January 1970 is day 25569.
    EXPECT_DOUBLE_EQ(Variant::FromDate({0}).ChangeType(VT_R8).Real(), 25569.0);
    // The cast makes the product 128 bits wide. It has 36 digits at scale 38, so the text needs
    // two padding zeros after the point: 2 + 38 = 40 characters.
    Decimal big{static_cast<unsigned __int128>(99999999999999999ULL) * 10'000'000'000'000'000'000ULL + 1, 38, false};
    EXPECT_EQ(big.ToText().size(), 40u);
}

}  // namespace
}  // namespace platform::ado
