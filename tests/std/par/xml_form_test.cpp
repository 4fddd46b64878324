/*
 * Checks the XML form of parameter containers in both directions. Small builders put a document
 * together from the inside out, from a typed data element through a named entry and a node to the
 * root, joining strings without escaping, so callers pass finished markup. Tests compare saved
 * text with a built document, or load one and expect a container or an error code. The writer
 * embeds the binary form in base64, while the reader also accepts a readable node of typed values.
 */
#include <openssl/evp.h>

#include "std/base/crc32.h"
#include "tests/std/par/fixture.h"
#include "tests/support/environment.h"
#include "tests/support/process.h"
#include "tests/support/trace_capture.h"

namespace ZQPAR {
namespace {

using XmlForm = WithParams;

// Having no flag set selects XML, so ZLIB and WIPE on their own still wrap XML text. Save()
// without a flags argument gives the binary form.
constexpr uint32_t kXml = 0;

std::string Base64(std::string_view bytes) {
    // EVP_EncodeBlock() writes four characters for three bytes or a part of them, then a
    // terminating zero. One byte needs 4 + 1 = 5, which is what 1 / 3 * 4 + 5 gives. The resize
    // cuts the text to the returned length, which leaves out the zero.
    std::string text(bytes.size() / 3 * 4 + 5, '\0');
    text.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<uint8_t*>(text.data()),
                                                    reinterpret_cast<const uint8_t*>(bytes.data()),
                                                    static_cast<int>(bytes.size()))));
    return text;
}

std::string Document(const std::string& content) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root"
           " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:param=\"urn:dbexec2:params\" xsi:type=\"param:params\">" +
           content + "</root>";
}

std::string Checksum(uint32_t crc) {
    // The element holds a signed number, so a checksum with its high bit set is written negative:
    // 0xF0141111 becomes 4027846929 - 4294967296 = -267120367.
    return "<checksum>" + std::to_string(static_cast<int32_t>(crc)) + "</checksum>";
}

std::string Binfmt(std::string_view bytes) {
    return "<binfmt xsi:type=\"xsd:base64Binary\">" + Base64(bytes) + "</binfmt>";
}

std::string Data(const std::string& type, const std::string& content, const std::string& id = "") {
    return "<data " + (id.empty() ? "" : "id=\"" + id + "\" ") + "xsi:type=\"" + type + "\">" + content + "</data>";
}

std::string Reference(const std::string& id) {
    return "<data href=\"#" + id + "\"/>";
}

std::string Item(const std::string& content) {
    return "<item>" + content + "</item>";
}

std::string Entry(const std::string& name, const std::string& data) {
    return Item("<name>" + name + "</name><value>" + data + "</value>");
}

std::string Node(const std::string& entries) {
    return "<node>" + entries + "</node>";
}

std::string DocumentOf(const std::string& data) {
    return Document(Node(Entry("v", data)));
}

/// Its time is that of EveryType() one hour east of Greenwich.
std::string EveryTypeNode() {
    return Node(Entry("l", Data("param:arrayvalue", Item("") + Item(Data("xsd:int", "7")))) +
                Entry("a", Data("xsd:wstring", "&#x44F;😀")) + Entry("b", Data("xsd:boolean", "true")) +
                Entry("c", Data("xsd:int", "-2")) + Entry("d", Data("xsd:long", "72623859790382856")) +
                Entry("e", Data("xsd:dateTime", "2020-07-01T13:00:00Z")) + Entry("f", Data("xsd:date", "2020-07-01")) +
                Entry("g", Data("xsd:base64Binary", "Aav/AA==")) + Entry("h", Data("xsd:float", "1.5")) +
                Entry("i", Data("xsd:double", "-2.5E-1")) +
                Entry("j", Data("param:params", Node(Entry("k", Data("param:params", ""))) + Checksum(1))));
}

