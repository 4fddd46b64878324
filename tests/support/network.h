#pragma once

namespace support {

/// A loopback TCP port that nobody listens on. Another process may still take it first, so a server that fails to
/// start should try again with another.
int FreePort();

}  // namespace support
