#include "tests/support/tds_peer.h"

#include <signal.h>

#include <sstream>
#include <stdexcept>

#include "server/db/connection_data.h"
#include "std/par/access.h"

namespace support {
namespace {

/// Reads the "text" member of a batch line of the log.
std::string BatchText(const std::string& line) {
    const std::string key = R"("text": ")";
    const size_t start = line.find(key);
    if (line.find(R"("kind": "batch")") == std::string::npos || start == std::string::npos)
        return {};
    std::string text;
    for (size_t at = start + key.size(); at < line.size() && line[at] != '"'; ++at) {
        if (line[at] != '\\') {
            text += line[at];
            continue;
        }
        const char escaped = line[++at];
        if (escaped == 'n')
            text += '\n';
        else if (escaped == 'r')
            text += '\r';
        else if (escaped == 't')
            text += '\t';
        else if (escaped == 'u') {
            const unsigned code = std::stoul(line.substr(at + 1, 4), nullptr, 16);
            at += 4;
            if (code < 0x80) {
                text += static_cast<char>(code);
            } else if (code < 0x800) {
                text += static_cast<char>(0xC0 | (code >> 6));
                text += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                text += static_cast<char>(0xE0 | (code >> 12));
                text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (code & 0x3F));
            }
        } else {
            text += escaped;
        }
    }
    return text;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

TdsPeer::TdsPeer(const TdsPeerOptions& options) {
    std::string scenario = "{\"port_file\": " + JsonString(m_dir.Path("port")) +
                           ", \"log\": " + JsonString(m_dir.Path("log.jsonl")) + ", \"rules\": " + options.rules;
    if (options.tls)
        scenario += ", \"tls\": {\"cert\": " + JsonString(options.tls->certificate) +
                    ", \"key\": " + JsonString(options.tls->key) + "}";
    if (!options.extra.empty())
        scenario += ", " + options.extra;
    scenario += "}";
    WriteFile(m_dir.Path("scenario.json"), scenario);
    const std::string script = DBEXEC_TDS_PEER;
    const std::string path = m_dir.Path("scenario.json");
    m_process.emplace([script, path] {
        Exec({.argv = {"python3", script, path}});
        return 1;
    });
    if (!WaitUntil([&] { return Exists(m_dir.Path("port")) || !m_process->IsRunning(); }, 30'000) ||
        !Exists(m_dir.Path("port")))
        throw std::runtime_error("The TDS peer did not start");
    m_port = std::stoi(ReadFile(m_dir.Path("port")));
}

std::string TdsPeer::Address() const {
    return "127.0.0.1," + std::to_string(m_port);
}

ZQPAR::ParamsPtr TdsPeer::ConnectionData() const {
    const std::wstring host = L"127.0.0.1," + std::to_wstring(m_port);
    return ZQPAR::MakeParams({
        {ZQDBCON_DBTYPE, L"MSSQLSRV"},
        {ZQDBCON_HOST, host.c_str()},
        {ZQDBCON_DB, L"testdb"},
        {ZQDBCON_LOGIN2, L"tester"},
        {ZQDBCON_PASSWORD, L"s3cret;'pass\"word"},
    });
}

std::vector<std::string> TdsPeer::LogLines() const {
    std::vector<std::string> lines;
    std::istringstream stream(ReadFile(m_dir.Path("log.jsonl")));
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> TdsPeer::Batches() const {
    std::vector<std::string> batches;
    for (const std::string& line : LogLines()) {
        if (line.find(R"("kind": "batch")") != std::string::npos)
            batches.push_back(BatchText(line));
    }
    return batches;
}

void TdsPeer::Stop() {
    if (m_process && m_process->IsRunning()) {
        m_process->Signal(SIGKILL);
        m_process->Wait();
    }
}

}  // namespace support
