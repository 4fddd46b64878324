/*
 * Renders an error as text for a report: its number, its message and, if wanted, technical details
 * behind the report marker. The stream operator yields the same text.
 */
#include "std/rpt/error_for_report.h"

#include <ostream>

#include "std/conv/conv.h"
#include "std/memory/heap_string.h"
#include "std/rpt/reporter.h"
#include "std/strings/numbers.h"
#include "std/strings/strings.h"

namespace ZQSTD {
namespace {

std::wstring ErrorInformation(ZQERR::Error* error) {
    HeapWstr messageTemplate;
    ZQERR_GetLocTemplate(kModule, LocErrorInformation, &messageTemplate, L"Error information: %1/%2 (%3), %4, %5");
    return FormatInserts(std::wstring(messageTemplate.View()),
                         {Int2WStr(error->GetId()), Int2WStr(error->GetSubcode()), error->GetMsg(),
                          AnsiToWide(OrEmpty(error->GetFileName())), Int2WStr(error->GetLine())});
}

}  // namespace

std::wstring FormatErrorForReport(ZQERR::Error* error, bool bNoInfo) {
    if (!error)
        return {};
    // Error 1192 gives "#1192 " without a subcode and "#1192 (5) " with subcode 5. The shorter
    // format leaves the second argument unused.
    std::wstring text = Format(error->GetSubcode() != 0 ? L"#%d (%d) " : L"#%d ", error->GetId(), error->GetSubcode());
    const std::wstring localized = ZQERR::LocalizedText(error);
    // The localized text is preferred; the details added below still carry the original message
    // from GetMsg.
    text += localized.empty() ? error->GetMsg() : localized;
    if (!bNoInfo)
        text.append(kReportMarker).append(ErrorInformation(error)).append(L"\n");
    return text;
}

std::wostream& operator<<(std::wostream& stream, const ErrorForReport& operand) {
    return stream << FormatErrorForReport(operand.error, operand.bNoInfo);
}

}  // namespace ZQSTD
