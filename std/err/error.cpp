/*
 * Implements the error object and the functions that build, compare, throw and localize it.
 * BuildError picks the text, attaches the localization, then formats the arguments; if memory runs
 * out it returns one shared error instead. Errors link to their causes through a previous error,
 * and LocalizedText turns the newest localization into a finished sentence. One mutex serves all
 * error objects, so the methods hold it briefly and do not call into another error while they have
 * it.
 */
#include "std/err/error.h"

#include <cwchar>
#include <list>
#include <mutex>
#include <vector>

#include "std/base/query.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/err/error_impl.h"
#include "std/memory/heap_string.h"
#include "std/strings/strings.h"
#include "std/trc/trace.h"

namespace ZQERR {
namespace {

using ZQSTD::OrEmpty;

// Applied to the raw format in NewError and again to the formatted text, so a longer message is
// cut, not refused.
constexpr size_t kLongestMessage = 8191;

/// Guards what can change in any error.
constinit std::mutex g_errorLock;

// The text is a template with its inserts still open; LocalizedText fills them from the params.
struct LocInfo {
    int locId = 0;
    std::wstring text;
    std::wstring module;
    std::vector<std::wstring> params;
};

// Clone copies this as a whole. The format is kept beside the message, so that FormatMessage
// starts from the original placeholders each time.
struct ErrorData {
    int code = 0;
    int subcode = 0;
    std::wstring format;
    std::wstring message;
    std::wstring module;
    std::string file;
    int line = 0;

    /// The current one first. The earlier ones stay, as callers may still hold their texts.
    std::list<LocInfo> localizations;
};

class CError : public Error, public Error2, public ErrorLocalization2 {
public:
    explicit CError(ErrorData data) : m_data(std::move(data)) {}

    // The name "ZQERR::ErrorLocalization" is answered with the ErrorLocalization2 interface, after
    // the three interfaces have been tried under their own names.
    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        using ZQSTD::details::Offer;
        return ZQSTD::AnswerQuery<Error2, Error, ErrorLocalization2>(this, szTypeName, ppObject) ||
               Offer<ErrorLocalization2>(this, "ZQERR::ErrorLocalization", szTypeName, ppObject);
    }

    // Module, code, file and line do not change after construction, so they are read without the
    // lock.
    const wchar_t* GetModuleName() override { return m_data.module.c_str(); }
    int GetId() override { return m_data.code; }
    const char* GetFileName() override { return m_data.file.c_str(); }
    int GetLine() override { return m_data.line; }
    const wchar_t* GetMsg() override { return m_data.message.c_str(); }
    Error* GetError() override { return this; }
    Error2* GetError2() override { return this; }

    int GetSubcode() override {
        const std::lock_guard lock(g_errorLock);
        return m_data.subcode;
    }

    void SetSubcode(int subcode) override {
        const std::lock_guard lock(g_errorLock);
        m_data.subcode = subcode;
    }

    // Formats into a local string, so a failure leaves the old message, at first the raw format,
    // in place. A success replaces the string behind GetMsg, and pointers taken from it earlier
    // end there; BuildError calls this before it hands the error out.
    bool FormatMessage(ZQSTD::TraceArgList args) override {
        std::wstring message;
        try {
            ZQSTD::AppendFormatted(message, m_data.format, args);
        } catch (const ZQSTD::TraceError&) {
            return false;
        }
        const std::lock_guard lock(g_errorLock);
        m_data.message = message.substr(0, kLongestMessage);
        return true;
    }

    void SetPreviousError(Error* error) override {
        // Declared before the lock and so destroyed after it: the old cause is released once the
        // mutex is free.
        ErrorPtr previous = error;
        const std::lock_guard lock(g_errorLock);
        std::swap(m_previous, previous);
    }

    void SetPreviousError2(Error2* error) override { SetPreviousError(error ? error->GetError() : nullptr); }

    // Writes only to an empty pointer, and the caller receives a reference of its own. Without a
    // cause the pointer stays null.
    void GetPreviousError(Error** ppError) override {
        if (ppError && !*ppError)
            *ppError = Previous().Detach();
    }

    void GetPreviousError2(Error2** ppError) override {
        if (const ErrorPtr previous = Previous(); previous && ppError && !*ppError)
            ZQSTD::CAutoPtr(previous->GetError2()).CopyTo(ppError);
    }

