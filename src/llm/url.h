#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace app_lib::llm {

// An absolute URL as the model client uses it. Only http and https addresses are parsed in
// full (host, port, path); any other scheme is kept with its scheme alone, so that the caller
// can refuse it.
struct Url {
  std::string scheme;       // lower case
  std::string userinfo;     // "user:password" as written (percent-encoded), empty when none
  std::string host;         // normalised: lower-case domain, dotted IPv4, or "[v6]" in brackets
  std::optional<int> port;  // none for the scheme's default port
  std::string path;         // percent-encoded, starts with "/"
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The host without IPv6 brackets.
  std::string bare_host() const;
  // The serialised address.
  std::string text() const;
  // Appends `key=value`, form-encoded, to the query.
  void append_query_pair(std::string_view key, std::string_view value);
};

// Parses an absolute address. On failure returns the reason, e.g. "relative URL without a
// base" or "invalid port number".
std::variant<Url, std::string> parse_url(std::string_view input);

}  // namespace app_lib::llm
