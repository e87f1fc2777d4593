// The line an update failure gives for libcurl's reason: a Portuguese text for the failures a
// station meets (no connection, name not found, time-out, certificate not trusted, TLS, a
// connection cut), then curl's own words in parentheses for whoever reads the history:
// "nome do servidor não encontrado (Could not resolve host: exemplo.invalid)".
#pragma once

#include <string>

// Code: the CURLcode of the failed call; CurlText: curl's text for it (its error buffer, or
// curl_easy_strerror). An empty CurlText gives the Portuguese text alone.
std::string CurlErrorText(int Code, const std::string& CurlText);
