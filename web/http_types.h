#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bina::web {

// A request as the panel's handlers see it, apart from the HTTP library.
struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // decoded, without the query
    std::multimap<std::string, std::string> query;
    std::map<std::string, std::string> headers;  // names in lower case; only those kept below
    std::string body;
    std::string peer;  // the client's address
    bool tls = false;

    std::string header(const std::string& lowerName) const;
    std::string queryValue(const std::string& name) const;
};

// The request headers the server keeps for the handlers.
const std::vector<std::string>& keptRequestHeaders();

// "%41+b" as "A b" (with `plusIsSpace`); a stray % is kept.
std::string percentDecoded(std::string_view text, bool plusIsSpace);
// "a=1&b=x+y" as its pairs, decoded.
std::multimap<std::string, std::string> parseUrlEncoded(std::string_view text);
// The path and query of a request target ("/api/calls?port=2").
void parseTarget(std::string_view target, HttpRequest* request);

// A reply; with `stream`, the connection becomes a live event stream after the header, starting
// after event id `streamAfter`.
struct HttpReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool stream = false;
    std::int64_t streamAfter = 0;
};

}  // namespace bina::web
