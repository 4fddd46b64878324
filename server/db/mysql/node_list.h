#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ZQDBMYSQL {

/// One node of a Galera cluster. A port of 0 stands for the configured one.
struct GaleraNode {
    std::wstring host;
    int32_t port = 0;

    bool operator==(const GaleraNode&) const = default;
};

/// Appends the nodes of "host[:port],host[:port]...", the form of wsrep_incoming_addresses. Items are not trimmed;
/// an empty one, one whose port is no decimal number and a node that only says "AUTO" are skipped.
void ParseGaleraNodelist(std::wstring_view list, std::vector<GaleraNode>& nodes);

}  // namespace ZQDBMYSQL
