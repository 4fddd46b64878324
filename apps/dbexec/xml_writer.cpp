/*
 * Streams a recordset as XML, with one element for each record and one inside it for each written
 * field. ColumnsOf builds the unchanging start of every field line once, name converted and
 * escaped, so that a cell costs only its value and the closing quote. WriteValue chooses the text
 * by the value's type and writes it before the shared ValueText is used again. The recordset is
 * left at its end, not rewound.
 */
#include "apps/dbexec/xml_writer.h"

#include <vector>

#include "apps/dbexec/value_text.h"
#include "apps/dbexec/xml_escaper.h"
#include "std/conv/conv.h"

namespace DBEXEC2 {
namespace {

/// A field that is written, with all of its line up to the value.
struct Column {
    // Kept because a skipped field leaves a gap: of fields 0, 1 and 2 with 1 left out, the columns
    // hold 0 and 2.
    int32_t index;
    std::string lineStart;
};

std::vector<Column> ColumnsOf(ZQDB::DbFields* fields) {
    std::vector<Column> columns;
    for (int32_t i = 0, count = fields->Count(); i < count; ++i) {
        const std::wstring name = fields->Name(i);
        if (name == kFollowUpField)
            continue;
        std::string line = " <field name=\"";
        XmlEscaper::Escape(ZQSTD::WideToUtf8(name), [&](std::string_view piece) { line += piece; });
        columns.push_back({i, line + "\" value=\""});
    }
    return columns;
}

void WriteHex(std::span<const std::byte> bytes, ZQSTD::CWriteBuffer& out) {
    constexpr size_t kBytesAtOnce = 256;
    char digits[2 * kBytesAtOnce];
    while (!bytes.empty()) {
        // Each byte takes two digits, so 600 bytes go out as 256, 256 and 88 through the same 512
        // characters.
        const size_t count = std::min(bytes.size(), kBytesAtOnce);
        ZQSTD::Bin2Hex(bytes.data(), count, digits);
        out.Write({digits, 2 * count});
        bytes = bytes.subspan(count);
    }
}

/// Runs once for each cell of an export, so it neither allocates nor converts text.
void WriteValue(ZQDB::DbValue* value, ValueText& text, ZQSTD::CWriteBuffer& out) {
    using namespace ZQDB;
    switch (value->GetType()) {
    case dbvtEmpty:
        // This text goes straight to the output, not through XmlEscaper, so its brackets are
        // already entities.
        return out.Write("&lt;NULL&gt;");
    case dbvtInt8:
    case dbvtInt16:
    case dbvtInt32:
        return out.Write(text.FormatInteger(value->GetInt()));
    case dbvtInt64:
        return out.Write(text.FormatInteger(value->GetLongLong()));
    case dbvtUInt8:
    case dbvtUInt16:
    case dbvtUInt32:
        return out.Write(text.FormatInteger(value->GetUInt()));
    case dbvtUInt64:
        return out.Write(text.FormatInteger(value->GetULongLong()));
    case dbvtSingle:
    case dbvtDouble:
        // The exact text is preferred, as a double may not hold every decimal digit; an empty one
        // means that there is only the double.
        if (const std::string_view exact = value->GetDecimalText(); !exact.empty())
            return out.Write(text.FormatDecimal(exact));
        return out.Write(text.FormatReal(value->GetDouble()));
    case dbvtBool:
        return out.Write(value->GetBool() ? "1" : "0");
    case dbvtDateTime:
        return out.Write(text.FormatTime(value->GetTime()));
    case dbvtChar:
    case dbvtVarChar:
    case dbvtNChar:
    case dbvtNVarChar:
        return XmlEscaper::Escape(value->GetUtf8View(), [&](std::string_view piece) { out.Write(piece); });
    case dbvtBinary:
    case dbvtVarBinary:
        return WriteHex(value->GetBinaryView(), out);
    }
    // Every case above returns, so only a type that the switch does not list gets here.
    out.Write("N/A");
}

void WriteRecords(ZQDB::DbRecordset* records, ZQSTD::CWriteBuffer& out) {
    const std::vector<Column> columns = ColumnsOf(records->Fields());
    ValueText text(platform::DecimalSeparator());
    for (; !records->DbEOF(); records->MoveNext()) {
        const ZQSTD::CAutoPtr<ZQDB::DbFields> fields = records->Fields();
        out.Write("<record>\n");
        for (const Column& column : columns) {
            out.Write(column.lineStart);
            WriteValue(fields->Item(column.index), text, out);
            out.Write("\" />\n");
        }
        out.Write("</record>\n");
    }
}

}  // namespace

void WriteRecordset(ZQDB::DbRecordset* records, ZQSTD::CWriteBuffer& out) {
    out.Write("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<data>\n");
    // With no records the document is still well formed, with an empty data element. Any other
    // count only opens the way: DbEOF decides where the loop ends.
    if (records->GetRecordCount() != 0)
        WriteRecords(records, out);
    out.Write("</data>");
}

}  // namespace DBEXEC2
