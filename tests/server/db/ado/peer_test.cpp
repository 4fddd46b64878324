/*
 * Runs a scripted TdsPeer against a Python client in a process of its own and compares what that
 * client prints with the values in the script, so an encoding mistake shared by the peer and the
 * C++ client would still show.
 */
#include <gmock/gmock.h>

#include "tests/support/tds_peer.h"

namespace support {
namespace {

// Debian's python3-tds is a client of its own: what it reads proves that the peer speaks the protocol.
TEST(TdsPeer, AnswersAnIndependentClient) {
    // The raw string is split to splice in 5000 characters, more than the column's chunk of 1000.
    // The last column is null.
    const TdsPeer peer({.rules = R"([{"match": "^SELECT typed$", "reply": [{"columns": [
        {"name": "i", "type": "int4"}, {"name": "d", "type": "decimal", "precision": 10, "scale": 2},
        {"name": "m", "type": "money"}, {"name": "t", "type": "datetime2", "scale": 3},
        {"name": "v", "type": "variant"}, {"name": "s", "type": "nvarchar", "size": "max", "chunk": 1000},
        {"name": "b", "type": "varbinary", "size": 4}, {"name": "n", "type": "nvarchar", "size": 4}],
        "rows": [[-7, "123.45", "-1.5", "2040-01-02 03:04:05.678", ["int4", 5], ")" +
                                 std::string(5000, 'y') + R"(", "00ff", null]]}]}])"});
    // Prints the length and first two characters instead of the long text; isoformat writes
    // microseconds, so .678 comes back as .678000.
    const std::string script = R"(
import sys, pytds
with pytds.connect(server="127.0.0.1", port=int(sys.argv[1]), user="tester", password="pw", database="testdb",
                   autocommit=True) as connection:
    cursor = connection.cursor()
    cursor.execute("SELECT typed")
    i, d, m, t, v, s, b, n = cursor.fetchone()
    print(i, d, m, t.isoformat(), v, len(s), s[:2], b.hex(), n)
)";
    const RunResult result = support::Run({{"/usr/bin/python3", "-c", script, std::to_string(peer.Port())}});
    // Checked with the client's error output, which tells why a script failed.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "-7 123.45 -1.5 2040-01-02T03:04:05.678000 5 5000 yy 00ff None\n");
}

}  // namespace
}  // namespace support
