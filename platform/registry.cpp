#include "platform/registry.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text.h"

namespace platform {
namespace {

using Type = RegistryValue::Type;

struct Prefix {
    Type type;
    std::string_view text;
};

constexpr Prefix kPrefixes[] = {
    {Type::String, "string:"}, {Type::ExpandString, "expand:"}, {Type::Dword, "dword:"},
    {Type::Qword, "qword:"},   {Type::Binary, "binary:"},
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\r\n";

bool ConsumePrefix(std::string_view& text, std::string_view prefix) {
    const bool found = text.starts_with(prefix);
    text.remove_prefix(found ? prefix.size() : 0);
    return found;
}

template <class Number>
bool ParseWhole(std::string_view text, int base, Number& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    return error == std::errc() && end == text.data() + text.size();
}

/// A negative number wraps, so that a flag can be written as -1.
template <class Number>
ErrorCode ParseNumber(std::string_view text, Number& number) {
    text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
    text = text.substr(0, text.find_last_not_of(kBlanks) + 1);
    const bool negative = ConsumePrefix(text, "-");
    const int base = ConsumePrefix(text, "0x") ? 16 : 10;
    Number magnitude = 0;
    if (!ParseWhole(text, base, magnitude))
        return kBadConfiguration;
    number = negative ? 0 - magnitude : magnitude;
    return kSuccess;
}

ErrorCode ParseBytes(std::string_view text, std::string& bytes) {
    for (size_t i = text.find_first_not_of(kBlanks); i != text.npos; i = text.find_first_not_of(kBlanks, i + 2)) {
        uint8_t byte = 0;
        if (i + 2 > text.size() || !ParseWhole(text.substr(i, 2), 16, byte))
            return kBadConfiguration;
        bytes += static_cast<char>(byte);
    }
    return kSuccess;
}

ErrorCode ParseValue(std::string_view text, RegistryValue& value) {
    ConsumePrefix(text, kByteOrderMark);
    text.remove_suffix(text.ends_with("\r\n") ? 2 : text.ends_with('\n') ? 1 : 0);
    value = {};
    for (const Prefix& prefix : kPrefixes) {
        if (ConsumePrefix(text, prefix.text)) {
            value.type = prefix.type;
            break;
        }
    }
    if (value.type == Type::Binary)
        return ParseBytes(text, value.bytes);
    value.bytes = text;
    return kSuccess;
}

std::string FormatValue(const RegistryValue& value) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text(kPrefixes[static_cast<size_t>(value.type)].text);
    if (value.type == Type::Binary) {
        for (const char byte : value.bytes)
            text += {kDigits[static_cast<uint8_t>(byte) >> 4], kDigits[byte & 0xF]};
    } else {
        text += value.bytes;
    }
    // A bare line feed would take the value's own last CR with it.
    return text + (text.ends_with('\r') ? "\r\n" : "\n");
}

bool IsValidName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == name.npos;
}

std::vector<std::string_view> SplitKeyPath(std::string_view path) {
    std::vector<std::string_view> names;
    while (!path.empty()) {
        const std::string_view name = path.substr(0, path.find_first_of("\\/"));
        if (!name.empty())
            names.push_back(name);
        path.remove_prefix(std::min(name.size() + 1, path.size()));
    }
    return names;
}

std::wstring FoldCase(std::string_view name) {
    std::wstring folded = DecodeUtf8(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), ToUpper);
    return folded;
}

/// The path of the entry that is `name` in any case. The exact spelling wins, and stands for a missing entry.
std::string FindEntry(const std::string& folder, std::string_view name) {
    const std::string prefix = folder + '/';
    std::string exact = prefix + std::string(name);
    FileStatus status;
    std::vector<std::string> names;
    if (!GetFileStatus(exact, Links::Keep, status) || ListFolder(folder, names))
        return exact;
    const std::wstring wanted = FoldCase(name);
    const auto found = std::find_if(names.begin(), names.end(), [&](const auto& n) { return FoldCase(n) == wanted; });
    return found == names.end() ? std::move(exact) : prefix + *found;
}

/// A key is no value and a value no key, so whatever is not of `type` is not found.
ErrorCode CheckType(const std::string& path, FileType type) {
    FileStatus status;
    const ErrorCode error = GetFileStatus(path, Links::Follow, status);
    return IsNotFound(error) || (!error && status.type != type) ? kFileNotFound : error;
}

