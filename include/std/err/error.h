#pragma once

#include <array>
#include <span>
#include <string>

#include "std/base/object.h"
#include "std/err/codes.h"
#include "std/trc/format.h"

// Every failure travels as a thrown `ZQERR::Error*` that carries one reference. Catch it only with the macros of
// catch.h, which take that reference over.

/// Throws an error whose message is the module's registered description, filled with the arguments.
#define ZQERR_THROW(module, code, ...) \
    ::ZQERR_throwError(module, code, __FILE__, __LINE__, nullptr __VA_OPT__(, ) __VA_ARGS__)

/// Throws an error with a format of its own. Pass outside text as an argument of L"%ls", never as the format.
#define ZQERR_THROW_TEXT(module, code, ...) ::ZQERR_throwError(module, code, __FILE__, __LINE__, __VA_ARGS__)

/// The same two for the module ZQSTD.
#define ZQSTD_THROW(code, ...) ZQERR_THROW(::ZQSTD::kModule, code __VA_OPT__(, ) __VA_ARGS__)
#define ZQSTD_THROW_TEXT(code, ...) ZQERR_THROW_TEXT(::ZQSTD::kModule, code, __VA_ARGS__)

/// ZQSTD 1198 unless the condition holds. The message quotes it, or `text`.
#define ZQSTD_ASSERT(condition) ZQSTD_ASSERT_TEXT(condition, #condition)
#define ZQSTD_ASSERT_TEXT(condition, text) ::ZQSTD_AssertThrow(static_cast<bool>(condition), text, __FILE__, __LINE__)

/// ZQSTD 1187 naming `parameter` unless the condition holds.
#define ZQSTD_CHECK(condition, parameter) \
    ((condition) ? void() : ::ZQSTD_ThrowBadParameter(__FILE__, __LINE__, #parameter))

/// The same for an out-parameter, which must point to a null pointer.
#define ZQSTD_CHECK_OUT(parameter) ZQSTD_CHECK((parameter) && !*(parameter), parameter)

namespace ZQSTD {
class HeapWstr;
}

namespace ZQERR {

class Error2;

/// A failure. Any thread may read it; the texts live as long as the error.
class Error : public ZQSTD::ZQBase {
public:
    static constexpr const char* kTypeName = "ZQERR::Error";

    virtual const wchar_t* GetModuleName() = 0;
    virtual int GetId() = 0;

    /// A system error number, an HRESULT or a server's error number; 0 when there is none.
    virtual int GetSubcode() = 0;

    virtual const char* GetFileName() = 0;
    virtual int GetLine() = 0;
    virtual const wchar_t* GetMsg() = 0;

    /// Fills the error's format again, up to 8,191 characters. Arguments that do not fit it leave the message alone.
    virtual bool FormatMessage(ZQSTD::TraceArgList args) = 0;

    virtual void SetSubcode(int subcode) = 0;

    /// The same object; no new reference.
    virtual Error2* GetError2() = 0;
};

/// An error with its chain of earlier errors.
class Error2 : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQERR::Error2";

    virtual const wchar_t* GetModuleName() = 0;
    virtual int GetId() = 0;
    virtual int GetSubcode() = 0;
    virtual const char* GetFileName() = 0;
    virtual int GetLine() = 0;
    virtual const wchar_t* GetMsg() = 0;
    virtual bool FormatMessage(ZQSTD::TraceArgList args) = 0;
    virtual void SetSubcode(int subcode) = 0;

    /// The same object; no new reference.
    virtual Error* GetError() = 0;

    /// Null unlinks the earlier error.
    virtual void SetPreviousError(Error* error) = 0;
    virtual void SetPreviousError2(Error2* error) = 0;

    /// These fill an empty out-parameter when there is an earlier error, and otherwise do nothing.
    virtual void GetPreviousError(Error** ppError) = 0;
    virtual void GetPreviousError2(Error2** ppError) = 0;

    /// Copies the error, its whole chain and their localisations.
    virtual bool Clone(Error2** ppError) = 0;
};

/// Names a localisation template and the texts for its inserts, which it borrows.
struct ErrLocParams {
    explicit ErrLocParams(int locId, const wchar_t* locModule = nullptr, const wchar_t* p1 = nullptr,
                          const wchar_t* p2 = nullptr, const wchar_t* p3 = nullptr, const wchar_t* p4 = nullptr)
        : nLocId(locId), module(locModule), params{p1, p2, p3, p4} {}

    int nLocId;
    const wchar_t* module;                 ///< Null or empty: the error's own.
    std::array<const wchar_t*, 9> params;  ///< The first null ends the list.
};

/// The text of an error that is meant for the user.
class ErrorLocalization2 : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQERR::ErrorLocalization2";

    virtual void SetLocalization(const ErrLocParams& loc) = 0;
    virtual int GetLocId() = 0;
    virtual const wchar_t* GetLocMessage() = 0;

    /// Counted from 1; empty when there is no such parameter.
    virtual const wchar_t* GetLocParam(int n) = 0;

    virtual int GetLocParamCount() = 0;
    virtual bool HasLocalization() = 0;
    virtual const wchar_t* GetLocModule() = 0;

    /// `defaultText` serves when the template is not registered.
    virtual void SetLocalization2(const ErrLocParams& loc, const wchar_t* defaultText) = 0;
};

using ErrorPtr = ZQSTD::CAutoPtr<Error>;

/// A code with its format, or a localisation id with its template. The text must outlive the registration.
struct TableEntry {
    int id;
    const wchar_t* text;
};

/// What the functions below share. A null or empty `format` means the registered description; `loc` may be null.
ErrorPtr BuildError(const ErrLocParams* loc, const wchar_t* module, int code, const char* file, int line,
                    const wchar_t* format, ZQSTD::TraceArgList args) noexcept;

/// Throws a new error. One that points to a programming fault is traced first.
[[noreturn]] void ThrowNewError(ErrorPtr error);

/// Throws `error` with a new reference; null does nothing.
void RethrowError(Error* error);

/// The error's localised text; empty when it has none.
std::wstring LocalizedText(Error* error);

/// True when `error` is not null and has this module and code.
bool IsError(Error* error, const wchar_t* module, int code);

}  // namespace ZQERR

