/*
 * Splits a cluster's address list into hosts and ports, dropping each item it cannot use without
 * giving up the rest.
 */
#include "server/db/mysql/node_list.h"

#include <charconv>
#include <cstdint>

#include "server/db/mysql/module.h"
#include "std/conv/conv.h"
#include "std/strings/strings.h"
#include "std/trc/trace.h"

namespace ZQDBMYSQL {
namespace {

/// What a node reports when it was left to find its own address.
constexpr std::wstring_view kUnresolvedAddress = L"AUTO";

// The whole text must be a decimal number that fits 16 bits: "3306" passes, while "3306x", "-1",
// "65536" and an empty text fail. On failure `port` keeps its old value.
bool ParsePort(const std::wstring& text, int32_t& port) {
    const std::string digits = ZQSTD::WideToUtf8(text);
    uint16_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc() || stop != end)
        return false;
    // "0" passes as well and then means the configured port, as if none were given.
    port = value;
    return true;
}

}  // namespace

void ParseGaleraNodelist(std::wstring_view list, std::vector<GaleraNode>& nodes) {
    std::vector<std::wstring> items;
    ZQSTD::SplitString(list, L",", items);
    for (const std::wstring& item : items) {
        ZQSTD_TRACE(4, kModule, L"ParseGaleraNodelist: wstrFullAddr = '%ls'", item);
        if (item.empty())
            continue;
        std::vector<std::wstring> parts;
        ZQSTD::SplitString(item, L":", parts);
        if (parts.empty())
            continue;
        // Parts after the second are ignored: "db1:3306:x" gives host db1 and port 3306.
        GaleraNode node{parts[0], 0};
        if (parts.size() > 1 && !ParsePort(parts[1], node.port)) {
            ZQSTD_TRACE(1, kModule, L"Wrong node address: '%ls'", item);
            continue;
        }
        if (ZQSTD::EqualsNoCase(node.host, kUnresolvedAddress))
            continue;
        ZQSTD_TRACE(1, kModule, L"Found node host %ls, port %d", node.host, node.port);
        nodes.push_back(std::move(node));
    }
}

}  // namespace ZQDBMYSQL