// One hour ahead of UTC, and two from the last Sunday of March to the last Sunday of October. July
// lies in the summer part, so a reader that added the summer hour would miss the time expected of
// EveryTypeNode().
const std::string kZoneWithSummerTime = "CET-1CEST,M3.5.0,M10.5.0/3";

// The writer leaves the checksum element at 0 whatever the container holds, and Load() accepts
// that. A null container makes the same round trip.
TEST_F(XmlForm, WritesTheBinaryFormInAWellFormedDocument) {
    const ParamsPtr large = MakeParams({{L"v", Binary(Noise(200'000))}});
    for (const ParamsPtr& params : {EveryType(), MakeParams(), ParamsPtr(), large}) {
        const std::string text = Save(params, kXml);
        EXPECT_EQ(text, Document(Checksum(0) + Binfmt(Save(params))));
        EXPECT_EQ(support::Run({.argv = {"xmllint", "--noout", "-"}, .input = text}).status, 0);
        EXPECT_TRUE(Same(Load(text), params));

        const std::string compressed = Save(params, ZQPAR_SF_ZLIB | ZQPAR_SF_WIPE);
        EXPECT_EQ(Decompress(compressed), text);
        EXPECT_TRUE(Same(Load(compressed), params));
    }
}

TEST_F(XmlForm, ReportsTheCrcOfItsTextAndNoLength) {
    const std::string text = Save(EveryType(), kXml);
    const ser_format_t format{.flags = kXml};
    uint32_t crc = 0;
    // Without a stream the call still computes the checksum, here over the bytes of the XML text.
    // It is separate from the checksum element inside the document.
    ZQPAR_SerializeToStream(nullptr, &format, EveryType(), &crc, 0);
    EXPECT_EQ(crc, ZQSTD::ComputeCrc32(text.data(), text.size()));

    ParamsPtr params;
    uint32_t flags = 0x100;
    uint32_t readCrc = 0;
    EXPECT_EQ(ZQPAR_DeserializeFromMemory2(text.data(), text.size(), &flags, params.Out(), &readCrc), 0U);
    EXPECT_EQ(readCrc, crc);
    EXPECT_EQ(flags, 0x100U);
}

// The checksum element covers the container's values, so ZQPAR_CalcCrc() of the expected container
// satisfies it. It may stand before or after the node, an unknown element is skipped, and a
// document without a checksum loads too.
TEST_F(XmlForm, ReadsANodeOfEveryTypeAndChecksItsChecksum) {
    const support::ScopedEnv zone("TZ", kZoneWithSummerTime);
    ASSERT_TRUE(Same(Load(Document(EveryTypeNode())), EveryType()));
    const uint32_t crc = ZQPAR_CalcCrc(EveryType());
    EXPECT_TRUE(Same(Load(Document(Checksum(crc) + "<unknown><a/></unknown>" + EveryTypeNode())), EveryType()));
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(Document(EveryTypeNode() + Checksum(crc + 1))));

    const std::string withHighBit = Document(Node(Entry("abc", Data("xsd:wstring", "x"))) + Checksum(0xF0141111));
    EXPECT_EQ(GetStringValue(Load(withHighBit), L"abc"), L"x");
}

// The node comes first and holds other values, yet the result is what binfmt holds, and the
// checksum is compared with that content.
TEST_F(XmlForm, PrefersBinfmtAndChecksItsChecksum) {
    const ParamsPtr params = MakeParams({{L"abc", L"x"}});
    EXPECT_TRUE(Same(Load(Document(EveryTypeNode() + Binfmt(Save(params)) + Checksum(0xF0141111))), params));
    EXPECT_FALSE(Load(Document("")));
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(Document(Checksum(5))));

    const support::TraceCapture trace;
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(Document(Binfmt(Save(params)) + Checksum(5))));
    EXPECT_TRUE(trace.Contains("Checksum mismatch: 4027846929 instead of 5"));
    EXPECT_TRUE(trace.Contains("+---abc = (STRING_T)*"));
}

// Dates are read at the zone's standard offset, and a written offset is ignored. February 30 of
// 2020 rolls over to March 1, where 01:00 is midnight UTC, 1583020800, despite the +09:00.
// Midnight on 1970-01-01 would be -3600 and gives -1, as do the year 2038, a month of 1000 and a
// missing time of day. The array case shows that a reference may come before the element it names.
TEST_F(XmlForm, ConvertsTheOddValues) {
    const support::ScopedEnv zone("TZ", kZoneWithSummerTime);
    const auto time = [](int32_t seconds) { return MakeValue(CreateDateTimeValue, seconds); };
    const std::pair<std::string, ValuePtr> cases[] = {
        {Data("xsd:dateTime", "2020-02-30T01:00:00+09:00"), time(1'583'020'800)},
        {Data("xsd:dateTime", "1970-01-01T01:00:00"), time(0)},
        {Data("xsd:dateTime", "1970-01-01T00:00:00"), time(-1)},
        {Data("xsd:dateTime", "2038-01-01T00:00:00"), time(-1)},
        {Data("xsd:dateTime", "2037-1000-01T00:00:00"), time(-1)},
        {Data("xsd:dateTime", "2020-01-01"), time(-1)},
        {Data("xsd:dateTime", ""), time(-1)},
        {Data("xsd:base64Binary", "AA=="), Binary("")},
        {Data("xsd:base64Binary", ""), Binary("")},
        {Data("xsd:boolean", "2"), MakeBoolValue(true)},
        {Data("xsd:boolean", " false "), MakeBoolValue(false)},
        {Data("xsd:wstring", ""), MakeStringValue(L"")},
        {Data("xsd:wstring", " a&lt;b\n"), MakeStringValue(L" a<b\n")},
        {Data("param:params", Node("")), MakeParamsValue(MakeParams())},
        {Data("param:arrayvalue", Item(Reference("x")) + Item(Data("xsd:int", "3", "x")) + Item(Reference("x"))),
         Array({MakeIntValue(3), MakeIntValue(3), MakeIntValue(3)})},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.first);
        ParamsPtr params;
        EXPECT_ERROR(0, params = Load(DocumentOf(test.first)));
        EXPECT_TRUE(Same(params, MakeParams({{L"v", test.second}})));
    }
}

TEST_F(XmlForm, RefusesBadDocuments) {
    const std::string one = Data("xsd:int", "1");
    const std::pair<std::string, int> cases[] = {
        {DocumentOf(Data("xsd:string", "x")), ErrWrongType},
        {DocumentOf(Data("xsd:short", "1")), ErrWrongType},
        {DocumentOf(Data("xsd:unheardOf", "1")), ErrWrongType},
        {DocumentOf("<data>1</data>"), ErrWrongType},
        {DocumentOf(""), ZQSTD::ErrAssertionFailed},
        {Document(Node(Item("<value>" + one + "</value>"))), ZQSTD::ErrBadParameter},
        {Document(Node(Entry("a", one) + Entry("a", one))), ErrAlreadyExists},
        {DocumentOf(Data("xsd:int", "2147483648")), ZQSTD::ErrBadFormat},
        {DocumentOf(Data("xsd:boolean", "yes")), ZQSTD::ErrBadFormat},
        {DocumentOf(Reference("nowhere")), ZQSTD::ErrBadFormat},
        {Document("<node id=\"n\">" + Entry("v", Reference("n")) + "</node>"), ZQSTD::ErrBadFormat},
        {Document(Binfmt("neither of the two forms")), ZQSTD::ErrBadFormat},
        {"<other>not the root element</other>", ZQSTD::ErrBadFormat},
        {"<root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"int\">1</root>",
         ZQSTD::ErrBadFormat},
        {"POST / HTTP/1.1\r\nExpect: 100-continue\r\n\r\n", ZQSTD::ErrBadFormat},
        {Noise(100), ZQSTD::ErrBadFormat},
    };
    for (const auto& test : cases)
        EXPECT_ERROR(test.second, Load(test.first)) << test.first;

    const std::string whole = Document(EveryTypeNode());
    // Cuts after 1, 4, 7 and so on characters. No such prefix closes the root, so none may load as
    // a shorter document.
    for (size_t size = 1; size < whole.size(); size += 3)
        EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(whole.substr(0, size))) << whole.substr(0, size);
}

std::string NestedNode(int depth) {
    std::string opening;
    std::string closing;
    // Counts down before the test, so a depth of 1 gives one empty node, and 1000 puts 999 nested
    // params under the outer node.
    while (--depth > 0) {
        opening += "<item><name>n</name><value><data xsi:type=\"param:params\"><node>";
        closing += "</node></data></value></item>";
    }
    return Node(opening + closing);
}

TEST_F(XmlForm, LimitsNestingAcrossDocuments) {
    EXPECT_TRUE(Same(Load(Document(NestedNode(1000))), Nested(1000)));
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(Document(NestedNode(1001))));
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(Document(NestedNode(100'000))));

    EXPECT_TRUE(Same(Load(Save(Nested(1000), kXml)), Nested(1000)));
    // A document inside binfmt costs one level on top of what it holds: 999 + 1 is accepted and
    // 1000 + 1 refused. The depth therefore has to carry over from the outer document into the
    // inner one.
    EXPECT_TRUE(Same(Load(Document(Binfmt(Save(Nested(999), kXml)))), Nested(999)));
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(Document(Binfmt(Save(Nested(1000), kXml)))));
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(Document(Binfmt(Document(NestedNode(1000))))));
}

TEST_F(XmlForm, RefusesReferencesThatCircleOrMultiply) {
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(DocumentOf(Data("param:arrayvalue", Item(Reference("self")), "self"))));

    // Level i holds level i - 1 and a reference to it, so the integers double: 2 at level 1, 4 at
    // level 2, 2^49 at level 49. The 49 nested arrays are far below the 1000 levels accepted
    // above, so it is the expansion that must be refused.
    std::string doubling = Data("xsd:int", "1", "0");
    for (int i = 1; i < 50; ++i)
        doubling = Data("param:arrayvalue", Item(doubling) + Item(Reference(std::to_string(i - 1))), std::to_string(i));
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(DocumentOf(doubling)));
}

