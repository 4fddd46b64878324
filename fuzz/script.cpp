// The script reader and the batch splitter. A script that reads must be UTF-8, and its batches must be trimmed,
// in order, and leave between them nothing but white space and the word "GO".

#include "apps/dbexec/script.h"
#include "fuzz/fuzz.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

/// True when `gap` is white space and "GO" words alone.
bool IsSeparator(std::string_view gap) {
    while (!gap.empty()) {
        if (kWhiteSpace.find(gap.front()) != std::string_view::npos)
            gap.remove_prefix(1);
        else if (gap.starts_with("GO"))
            gap.remove_prefix(2);
        else
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    const std::wstring path = fuzz::WriteInputFile(data, size);
    std::string script;
    if (!fuzz::Expect([&] { script = DBEXEC2::ReadScript(path); }))
        return 0;
    if (!platform::IsValidUtf8(script) || script.find('\0') != std::string::npos)
        fuzz::Fail("a script reads with bytes that are no text");

    const char* next = script.data();
    for (const std::string_view batch : DBEXEC2::SplitBatches(script)) {
        if (batch.empty() || kWhiteSpace.find(batch.front()) != std::string_view::npos ||
            kWhiteSpace.find(batch.back()) != std::string_view::npos)
            fuzz::Fail("a batch is empty or not trimmed");
        if (batch.data() < next || !IsSeparator({next, static_cast<size_t>(batch.data() - next)}))
            fuzz::Fail("a batch overlaps another, or text between batches is lost");
        next = batch.data() + batch.size();
    }
    if (!IsSeparator({next, static_cast<size_t>(script.data() + script.size() - next)}))
        fuzz::Fail("text after the last batch is lost");
    return 0;
}
