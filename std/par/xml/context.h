#pragma once

#include <schemaH.h>

#include "std/par/bin_reader.h"
#include "std/par/bin_writer.h"

/// The XML runtime, joined to our streams. No exception may pass through it, so the adapters only note a failure.
namespace ZQPAR {

struct CGsoapAdapterW {
    static int fwrite(soap* context, const char* p, size_t n) noexcept;

    CBinWriter& writer;
    bool error = false;
};

struct CGsoapAdapterR {
    static size_t fread(soap* context, char* p, size_t n) noexcept;

    CBinReader& reader;
    bool error = false;
    size_t bytesRead = 0;
};

/// The runtime's state for one document. It owns every object that the runtime creates.
class XmlContext {
public:
    explicit XmlContext(CGsoapAdapterW& output);
    explicit XmlContext(CGsoapAdapterR& input);
    XmlContext(const XmlContext&) = delete;
    XmlContext& operator=(const XmlContext&) = delete;
    ~XmlContext();

    soap* Get() const { return m_soap; }

private:
    XmlContext();

    soap* m_soap;
};

}  // namespace ZQPAR