TEST_F(XmlForm, ReportsAFailingStream) {
    struct FullDisk : WriteStream {
        // The caller is expected to see ErrNoSpace, so the writer has to replace the stream's own
        // code.
        void Write(const void*, size_t) override { ZQSTD_THROW(ZQSTD::ErrIo); }
    } output;
    ser_format_t format{.flags = kXml};
    const ParamsPtr large = MakeParams({{L"v", Binary(Noise(2000))}});
    EXPECT_ERROR(ZQSTD::ErrNoSpace, ZQPAR_SerializeToStream(&output, &format, large, nullptr, 0));

    // The runtime looks beyond the root element, where this stream fails in place of ending.
    struct FailingAtTheEnd : ReadStream {
        size_t Read(void* p, size_t n) override {
            ZQSTD_ASSERT(memory.Read(p, n) == n);
            return n;
        }
        bool GetBuffer(const void**, size_t*) override { return false; }

        // Spaces may follow the root element, so the document stays well formed and the failing
        // read is what causes the error.
        std::string text = Document("") + std::string(0x10000, ' ');
        // Must be declared after text: members are initialised in order of declaration, and this
        // one points into it.
        CMemoryReadStream memory{text.data(), text.size()};
    } input;
    ParamsPtr params;
    EXPECT_ERROR(ZQSTD::ErrUnspecified,
                 ZQPAR_DeserializeFromStream(&input, 0, &format, params.Out(), nullptr, nullptr, 0));
}

}  // namespace
}  // namespace ZQPAR
