#include "zaz/prss/ops_pol.h"

#include <optional>

#include "std/base/localization.h"
#include "std/err/catch.h"
#include "std/par/access.h"
#include "std/par/logger.h"
#include "std/strings/strings.h"
#include "std/trc/trace.h"
#include "zaz/prss/errors.h"

namespace ZQPRSS {
namespace {

constexpr const wchar_t* kPolicyModule = L"PRSS_OPSPOL";

/// One level of the conversion, with the entry and the array item into which it last descended.
struct Frame {
    const Frame* parent;
    std::wstring name = {};
    std::optional<size_t> index = {};
};

struct Parts {
    ZQPAR::ParamsPtr& Of(bool isMandatory) { return isMandatory ? mandatory : defaults; }

    ZQPAR::ParamsPtr mandatory;
    ZQPAR::ParamsPtr defaults;
};

/// Names that end in a null pointer.
using Path = std::vector<const wchar_t*>;

struct Node {
    ZQPAR::ValuePtr value;
    bool isMandatory = false;
};

[[noreturn]] void WrapPolicyError(const std::wstring& prefix, const ZQERR::ErrorPtr& cause) {
    if (prefix.empty())
        ZQERR::Throw(cause);
    ZQERR::ErrorPtr error;
    ZQERR_CreateError(error.Out(), kModule, ErrPolicyFormat, cause->GetFileName(), cause->GetLine(), L"'%ls''%ls'",
                      prefix, cause->GetMsg());
    error->SetSubcode(cause->GetSubcode());
    error->GetError2()->SetPreviousError(cause);
    ZQERR::Throw(error);
}

std::wstring BreadCrumbs(const Frame& frame) {
    const std::wstring above = frame.parent ? BreadCrumbs(*frame.parent) : std::wstring();
    const std::wstring own = frame.index ? ZQSTD::Format(L"Array[%zu]", *frame.index) : frame.name;
    return frame.parent && !own.empty() ? above + L" / " + own : above + own;
}

[[noreturn]] void ReportIncorrectPolicyNode(const Frame& frame, const ZQERR::ErrorPtr& error) {
    ZQSTD_TRACE(4, kPolicyModule, L"Find incorrect node in policy. Parse stack");
    size_t depth = 0;
    for (const Frame* level = &frame; level; level = level->parent, ++depth) {
        ZQSTD_TRACE(4, kPolicyModule, L"Find incorrect node in stack: '%ls'",
                    level->name.empty() ? L"NULL" : level->name.c_str());
    }
    ZQSTD_TRACE(4, kPolicyModule, L"Find %u incorrect nodes in policy. Generate bread crumbs string", depth);
    const std::wstring place = BreadCrumbs(frame);
    ZQSTD_TRACE(4, kPolicyModule, L"Bread crumbs string successfully generated: '%ls'", place);
    const std::wstring prefix = ZQSTD::LocalizeString(L"While processing container '%1' an error occurred: ");
    WrapPolicyError(ZQSTD::FormatInserts(prefix, {place}), error);
}

/// A node that holds nothing, or a null container, has no value and needs no flag.
Node ReadNode(const Frame& frame, ZQPAR::Params* list, const wchar_t* name, const bool* pInheritedFlag) try {
    const ZQPAR::ParamsPtr node = ZQPAR::GetParamsValue(list, name);
    if (!node)
        ZQERR_THROW(ZQPAR::kModule, ZQPAR::ErrWrongType, name);
    ZQPAR::ValuePtr value;
    node->GetValue(kPolicyValue, value.Out());
    auto* nested = ZQPAR::ValueAs<ZQPAR::ParamsValue>(value);
    if (!value || (nested && !nested->GetValue()))
        return {};
    return {value, pInheritedFlag ? *pInheritedFlag : ZQPAR::GetBoolValue(node, kPolicyMandatory)};
} catch (...) {
    const ZQERR::CatchSite site{kModule, __FILE__, __LINE__, "ZQPRSS::PolConvert"};
    ReportIncorrectPolicyNode(frame, ZQERR::TraceError(ZQERR_CAUGHT(), site));
}

bool IsNode(ZQPAR::Value* item) {
    const ZQPAR::ParamsPtr container = ZQPAR::ParamsValueOrDefault(item, nullptr);
    return container && container->DoesExist(kPolicyValue);
}

void Put(ZQPAR::ParamsPtr& part, const Path& path, const std::wstring& name, ZQPAR::Value* value) {
    if (!part)
        part = ZQPAR::MakeParams();
    ZQPAR::ReplaceValueByPath(part, path.data(), name, value);
}

void PolConvert(const Frame* parent, ZQPAR::Params* pInData, Parts& parts, const Path& path,
                const bool* pInheritedFlag);

ZQPAR::ValuePtr ConvertArray(Frame& frame, ZQPAR::ArrayValue* items, bool isMandatory) {
    constexpr const wchar_t* kItemName = L"_";
    const auto converted = ZQPAR::MakeArrayValue(items->GetSize());
    for (size_t i = 0; i < items->GetSize(); ++i) {
        ZQPAR::ValuePtr item = items->At(i);
        if (IsNode(item)) {
            frame.index = i;
            Parts parts;
            PolConvert(&frame, ZQPAR::MakeParams({{kItemName, item.Get()}}), parts, {nullptr}, &isMandatory);
            item = ZQPAR::GetValueNoThrow(parts.Of(isMandatory), kItemName);
        }
        converted->SetAt(i, item);
    }
    return converted;
}

/// Adds the nodes of `pInData` to the parts at `path`. An inherited flag stands for those of all nodes below.
void PolConvert(const Frame* parent, ZQPAR::Params* pInData, Parts& parts, const Path& path,
                const bool* pInheritedFlag) {
    ZQSTD_CHECK(pInData, pInData);
    Frame frame{parent};
    std::vector<std::wstring> names;
    ZQPAR::GetParamsNames(pInData, names);
    for (const std::wstring& name : names) {
        const Node node = ReadNode(frame, pInData, name.c_str(), pInheritedFlag);
        ZQPAR::ParamsPtr& part = parts.Of(node.isMandatory);
        if (auto* nested = ZQPAR::ValueAs<ZQPAR::ParamsValue>(node.value)) {
            Put(part, path, name, ZQPAR::MakeParamsValue(ZQPAR::MakeParams()));
            frame.name = name;
            Path below = path;
            below.insert(below.end() - 1, name.c_str());
            PolConvert(&frame, nested->GetValue(), parts, below, pInheritedFlag);
        } else if (auto* items = ZQPAR::ValueAs<ZQPAR::ArrayValue>(node.value)) {
            Put(part, path, name, ConvertArray(frame, items, node.isMandatory));
        } else if (node.value) {
            Put(part, path, name, node.value);
        }
    }
}

}  // namespace

void GetMandatoryAndDefault(ZQPAR::Params* pPolicy, ZQPAR::Params** ppMandatory, ZQPAR::Params** ppDefault) try {
    Parts parts;
    if (pPolicy && pPolicy->DoesExist(kPolicyValue))
        PolConvert(nullptr, ZQPAR::GetParamsValue(pPolicy, kPolicyValue), parts, {nullptr}, nullptr);
    else
        parts.defaults = pPolicy;
    parts.mandatory.CopyTo(ppMandatory);
    parts.defaults.CopyTo(ppDefault);
} catch (...) {
    const ZQERR::ErrorPtr error = ZQERR_TRACE_CAUGHT(kModule, {5});
    ZQSTD_TRACE(1, kPolicyModule, L"Call %hs FAILED, see error and input data below", "ZQPRSS::GetMandatoryAndDefault");
    ZQERR::TraceError(error, ZQERR_SITE(kModule), {1});
    ZQPARLOG_LogParams3(1, kPolicyModule, pPolicy, nullptr);
    ZQERR::Throw(error);
}

}  // namespace ZQPRSS
