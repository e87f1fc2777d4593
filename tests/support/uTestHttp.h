// One plain HTTP request from a test to a server on loopback (the metrics port, Prometheus'
// own API), through libcurl: the status code and the body.
#pragma once

#include <curl/curl.h>

#include <string>

struct TTestHttpAnswer {
    long Status = 0; // 0: no answer (refused, timed out)
    std::string Body;
};

inline TTestHttpAnswer TestHttpRequest(const std::string& Url, const char* Method = "GET", long TimeoutMs = 5000)
{
    TTestHttpAnswer answer;
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return answer;
    curl_easy_setopt(curl, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, Method);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, TimeoutMs);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* Data, size_t Size, size_t Count, void* Into) {
        static_cast<std::string*>(Into)->append(Data, Size * Count);
        return Size * Count;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.Body);
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.Status);
    curl_easy_cleanup(curl);
    return answer;
}
