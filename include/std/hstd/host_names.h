#pragma once

#include <string>

namespace ZQSTD {

/// The first label of this computer's name and the rest of it, upper-cased. A name without a rest is in the
/// workgroup "WORKGROUP". On the product's own failover cluster the host is the cluster's address and the domain is
/// empty. No name server is asked.
///
/// The first answer is kept for the life of the process. `domain` and `pbIsWorkgroup` may be null.
void GetHostDomainInfo(std::wstring& host, std::wstring* domain = nullptr, bool* pbIsWorkgroup = nullptr);

/// The same, computed afresh.
void GetHostDomainInfoI(std::wstring& host, std::wstring* domain, bool* pbIsWorkgroup);

}  // namespace ZQSTD