ErrorCode CheckFolder(const std::string& path) {
    return CheckType(path, FileType::Folder);
}

ErrorCode CreateFolders(const std::string& path) {
    if (!CheckFolder(path))
        return kSuccess;
    if (const size_t slash = path.rfind('/'); slash != 0 && slash != path.npos) {
        if (const ErrorCode error = CreateFolders(path.substr(0, slash)))
            return error;
    }
    const ErrorCode error = CreateFolder(path);
    // Another process may have been quicker.
    return CheckFolder(path) ? error : kSuccess;
}

ErrorCode ReadValueFile(const std::string& path, std::string& text) {
    File file;
    int64_t size = 0;
    ErrorCode error = CheckType(path, FileType::Regular);
    if (!error)
        error = file.Open(path, {.regularOnly = true});
    if (!error)
        error = file.GetSize(size);
    if (error)
        return error;
    text.resize(static_cast<size_t>(size));
    size_t count = 0;
    error = file.Read(text.data(), text.size(), count);
    text.resize(count);
    return error;
}

ErrorCode WriteReplacement(const std::string& path, const std::string& original, const std::string& text) {
    FileStatus status;
    const bool replaces = !GetFileStatus(original, Links::Follow, status);
    File file;
    ErrorCode error = file.Open(
        path,
        {.creation = OpenOptions::Creation::CreateNew, .access = OpenOptions::Access::Write, .ownerOnly = replaces});
    // On the descriptor: the folder is shared, and the name may lead elsewhere by now.
    if (!error && replaces)
        error = file.TakeModeOf(status);
    if (!error)
        error = file.WriteAll(text.data(), text.size());
    return error ? error : file.Close();
}

}  // namespace

ErrorCode RegistryValue::ToNumber(uint32_t& number) const {
    return type == Type::Binary ? kBadConfiguration : ParseNumber(bytes, number);
}

ErrorCode RegistryValue::ToNumber(uint64_t& number) const {
    if (type != Type::Dword)
        return type == Type::Binary ? kBadConfiguration : ParseNumber(bytes, number);
    uint32_t narrow = 0;
    const ErrorCode error = ToNumber(narrow);
    if (!error)
        number = narrow;
    return error;
}

ErrorCode Registry::Open(std::string_view path) {
    return Walk(path, false);
}

ErrorCode Registry::Create(std::string_view path) {
    return Walk(path, true);
}

ErrorCode Registry::Walk(std::string_view path, bool create) {
    const std::vector<std::string_view> names = SplitKeyPath(path);
    if (!std::all_of(names.begin(), names.end(), IsValidName))
        return kInvalidParameter;
    const auto enter = create ? CreateFolders : CheckFolder;
    std::string folder = ProductFolder() + "/registry";
    if (const ErrorCode error = enter(folder))
        return error;
    for (const std::string_view name : names) {
        folder = FindEntry(folder, name);
        if (const ErrorCode error = enter(folder))
            return error;
    }
    m_folder = std::move(folder);
    return kSuccess;
}

ErrorCode Registry::CheckAccess(std::string_view name) const {
    return m_folder.empty() ? kInvalidHandle : IsValidName(name) ? kSuccess : kInvalidParameter;
}

ErrorCode Registry::Read(std::string_view name, RegistryValue& value) const {
    if (const ErrorCode error = CheckAccess(name))
        return error;
    std::string text;
    const ErrorCode error = ReadValueFile(FindEntry(m_folder, name), text);
    return error ? error : ParseValue(text, value);
}

ErrorCode Registry::Write(std::string_view name, const RegistryValue& value) const {
    if (const ErrorCode error = CheckAccess(name))
        return error;
    const std::string target = FindEntry(m_folder, name);
    const std::string scratch = m_folder + "/.~" + std::to_string(ThreadId());
    // A writer that had this thread's id may have been killed half-way.
    RemoveFile(scratch);
    ErrorCode error = WriteReplacement(scratch, target, FormatValue(value));
    if (!error)
        error = Rename(scratch, target, {.replace = true, .writeThrough = true});
    if (error)
        RemoveFile(scratch);
    return error;
}

}  // namespace platform