/// A later entry for the same id replaces the earlier one.
void ZQERR_RegisterDescriptions(const wchar_t* module, std::span<const ZQERR::TableEntry> table);
void ZQERR_RegisterLocalizations(const wchar_t* module, std::span<const ZQERR::TableEntry> table);
void ZQERR_UnregisterDescriptions(const wchar_t* module);
void ZQERR_UnregisterLocalizations(const wchar_t* module);

/// These build an error without throwing it. `ppError` may be null.
template <class... Args>
void ZQERR_CreateLocError(const ZQERR::ErrLocParams* loc, ZQERR::Error** ppError, const wchar_t* module, int code,
                          const char* file, int line, const wchar_t* format, const Args&... args) {
    ZQERR::BuildError(loc, module, code, file, line, format, ZQSTD::MakeTraceArgs(args...)).CopyTo(ppError);
}

template <class... Args>
void ZQERR_CreateError(ZQERR::Error** ppError, const wchar_t* module, int code, const char* file, int line,
                       const wchar_t* format, const Args&... args) {
    ZQERR_CreateLocError(nullptr, ppError, module, code, file, line, format, args...);
}

/// A ZQSTD error whose message is `text` unless that is null or empty.
void ZQERR_CreateStdError(ZQERR::Error** ppError, int code, const char* file, int line, const wchar_t* text);

template <class... Args>
[[noreturn]] void ZQERR_throwLocError(const ZQERR::ErrLocParams* loc, const wchar_t* module, int code, const char* file,
                                      int line, const wchar_t* format, const Args&... args) {
    ZQERR::ThrowNewError(ZQERR::BuildError(loc, module, code, file, line, format, ZQSTD::MakeTraceArgs(args...)));
}

template <class... Args>
[[noreturn]] void ZQERR_throwError(const wchar_t* module, int code, const char* file, int line, const wchar_t* format,
                                   const Args&... args) {
    ZQERR_throwLocError(nullptr, module, code, file, line, format, args...);
}

/// Does nothing for a null error or the id 0.
void ZQERR_SetErrorLocalization(ZQERR::Error* error, int locId, const wchar_t* module, const wchar_t* p1 = nullptr,
                                const wchar_t* p2 = nullptr, const wchar_t* p3 = nullptr, const wchar_t* p4 = nullptr);
bool ZQERR_IsLocalized(ZQERR::Error* error);

/// True when there is a localised text.
bool ZQERR_GetLocalizedText(ZQERR::Error* error, ZQSTD::HeapWstr* out);

/// The translated template of (module, id), else `defaultText`.
void ZQERR_GetLocTemplate(const wchar_t* module, int id, ZQSTD::HeapWstr* out, const wchar_t* defaultText);

[[noreturn]] void ZQSTD_ThrowBadParameter(const char* file, int line, const char* name);
[[noreturn]] void ZQSTD_ThrowAssertionFailed(const char* file, int line, const char* expr);

inline void ZQSTD_AssertThrow(bool cond, const char* expr, const char* file, int line) {
    if (!cond)
        ZQSTD_ThrowAssertionFailed(file, line, expr);
}