    // Copies the whole chain, cause by cause, so later changes to the copy's causes do not reach
    // the original. Data and Previous each lock for themselves; holding the mutex over the
    // recursion would deadlock, as it is not recursive.
    bool Clone(Error2** ppError) override {
        const auto clone = ZQSTD::MakeObject<CError>(Data());
        if (const ErrorPtr previous = Previous()) {
            ZQSTD::CAutoPtr<Error2> previousClone;
            previous->GetError2()->Clone(previousClone.Out());
            clone->SetPreviousError2(previousClone);
        }
        clone.CopyTo(ppError);
        return true;
    }

    void SetLocalization(const ErrLocParams& loc) override { SetLocalization2(loc, L""); }

    void SetLocalization2(const ErrLocParams& loc, const wchar_t* defaultText) override {
        LocInfo info;
        info.locId = loc.nLocId;
        // Without a module of its own the localization is looked up under the error's module.
        info.module = ZQSTD::IsEmpty(loc.module) ? m_data.module : loc.module;
        // Id 0 adds an entry without text, which hides the earlier ones: HasLocalization is false
        // again.
        if (loc.nLocId != 0) {
            info.text = FindLocTemplate(info.module.c_str(), loc.nLocId, defaultText);
            // The first null ends the list: "a", null, "c" keeps one parameter.
            for (size_t i = 0; i < loc.params.size() && loc.params[i]; ++i)
                info.params.emplace_back(loc.params[i]);
        }
        const std::lock_guard lock(g_errorLock);
        m_data.localizations.push_front(std::move(info));
    }

    int GetLocId() override {
        const LocInfo* info = Localization();
        return info ? info->locId : 0;
    }

    const wchar_t* GetLocMessage() override {
        const LocInfo* info = Localization();
        return info ? info->text.c_str() : L"";
    }

    // Counts from 1, as the inserts do: n = 1 reads params[0]. Outside the range the result is an
    // empty text.
    const wchar_t* GetLocParam(int n) override {
        const LocInfo* info = Localization();
        return info && n >= 1 && n <= std::ssize(info->params) ? info->params[static_cast<size_t>(n) - 1].c_str() : L"";
    }

    int GetLocParamCount() override {
        const LocInfo* info = Localization();
        return info ? static_cast<int>(info->params.size()) : 0;
    }

    bool HasLocalization() override { return GetLocId() != 0 || *GetLocMessage(); }

    const wchar_t* GetLocModule() override {
        const LocInfo* info = Localization();
        return info ? info->module.c_str() : GetModuleName();
    }

private:
    ErrorData Data() const {
        const std::lock_guard lock(g_errorLock);
        return m_data;
    }

    // The copy holds its own reference, so the cause stays alive for the caller even if
    // SetPreviousError replaces it meanwhile.
    ErrorPtr Previous() const {
        const std::lock_guard lock(g_errorLock);
        return m_previous;
    }

    // The pointer outlives the lock: entries are neither changed nor removed, and a std::list does
    // not move its nodes when one is added. It is good for as long as the error lives.
    const LocInfo* Localization() const {
        const std::lock_guard lock(g_errorLock);
        return m_data.localizations.empty() ? nullptr : &m_data.localizations.front();
    }

    ErrorData m_data;
    ErrorPtr m_previous;
};

auto NewError(const wchar_t* module, int code, const char* file, int line, const std::wstring& format) {
    ErrorData data;
    data.code = code;
    data.format = format;
    // Until FormatMessage succeeds the message is the format itself, placeholders included.
    data.message = format.substr(0, kLongestMessage);
    data.module = OrEmpty(module);
    data.file = OrEmpty(file);
    data.line = line;
    return ZQSTD::MakeObject<CError>(std::move(data));
}

ZQSTD::CAutoPtr<ErrorLocalization2> LocalizationOf(Error* error) {
    return ZQSTD::QueryAs<ErrorLocalization2>(error ? error->GetError2() : nullptr);
}

}  // namespace

Error* OutOfMemoryError() {
    // The detached reference is not given back, so the object is not destroyed at exit. All
    // callers share this one error.
    static Error* const error =
        NewError(ZQSTD::kModule, ZQSTD::ErrNoMemory, __FILE__, __LINE__, L"Out Of memory").Detach();
    return error;
}

void StopOnException(const std::exception& exception, const char* file, int line) noexcept {
    ZQSTD_TRACE(1, kModule, L"\nUnexpected exception %hs, %hs@%d\n\n", exception.what(), file, line);
    ZQSTD_FatalStop();
}

