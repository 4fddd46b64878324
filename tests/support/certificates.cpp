/*
 * Makes certificates for tests by running the openssl tool: first an authority with its own key,
 * then certificates signed by it, each with a fresh P-256 key and valid for two days. A failed run
 * throws with the tool's error output.
 */
#include "tests/support/certificates.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tests/support/process.h"

namespace support {
namespace {

void MakeCertificate(const Certificate& files, const std::string& name, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"openssl", "req", "-x509", "-days", "2", "-subj", "/CN=" + name};
    argv.insert(argv.end(), {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"});
    argv.insert(argv.end(), {"-keyout", files.key, "-out", files.certificate});
    argv.insert(argv.end(), options.begin(), options.end());
    if (const RunResult result = Run({argv}); result.status != 0)
        throw std::runtime_error("openssl failed: " + result.err);
}

}  // namespace

CertificateAuthority::CertificateAuthority() {
    // The key is left unencrypted, so Issue() can sign with it without a passphrase.
    MakeCertificate({RootCertificate(), m_dir.Path("ca.key")}, "Test authority", {"-noenc"});
}

Certificate CertificateAuthority::Issue(const std::string& name, const std::string& passphrase) {
    // The counter gives 1.crt, 2.crt and so on, so one name can be issued more than once.
    const std::string stem = m_dir.Path(std::to_string(++m_issued));
    // A name that begins with a digit becomes an IP entry, db.example.com a DNS entry. `name` must
    // not be empty, since front() needs a character.
    const std::string kind = std::isdigit(static_cast<unsigned char>(name.front())) ? "IP:" : "DNS:";
    std::vector<std::string> options = {"-CA", RootCertificate(), "-CAkey", m_dir.Path("ca.key")};
    options.insert(options.end(), {"-addext", "subjectAltName=" + kind + name});
    options.insert(options.end(), {"-addext", "basicConstraints=critical,CA:FALSE"});
    if (passphrase.empty())
        options.emplace_back("-noenc");
    else
        options.insert(options.end(), {"-passout", "pass:" + passphrase});

    Certificate issued{stem + ".crt", stem + ".key"};
    MakeCertificate(issued, name, options);
    return issued;
}

Certificate CopyCertificate(const Certificate& source, const TempDir& dir) {
    Certificate copy{dir.Path("server.crt"), dir.Path("server.key")};
    // copy_file throws when the target exists, so a directory takes one pair.
    std::filesystem::copy_file(source.certificate, copy.certificate);
    std::filesystem::copy_file(source.key, copy.key);
    return copy;
}

}  // namespace support
