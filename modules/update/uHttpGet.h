// One HTTP(S) GET through libcurl, with the update client's safety rules: certificates
// verified, only http and https spoken, a redirect never leaves https, a body size cap and
// a stall limit in place of a response time-out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct THttpGetRequest {
    std::string Url;
    long ConnectTimeoutMs = 10000;
    // The transfer fails when less than one byte per second arrives for this long; this
    // includes waiting for the response.
    long StallTimeoutSec = 30;
    int64_t MaxBodyBytes = 0;   // the transfer fails beyond this many body bytes
    std::string UserAgent;      // empty: no User-Agent header
    // Receives each piece of the body with the content length the server announced (-1 when
    // unknown). Returns false to stop the transfer; Why then says why (empty: no error
    // text of its own, e.g. a cancel).
    std::function<bool(std::string_view Data, int64_t ContentLength, std::string& Why)> OnData;
    // Asked about once a second while nothing arrives (connecting, a stalled server) and
    // more often while data flows: true stops the transfer at once (a cancel), without
    // waiting for the stall limit.
    std::function<bool()> ShouldStop;
};

struct THttpGetResult {
    bool Completed = false; // the transfer ran to its end (any status)
    bool StoppedByReceiver = false;
    long Status = 0;
    std::string Error;      // why the transfer did not complete
};

// Blocks for the whole transfer. CURL_CA_BUNDLE, when set, names the file of trusted
// certificate authorities instead of the system's (as for the curl command line).
THttpGetResult HttpGet(const THttpGetRequest& Request);

// libcurl's process-wide set-up, called once when the module is loaded and unloaded.
void HttpGlobalInit();
void HttpGlobalCleanup();