// Code 2907 of ZQCERTUTIL with a null format and the argument 5 gives "Invalid serial 5." while
// that module's table is registered. Failures other than lack of memory end in StopOnException, as
// an error about building errors could fail the same way.
ErrorPtr BuildError(const ErrLocParams* loc, const wchar_t* module, int code, const char* file, int line,
                    const wchar_t* format, ZQSTD::TraceArgList args) noexcept try {
    auto error = NewError(module, code, file, line, ZQSTD::IsEmpty(format) ? FindDescription(module, code) : format);
    ZQSTD_TRACE(5, module, L"Error %u/0x%X occured in %hs@%d\n", code, code, OrEmpty(file), line);
    if (loc)
        error->SetLocalization(*loc);
    // The result is ignored on purpose of keeping the error: with arguments that do not fit, it
    // still carries its code, its place and the raw format.
    error->FormatMessage(args);
    return error;
} catch (const std::bad_alloc&) {
    return OutOfMemoryError();
} catch (const std::exception& exception) {
    StopOnException(exception, __FILE__, __LINE__);
}

// Codes count per module, so both must match. The module must not be null, as wcscmp reads it.
bool IsError(Error* error, const wchar_t* module, int code) {
    return error && error->GetId() == code && std::wcscmp(error->GetModuleName(), module) == 0;
}

bool IsProgrammingError(Error* error) {
    using namespace ZQSTD;
    for (const int code : {ErrBadParameter, ErrOutOfRange, ErrAssertionFailed, ErrUnexpectedFault}) {
        if (IsError(error, ZQSTD::kModule, code))
            return true;
    }
    return false;
}

// Programming errors are traced here with the place where they were made, so the trace has them
// even if a catcher drops the error.
void ThrowNewError(ErrorPtr error) {
    if (IsProgrammingError(error))
        TraceCaughtError(1, error, error->GetModuleName(), error->GetFileName(), error->GetLine(), "ZQERR_throwError");
    Throw(std::move(error));
}

// Returns normally for null, so it can directly follow a call that reports through an Error*.
void RethrowError(Error* error) {
    if (error)
        Throw(error);
}

std::wstring LocalizedText(Error* error) {
    const auto loc = LocalizationOf(error);
    if (!loc || !loc->HasLocalization())
        return {};
    // The template is looked up anew at each call; the text stored with the error serves when the
    // module has been unregistered since.
    const std::wstring text = FindLocTemplate(loc->GetLocModule(), loc->GetLocId(), loc->GetLocMessage());
    std::vector<std::wstring> params;
    for (int n = 1; n <= loc->GetLocParamCount(); ++n)
        params.emplace_back(loc->GetLocParam(n));
    return text.empty() ? text : ZQSTD::FormatInserts(text, params);
}

}  // namespace ZQERR

// The text goes in as an argument, not as the format, so a percent sign in it is printed as it
// stands. An empty text selects the registered description.
void ZQERR_CreateStdError(ZQERR::Error** ppError, int code, const char* file, int line, const wchar_t* text) {
    if (ZQSTD::IsEmpty(text))
        ZQERR_CreateError(ppError, ZQSTD::kModule, code, file, line, nullptr);
    else
        ZQERR_CreateError(ppError, ZQSTD::kModule, code, file, line, L"%ls", text);
}

void ZQERR_SetErrorLocalization(ZQERR::Error* error, int locId, const wchar_t* module, const wchar_t* p1,
                                const wchar_t* p2, const wchar_t* p3, const wchar_t* p4) {
    // Id 0 is ignored here, whereas SetLocalization2 would let it hide the earlier localization.
    if (const auto loc = ZQERR::LocalizationOf(error); loc && locId != 0)
        loc->SetLocalization2(ZQERR::ErrLocParams(locId, module, p1, p2, p3, p4), nullptr);
}

bool ZQERR_IsLocalized(ZQERR::Error* error) {
    const auto loc = ZQERR::LocalizationOf(error);
    return loc && loc->HasLocalization();
}

// Without a localization the output is set to an empty text and the result is false.
bool ZQERR_GetLocalizedText(ZQERR::Error* error, ZQSTD::HeapWstr* out) {
    ZQSTD_CHECK(out, out);
    const std::wstring text = ZQERR::LocalizedText(error);
    out->Assign(text.c_str());
    return !text.empty();
}

void ZQSTD_ThrowBadParameter(const char* file, int line, const char* name) {
    ZQERR_throwError(ZQSTD::kModule, ZQSTD::ErrBadParameter, file, line, nullptr, name);
}

void ZQSTD_ThrowAssertionFailed(const char* file, int line, const char* expr) {
    ZQERR_throwError(ZQSTD::kModule, ZQSTD::ErrAssertionFailed, file, line, nullptr, expr);
}
