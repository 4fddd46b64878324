#pragma once

// Network libraries that start on their first use, so that a run without them pays nothing. The runtime base calls
// the counted pairs. A Get starts its library, which then lives until the last stop; outside the pair it is the
// fatal stop.

/// Sockets and DHCP need no start on this system: these only count and trace.
void ZQFH_LazyInit_ZQSOCK_Init();
void ZQFH_LazyInit_ZQSOCK_Deinit();
void ZQFH_LazyInit_ZQSOCK_Get();
void ZQFH_LazyInit_DHCP_HLP_Init();
void ZQFH_LazyInit_DHCP_HLP_Deinit();

void ZQFH_LazyInit_CURL_Init();
void ZQFH_LazyInit_CURL_Deinit();

/// Loads libcurl and runs its global initialisation; ZQSTD 1195 when either fails.
void ZQFH_LazyInit_CURL_Get();
