/*
 * Finds the phrase for an HTTP status by binary search in a constant table whose views point at
 * string literals, so a returned view stays valid for the whole run. The table starts at 300, so a
 * status such as 200 gives an empty view, as an unlisted number does.
 */
#include "reason_phrase.h"

#include <algorithm>
#include <iterator>

namespace app_lib::llm::http {
namespace {

struct Phrase {
  long status;
  std::string_view text;
};

// Ascending by status.
constexpr Phrase kPhrases[] = {
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

std::string_view reason_phrase(long status) {
  // The search relies on kPhrases being ascending: a row added out of order can make its own or
  // neighbouring statuses unfindable. It yields the first row not below `status`.
  const auto it = std::lower_bound(std::begin(kPhrases), std::end(kPhrases), status,
                                   [](const Phrase& p, long s) { return p.status < s; });
  // A gap lands on the next row, so equality must be checked: 305 stops at 307 and gives an empty
  // view, while 600 reaches the end, which must not be dereferenced.
  return it != std::end(kPhrases) && it->status == status ? it->text : std::string_view();
}

}  // namespace app_lib::llm::http
