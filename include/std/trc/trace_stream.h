#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "std/trc/trace.h"

namespace ZQSTDTRC {

/// The sink that writes each line to the trace.
struct DefTracer {
    void operator()(int level, const wchar_t* module, const std::wstring& line) const {
        ZQSTD_TRACE(level, module, L"%ls", line);
    }
};

/// Collects text and calls `sink(level, module, line)` for each line that is not empty, without its line feed.
template <class Sink>
class basic_tracebuff : public std::wstreambuf {
public:
    explicit basic_tracebuff(Sink sink = {}, int level = 0, const wchar_t* module = L"ZQSTD")
        : m_sink(std::move(sink)), m_level(level), m_module(module) {}
    ~basic_tracebuff() override { EndLine(); }

protected:
    int_type overflow(int_type c) override {
        if (c == L'\n')
            EndLine();
        else if (c != traits_type::eof())
            m_line += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const wchar_t* text, std::streamsize count) override {
        for (std::streamsize i = 0; i < count; ++i)
            overflow(traits_type::to_int_type(text[i]));
        return count;
    }

private:
    void EndLine() {
        if (!m_line.empty())
            m_sink(m_level, m_module, m_line);
        m_line.clear();
    }

    Sink m_sink;
    int m_level;
    const wchar_t* m_module;
    std::wstring m_line;
};

/// A stream over such a buffer.
template <class Sink>
class basic_tracestream : public std::wostream {
public:
    explicit basic_tracestream(Sink sink = {}, int level = 0, const wchar_t* module = L"ZQSTD")
        : std::wostream(nullptr), m_buffer(std::move(sink), level, module) {
        rdbuf(&m_buffer);
    }

private:
    basic_tracebuff<Sink> m_buffer;
};

}  // namespace ZQSTDTRC
