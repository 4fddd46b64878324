/*
 * Turns the exception in flight inside a catch block into an ErrorPtr, and throws and traces such
 * errors. An error travels as a raw Error* that carries one reference: Throw detaches it and
 * TakeCaughtError adopts it again. Standard and unknown exceptions become new errors through
 * StdError and BuildError. The conversions and the tracing are noexcept, so they can run in a
 * handler.
 */
#include "std/err/catch.h"

#include <new>

#include "std/conv/conv.h"
#include "std/err/error_impl.h"
#include "std/trc/trace.h"

namespace ZQERR {
namespace {

// The range whose offset is reported as a word code: 0x80040205 gives 5, while 0x80070005 lies
// above the range and gives 0.
constexpr uint32_t kFirstDispatchResult = 0x80040200;
constexpr uint32_t kLastDispatchResult = 0x8004FFFF;

// With a null format BuildError takes the text registered for the code.
template <class... Args>
ErrorPtr StdError(int code, const char* file, int line, const wchar_t* format, const Args&... args) {
    return BuildError(nullptr, ZQSTD::kModule, code, file, line, format, ZQSTD::MakeTraceArgs(args...));
}

/// "int* A::B::Run(int) const" gives "A::B::Run". A plain name stays as it is.
std::string_view FunctionName(std::string_view signature) {
    size_t start = 0;
    int depth = 0;
    for (size_t i = 0; i < signature.size(); ++i) {
        const char c = signature[i];
        // Spaces and parentheses inside template arguments are passed over: in "std::map<int, int>
        // A::Run()" the space after the comma is at depth 1 and does not move the start.
        depth += c == '<' ? 1 : c == '>' ? -1 : 0;
        if (depth != 0 || signature.substr(0, i).ends_with("operator"))
            continue;
        // "void (anonymous namespace)::Run(int)" gives "(anonymous namespace)::Run": neither the
        // parenthesis nor the space of that prefix ends or restarts the name.
        if (c == '(' && i > start && !signature.substr(i).starts_with("(anonymous"))
            return signature.substr(start, i - start);
        if (c == ' ' && !signature.substr(0, i).ends_with("(anonymous"))
            start = i + 1;
    }
    return signature;
}

}  // namespace

// Call it from within a catch block; with no exception in flight the bare throw ends in
// std::terminate.
ErrorPtr TakeCaughtError(const char* file, int line) noexcept try { throw; } catch (Error* caught) {
    return ErrorFromCaughtError(ErrorPtr::Adopt(caught), file, line);
} catch (const std::exception& exception) {
    return ErrorFromStdException(exception, file, line);
} catch (...) {
    return ErrorFromUnknownException(file, line);
}

ErrorPtr TraceError(ErrorPtr error, const CatchSite& site, std::initializer_list<int> levels) noexcept {
    for (const int level : levels)
        TraceCaughtError(level, error, site.module, site.file, site.line, site.function);
    return error;
}

void Throw(ErrorPtr error) {
    throw error.Detach();
}

void TraceCaughtError(int level, Error* error, const wchar_t* module, const char* file, int line,
                      const char* function) noexcept try {
    // This comes before the check of the level, so that a programming error is traced as level 1
    // whatever the caller asked for.
    if (IsProgrammingError(error))
        level = 1;
    if (ZQSTD::IsEmpty(module))
        module = kModule;
    if (!ZQSTD::IsTraced(level, module))
        return;
    const std::string_view name = FunctionName(ZQSTD::OrEmpty(function));
    if (!error)
        ZQSTD_Trace(level, module, L"Unknown error was caught in %hs, %hs@%d\n", name, file, line);
    // Walks from the error to its earliest cause, numbering from 1. A null error has had its line
    // above and skips the loop.
    size_t number = 0;
    for (ErrorPtr link = error; link;) {
        ZQSTD_Trace(level, module,
                    L"#%zu, Error was caught in %hs, %hs@%d. Error params: (%u/0x%X (\"%ls\"), \"%ls\", %hs@%d)\n"
                    L"\tError loc: '%ls'.\n",
                    ++number, name, file, line, link->GetId(), link->GetSubcode(), link->GetMsg(),
                    link->GetModuleName(), link->GetFileName(), link->GetLine(), LocalizedText(link));
        // A new pointer for each step, as GetPreviousError fills only an empty one.
        ErrorPtr previous;
        link->GetError2()->GetPreviousError(previous.Out());
        link = previous;
    }
} catch (const std::exception& exception) {
    StopOnException(exception, __FILE__, __LINE__);
}

// A null pointer that was thrown still yields an error, with the code for lack of memory.
ErrorPtr ErrorFromCaughtError(Error* caught, const char* file, int line) noexcept {
    return caught ? ErrorPtr(caught) : StdError(ZQSTD::ErrNoMemory, file, line, nullptr);
}

ErrorPtr ErrorFromStdException(const std::exception& exception, const char* file, int line) noexcept {
    if (dynamic_cast<const std::bad_alloc*>(&exception))
        return StdError(ZQSTD::ErrNoMemory, file, line, nullptr);
    return StdError(ZQSTD::ErrUnspecified, file, line, L"%hs", exception.what());
}

ErrorPtr ErrorFromUnknownException(const char* file, int line) noexcept {
    return StdError(ZQSTD::ErrUnexpectedFault, file, line, nullptr);
}

ErrorPtr ErrorFromComError(uint32_t hresult, std::wstring_view description, const char* file, int line) noexcept {
    const bool hasWordCode = hresult >= kFirstDispatchResult && hresult <= kLastDispatchResult;
    ErrorPtr error = StdError(ZQSTD::ErrSystem, file, line, L"COM error 0x%X (wcode: %u) '%ls'", hresult,
                              hasWordCode ? hresult - kFirstDispatchResult : 0, description);
    // The subcode keeps all 32 bits, so 0x80040205 is read back as a negative int.
    error->SetSubcode(static_cast<int>(hresult));
    return error;
}

}  // namespace ZQERR
