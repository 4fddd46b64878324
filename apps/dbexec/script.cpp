/*
 * Loads a script file into one UTF-8 string and cuts such a string into batches. ReadScript
 * settles the path, reads all the bytes, drops NUL padding and then either checks the bytes as
 * UTF-8 or converts them from the system code page. A failed check throws before any text is
 * returned. SplitBatches copies nothing, so the string it is given must outlive the batches and
 * stay unchanged.
 */
#include "apps/dbexec/script.h"

#include "std/conv/conv.h"
#include "std/err/error.h"
#include "std/io/file.h"
#include "std/startup/program_path.h"

namespace DBEXEC2 {
namespace {

using namespace std::literals;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

bool IsSpace(char c) {
    return kWhiteSpace.find(c) != std::string_view::npos;
}

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kWhiteSpace);
    // For " ab " the first is 1 and the last is 2, so 2 + 1 - 1 = 2 characters stay. White space
    // alone has no first, and npos must not enter that sum.
    return first == std::string_view::npos ? ""sv : text.substr(first, text.find_last_not_of(kWhiteSpace) + 1 - first);
}

std::vector<std::string_view> SplitByWord(std::string_view text, std::string_view word) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    const auto cutAt = [&](size_t end) {
        if (const std::string_view piece = Trim(text.substr(start, end - start)); !piece.empty())
            pieces.push_back(piece);
        start = end + word.size();
    };
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) {
        const size_t after = at + word.size();
        // "a GO b" is cut at 2, while the "GO" in "CARGO" follows an 'R' and stays text. The tests
        // for both ends come first, as they keep the indexing inside the text.
        if ((at == 0 || IsSpace(text[at - 1])) && (after == text.size() || IsSpace(text[after])))
            cutAt(at);
    }
    cutAt(text.size());
    return pieces;
}

/// NULs that only pad the file are dropped.
void CutAtNul(std::string& bytes, const std::wstring& path) {
    const size_t nul = bytes.find('\0');
    if (nul == std::string::npos)
        return;
    // "ab\0\0\n" becomes "ab", but "a\0b\0" is refused.
    if (bytes.find_first_not_of(std::string(kWhiteSpace) + '\0', nul) != std::string::npos) {
        ZQSTD_THROW_TEXT(ZQSTD::ErrBadFormat, L"Script '%ls' has text after a NUL byte; UTF-16 is not supported", path);
    }
    bytes.resize(nul);
}

[[noreturn]] void RefuseEncoding(const std::wstring& path, const std::string& codePage) {
    ZQSTD_THROW_TEXT(ZQSTD::ErrBadFormat, L"Script '%ls' is not valid %hs text", path, codePage);
}

/// The current folder is the program's, so a relative path names a file there; the messages say which.
std::wstring Resolve(const std::wstring& given) {
    return given.starts_with(L'/') ? given : ZQSTD::GetExeDirectory() + given;
}

}  // namespace

std::string ReadScript(const std::wstring& given) {
    const std::wstring path = Resolve(given);
    ZQSTD::CAutoPtr<ZQSTD::File> file;
    ZQSTD::OpenFileForRead(path, file.Out());
    std::string bytes = ZQSTD::ReadToEnd(file);
    CutAtNul(bytes, path);

    if (bytes.starts_with(kByteOrderMark)) {
        // With the mark left on, a "GO" at the very start would follow a byte that is not white
        // space and would not cut.
        bytes.erase(0, kByteOrderMark.size());
    } else if (!platform::SystemCodePageIsUtf8()) {
        const std::wstring text = ZQSTD::AnsiToWide(bytes);
        if (!ZQSTD_CheckWChar_t(text.c_str()))
            RefuseEncoding(path, platform::CodePageName());
        return ZQSTD::WideToUtf8(text);
    }
    if (!platform::IsValidUtf8(bytes))
        RefuseEncoding(path, "UTF-8");
    return bytes;
}

std::vector<std::string_view> SplitBatches(std::string_view script) {
    return SplitByWord(script, "GO");
}

}  // namespace DBEXEC2
