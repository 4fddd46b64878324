#pragma once

#include <string>

#include "tests/support/files.h"

namespace support {

/// The paths of two PEM files. Only its owner can read the key.
struct Certificate {
    std::string certificate;
    std::string key;
};

/// A private certificate authority. Its files, and those that it issues, last as long as it does.
class CertificateAuthority {
public:
    CertificateAuthority();

    /// The PEM file that peers trust.
    std::string RootCertificate() const { return m_dir.Path("ca.crt"); }

    /// A certificate for the host or user `name`. A `passphrase` encrypts its key.
    Certificate Issue(const std::string& name, const std::string& passphrase = {});

private:
    TempDir m_dir;
    int m_issued = 0;
};

/// Copies both files into `dir` as server.crt and server.key, for a server that runs as another user.
Certificate CopyCertificate(const Certificate& source, const TempDir& dir);

}  // namespace support
