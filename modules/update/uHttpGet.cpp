// libcurl GET for the update client.
#include "uHttpGet.h"

#include <cstdlib>
#include <curl/curl.h>
#include <memory>

#include "uCurlErrorText.h"

namespace {

// Runs one blocking GET on a fresh libcurl handle and turns its outcome into a THttpGetResult.
// HttpGet sets the options, then libcurl calls WriteBody for each piece of the body, and both
// share a TTransfer on HttpGet's stack. WriteBody enforces the size cap, passes data to OnData and
// records why it stopped, which HttpGet reads once the transfer returns. HttpGlobalInit has to run
// before the first HttpGet.
struct TCurlFree {
    void operator()(CURL* Handle) const { curl_easy_cleanup(Handle); }
};
struct TCurlUrlFree {
    void operator()(CURLU* Handle) const { curl_url_cleanup(Handle); }
};

struct TTransfer {
    CURL* Handle = nullptr;
    const THttpGetRequest* Request = nullptr;
    int64_t Received = 0;
    bool Stopped = false;
    std::string StopReason;
};

size_t WriteBody(char* Data, size_t Size, size_t Count, void* UserData)
{
    auto* t = static_cast<TTransfer*>(UserData);
    const size_t len = Size * Count;
    // The new piece is counted before it is passed on. With a limit of 100 bytes, 60 received and
    // 50 arriving, the total becomes 110, so the piece is refused and OnData never sees it.
    t->Received += static_cast<int64_t>(len);
    if (t->Request->MaxBodyBytes > 0 && t->Received > t->Request->MaxBodyBytes) {
        t->Stopped = true;
        t->StopReason = "resposta maior que o limite de " +
                        std::to_string(t->Request->MaxBodyBytes) + " bytes";
        return 0;
    }
    if (t->Request->OnData) {
        curl_off_t contentLength = -1;
        if (curl_easy_getinfo(t->Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength) != CURLE_OK)
            contentLength = -1;
        std::string why;
        if (!t->Request->OnData(std::string_view(Data, len), contentLength, why)) {
            t->Stopped = true;
            t->StopReason = why;
            return 0; // CURL_WRITEFUNC_ERROR
        }
    }
    return len;
}

// libcurl's progress callback, which it also calls while nothing arrives.
int Progress(void* UserData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<TTransfer*>(UserData);
    if (!t->Request->ShouldStop || !t->Request->ShouldStop())
        return 0;
    t->Stopped = true;
    return 1; // CURLE_ABORTED_BY_CALLBACK
}

// A redirect may only keep or raise the starting scheme: from https only to https.
const char* RedirectProtocolsFor(const std::string& Url)
{
    std::unique_ptr<CURLU, TCurlUrlFree> u(curl_url());
    char* scheme = nullptr;
    // Failing to parse the URL falls back to the stricter answer, https only. A URL without a
    // scheme is guessed here, usually as http.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, Url.c_str(), CURLU_GUESS_SCHEME) != CURLUE_OK ||
        curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return "https";
    const bool plainHttp = std::string(scheme) == "http";
    curl_free(scheme);
    return plainHttp ? "http,https" : "https";
}

} // namespace

void HttpGlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
void HttpGlobalCleanup() { curl_global_cleanup(); }

THttpGetResult HttpGet(const THttpGetRequest& Request)
{
    THttpGetResult result;
    // Declared before the handle: libcurl may touch its error buffer until the handle is gone.
    char errorText[CURL_ERROR_SIZE] = {};
    std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
    if (!curl) {
        result.Error = "curl_easy_init falhou";
        return result;
    }
    TTransfer transfer;
    transfer.Handle = curl.get();
    transfer.Request = &Request;

    CURL* h = curl.get();
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption Option, auto Value) {
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(h, Option, Value);
    };
    set(CURLOPT_ERRORBUFFER, errorText);
    set(CURLOPT_URL, Request.Url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocolsFor(Request.Url));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* caBundle = std::getenv("CURL_CA_BUNDLE"); caBundle && *caBundle)
        set(CURLOPT_CAINFO, caBundle);
    set(CURLOPT_NOSIGNAL, 1L); // called on worker threads
    set(CURLOPT_CONNECTTIMEOUT_MS, Request.ConnectTimeoutMs);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, Request.StallTimeoutSec);
    if (Request.MaxBodyBytes > 0)
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(Request.MaxBodyBytes));
    if (!Request.UserAgent.empty())
        set(CURLOPT_USERAGENT, Request.UserAgent.c_str());
    set(CURLOPT_WRITEFUNCTION, &WriteBody);
    set(CURLOPT_WRITEDATA, &transfer);
    if (Request.ShouldStop) {
        set(CURLOPT_XFERINFOFUNCTION, &Progress);
        set(CURLOPT_XFERINFODATA, &transfer);
        set(CURLOPT_NOPROGRESS, 0L);
    }
    if (rc != CURLE_OK) {
        result.Error = CurlErrorText(rc, curl_easy_strerror(rc));
        return result;
    }

    rc = curl_easy_perform(h);
    if (transfer.Stopped) {
        result.StoppedByReceiver = true;
        result.Error = transfer.StopReason;
        if (result.Error.empty())
            result.Error = CurlErrorText(rc, curl_easy_strerror(rc));
        return result;
    }
    if (rc != CURLE_OK) {
        std::string curlText = errorText[0] ? errorText : curl_easy_strerror(rc);
        while (!curlText.empty() && (curlText.back() == '\n' || curlText.back() == '\r'))
            curlText.pop_back();
        result.Error = CurlErrorText(rc, curlText);
        return result;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    result.Completed = true;
    result.Status = status;
    return result;
}
