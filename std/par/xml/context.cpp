#include "std/par/xml/context.h"

// Defines the runtime's table of namespaces.
#include <param.nsmap>

#include "platform/process.h"
#include "std/err/catch.h"
#include "std/par/form_limits.h"

namespace ZQPAR {
namespace {

/// A container takes the elements data, node, item and value.
constexpr unsigned kMaxElementDepth = 4 * (kMaxDepth + 1);

}  // namespace

int CGsoapAdapterW::fwrite(soap* context, const char* p, size_t n) noexcept {
    auto& self = *static_cast<CGsoapAdapterW*>(context->user);
    try {
        self.writer.Write(p, n);
        return SOAP_OK;
    } catch (...) {
        ZQERR_TRACE_CAUGHT(L"", {5});
        self.error = true;
        return SOAP_EOF;
    }
}

size_t CGsoapAdapterR::fread(soap* context, char* p, size_t n) noexcept {
    auto& self = *static_cast<CGsoapAdapterR*>(context->user);
    try {
        const size_t count = self.error ? 0 : self.reader.ReadSome(p, n);
        self.bytesRead += count;
        return count;
    } catch (...) {
        ZQERR_TRACE_CAUGHT(L"", {5});
        self.error = true;
        return 0;
    }
}

XmlContext::XmlContext() : m_soap(soap_new1(SOAP_ENC_PLAIN | SOAP_C_UTFSTRING)) {
    if (!m_soap)
        ZQSTD_THROW(ZQSTD::ErrNoMemory);
    m_soap->maxlevel = kMaxElementDepth;
    m_soap->encodingStyle = nullptr;
    // Left to itself the runtime uses the standard streams, and answers data that looks like an HTTP request.
    m_soap->fsend = [](soap*, const char*, size_t) { return SOAP_EOF; };
    m_soap->frecv = [](soap*, char*, size_t) { return size_t{0}; };
    m_soap->fparse = [](soap*) { return SOAP_SYNTAX_ERROR; };
}

XmlContext::XmlContext(CGsoapAdapterW& output) : XmlContext() {
    m_soap->user = &output;
    m_soap->fsend = CGsoapAdapterW::fwrite;
}

XmlContext::XmlContext(CGsoapAdapterR& input) : XmlContext() {
    m_soap->user = &input;
    m_soap->frecv = CGsoapAdapterR::fread;
}

XmlContext::~XmlContext() {
    soap_destroy(m_soap);
    soap_end(m_soap);
    platform::WipeMemory(m_soap->buf, sizeof m_soap->buf);
    soap_free(m_soap);
}

}  // namespace ZQPAR
