#include "zaz/prss/section_size.h"

#include "std/err/error.h"
#include "std/par/logger.h"
#include "std/par/serialize.h"
#include "std/trc/trace.h"
#include "zaz/prss/errors.h"
#include "zaz/prss/ops_pol.h"

namespace ZQPRSS {
namespace {

constexpr const char* kFunction = "ZQPRSS::CheckSectionSize2";

struct Extent {
    size_t bytes;
    size_t nodes;
    size_t leaves;
};

constexpr Extent kSectionLimits{20 << 20, 100'000, 200'000};
constexpr Extent kPolicyLimits{40 << 20, 300'000, 400'000};

Extent Measure(ZQPAR::Params* params) {
    ZQPAR::CSizeStream stream;
    const ZQPAR::ser_format_t format;
    int nodes = 0;
    int leaves = 0;
    ZQPAR_SerializeToStream2(&stream, &format, params, nullptr, ZQPAR::kDefaultBufferSize, &nodes, &leaves);
    return {stream.GetSize(), static_cast<size_t>(nodes), static_cast<size_t>(leaves)};
}

double Percent(size_t count, size_t limit) {
    return 100.0 * static_cast<double>(count) / static_cast<double>(limit);
}

}  // namespace

void CheckSectionSize2(const std::wstring& product, const std::wstring& version, const std::wstring& section,
                       ZQPAR::Params* params) {
    if (!params || (product == L"CIP" && version == L"1.0.0.0"))
        return;

    const bool isPolicy = params->DoesExist(kPolicyValue);
    const Extent& limit = isPolicy ? kPolicyLimits : kSectionLimits;
    const Extent used = Measure(params);
    ZQSTD_TRACE(4, kModule, L"%hs, {'%ls', '%ls', '%ls'}, nSize=%u, cntNodes=%u, cntLeaves=%u", kFunction, product,
                version, section, used.bytes, used.nodes, used.leaves);
    ZQSTD_TRACE(4, kModule,
                L"%hs: limits for section '%ls'-'%ls'-'%ls' (c_bIsPolisyFormat=%u) are "
                L"c_nLimitSize=%u (%lf%% of limit used), c_nLimitNodes=%u (%lf%% of limit used), "
                L"c_nLimitLeaves=%u (%lf%% of limit used)",
                kFunction, product, version, section, isPolicy, limit.bytes, Percent(used.bytes, limit.bytes),
                limit.nodes, Percent(used.nodes, limit.nodes), limit.leaves, Percent(used.leaves, limit.leaves));

    const auto refuse = [&](const wchar_t* trace, size_t traced, const wchar_t* message, size_t told) {
        ZQSTD_TRACE(3, kModule, trace, section, traced);
        ZQPARLOG_LogParams(3, kModule, params);
        ZQSTD_THROW_TEXT(ZQSTD::ErrTooLarge, message, isPolicy ? L" policy" : L"", section, told);
    };
    if (used.bytes > limit.bytes) {
        refuse(L"Section '%ls' is too large (%zu), see below", used.bytes,
               L"The specified Params for the%ls section '%ls' is too big", used.bytes);
    }
    if (used.nodes > limit.nodes) {
        refuse(L"Section '%ls' has too many nodes (%zu), see below", used.nodes,
               L"The specified Params for the%ls section '%ls' has too many nodes (%u)", used.nodes);
    }
    if (used.leaves > limit.leaves) {
        refuse(L"Section '%ls' has too many leaves (%zu), see below", used.leaves,
               L"The specified Params for the%ls section '%ls' has too many values (%u)", used.nodes + used.leaves);
    }
}

}  // namespace ZQPRSS
