#include "web/http_types.h"

namespace bina::web {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentDecoded(std::string_view text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plusIsSpace) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::multimap<std::string, std::string> parseUrlEncoded(std::string_view text)
{
    std::multimap<std::string, std::string> pairs;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (!pair.empty())
            pairs.emplace(percentDecoded(pair.substr(0, eq), true),
                          eq == std::string_view::npos ? std::string() : percentDecoded(pair.substr(eq + 1), true));
        if (amp == std::string_view::npos)
            break;
        text.remove_prefix(amp + 1);
    }
    return pairs;
}

void parseTarget(std::string_view target, HttpRequest* request)
{
    const std::size_t mark = target.find('?');
    request->path = percentDecoded(target.substr(0, mark), false);
    if (mark != std::string_view::npos)
        request->query = parseUrlEncoded(target.substr(mark + 1));
}

const std::vector<std::string>& keptRequestHeaders()
{
    static const std::vector<std::string> names = {"cookie", "x-csrf-token", "content-type", "last-event-id",
                                                   "origin", "host",         "x-file-name"};
    return names;
}

std::string HttpRequest::header(const std::string& lowerName) const
{
    const auto found = headers.find(lowerName);
    return found == headers.end() ? std::string() : found->second;
}

std::string HttpRequest::queryValue(const std::string& name) const
{
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
}

}  // namespace bina::web
