/*
 * Parses http and https addresses into normalised parts and writes them back as text. parse_url
 * cleans the input, splits off scheme, authority, fragment and query in that order, and leaves the
 * host to parse_host, which chooses between IPv6, IPv4 and domain names, and the path to
 * normalise_path. The host helpers return a variant in which a std::string is the result and a
 * std::string_view is an error message, while in parse_url's own result the string is the error.
 * Existing percent escapes are kept in paths and queries but decoded in hosts.
 */
#include "url.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace app_lib::llm {
namespace {

constexpr std::string_view kRelative = "relative URL without a base";

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Upper-case hex, high half first: the two UTF-8 bytes of "é" come out as "%C3%A9".
void percent_encode_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// Bytes that stay as they are in a path or query; everything else is percent-encoded.
bool keep_in_path(unsigned char c) {
  // "%" is not in the list below, so an escape already in the input is kept and not encoded twice.
  // Bytes from 0x7F up, thus all of non-ASCII UTF-8, are encoded.
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '`':
    case '{':
    case '}':
      return false;
    default:
      return true;
  }
}
bool keep_in_query(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return c != '"' && c != '<' && c != '>' && c != '\'';
}

std::string encode(std::string_view s, bool (*keep)(unsigned char)) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out += ch;
    } else {
      percent_encode_byte(out, c);
    }
  }
  return out;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it is copied as it stands; parse_host then refuses it as
    // a domain character.
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One IPv4 part: decimal, octal with a leading 0, or hexadecimal with 0x.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  // Reached for a bare "0x", which counts as 0. A single "0" is too short for either prefix and is
  // read as decimal.
  if (part.empty()) return 0;
  uint64_t value = 0;
  for (const char c : part) {
    const int d = hex_value(c);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * base + d;
    // Stopping here also keeps `value` from overflowing on long input, since it is at most
    // 0xFFFFFFFF before each multiplication.
    if (value > 0xFFFFFFFFull) return value;  // too large; reported by the caller
  }
  return value;
}

bool ends_in_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (const char c : last) all_digits = all_digits && is_digit(c);
  if (all_digits) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         ipv4_number(last).has_value();
}

std::variant<std::string, std::string_view> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? host.npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One trailing dot is allowed: "1.2.3.4." has an empty fifth part, which is dropped before the
  // count is checked.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::string_view("invalid IPv4 address");
  std::vector<uint64_t> numbers;
  for (const auto part : parts) {
    if (part.empty()) return std::string_view("invalid IPv4 address");
    const auto n = ipv4_number(part);
    if (!n) return std::string_view("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::string_view("invalid IPv4 address");
  }
  // The last part fills all the bytes the others leave: with four parts it must be below 256, with
  // two below 2^24, with one below 2^32.
  const uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::string_view("invalid IPv4 address");
  uint64_t address = numbers.back();
  // "127.1" has the parts 127 and 1: 1 + (127 << 24) gives 127.0.0.1.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
         "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// The compressed form: lower-case hex groups, the longest run of two or more zero groups
// written as "::".
std::string ipv6_text(const std::array<uint16_t, 8>& groups) {
  int best = -1;
  int best_len = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // The strict comparison lets the first of several equally long runs win; a lone zero group is
    // written as "0".
    if (j - i > best_len && j - i >= 2) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The group before the run has already written one colon, so one more makes "::". At the
      // very start both are needed.
      out += i == 0 ? "::" : ":";
      // The loop's own step adds the last one. For 2001:db8:0:0:0:0:0:1 the run starts at 2 with
      // length 5, so `i` goes to 6 and then 7, giving "2001:db8::1".
      i += best_len - 1;
      continue;
    }
    snprintf(buf, sizeof buf, "%x", groups[i]);
    out += buf;
    if (i < 7) out += ':';
  }
  return out;
}

std::variant<std::string, std::string_view> parse_ipv6(std::string_view inner) {
  in6_addr addr{};
  const std::string text(inner);
  if (inet_pton(AF_INET6, text.c_str(), &addr) != 1) {
    return std::string_view("invalid IPv6 address");
  }
  std::array<uint16_t, 8> groups{};
  for (int i = 0; i < 8; ++i) {
    // The address bytes are in network order, so the first of each pair is the high one.
    groups[i] = static_cast<uint16_t>(addr.s6_addr[2 * i] << 8 | addr.s6_addr[2 * i + 1]);
  }
  return "[" + ipv6_text(groups) + "]";
}

std::variant<std::string, std::string_view> to_ascii_domain(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  // The unique_ptr closes the ICU object on every return, the failing ones included.
  std::unique_ptr<UIDNA, void (*)(UIDNA*)> idna(
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_NONTRANSITIONAL_TO_ASCII, &status), uidna_close);
  if (U_FAILURE(status)) return std::string_view("invalid international domain name");
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t len =
      uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                             out.data(), static_cast<int32_t>(out.size()), &info, &status);
  // Length limits of DNS are not checked for addresses.
  const uint32_t errors =
      info.errors & ~static_cast<uint32_t>(UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                           UIDNA_ERROR_DOMAIN_NAME_TOO_LONG);
  // ICU reports faults of the name itself in `info.errors`, and `status` covers failures of the
  // call, such as an output buffer that is too small; both must be looked at.
  if (U_FAILURE(status) || errors != 0) {
    return std::string_view("invalid international domain name");
  }
  out.resize(static_cast<size_t>(len));
  return out;
}

bool forbidden_in_domain(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

std::variant<std::string, std::string_view> parse_host(std::string_view raw) {
  if (raw.empty()) return std::string_view("empty host");
  if (raw.front() == '[') {
    if (raw.back() != ']') return std::string_view("invalid IPv6 address");
    // The test above guarantees both brackets, so the length is at least 2 and the subtraction
    // cannot wrap.
    return parse_ipv6(raw.substr(1, raw.size() - 2));
  }
  const std::string decoded = percent_decode(raw);
  bool ascii = true;
  for (const char c : decoded) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string domain;
  if (ascii) {
    for (const char c : decoded) domain += lower(c);
    // An ASCII name with an encoded label goes through the conversion just to be checked; the
    // lower-cased spelling is what is kept.
    if (domain.find("xn--") != std::string::npos) {
      auto checked = to_ascii_domain(domain);
      if (auto* err = std::get_if<std::string_view>(&checked)) return *err;
    }
  } else {
    auto converted = to_ascii_domain(decoded);
    if (auto* err = std::get_if<std::string_view>(&converted)) return *err;
    domain = std::get<std::string>(std::move(converted));
  }
  if (domain.empty()) return std::string_view("empty host");
  // Runs after decoding and conversion, either of which can bring in a delimiter: "a%2Fb" has
  // become "a/b" by now and is refused.
  for (const char c : domain) {
    if (forbidden_in_domain(static_cast<unsigned char>(c))) {
      return std::string_view("invalid domain character");
    }
  }
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}

// Resolves "." and ".." segments of an absolute path; backslashes count as slashes.
std::string normalise_path(std::string_view raw) {
  std::vector<std::string> segments;
  std::string segment;
  bool any = false;
  // Ends the current segment. `last` marks the end of the path, where a dot segment leaves an
  // empty segment behind so that the result keeps its closing slash: "/a/b/.." gives "/a/".
  auto flush = [&](bool last) {
    // Used for the comparison alone; the segment itself keeps its case. "%2e" is an escaped dot
    // and counts as one.
    std::string lowered;
    for (const char c : segment) lowered += lower(c);
    const bool dot = lowered == "." || lowered == "%2e";
    const bool dotdot =
        lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
    if (dotdot) {
      // ".." at the root has nothing to remove and is dropped, so a path cannot climb above it.
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (dot) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(encode(segment, keep_in_path));
    }
    segment.clear();
  };
  size_t i = 0;
  if (!raw.empty() && (raw[0] == '/' || raw[0] == '\\')) i = 1;
  for (; i < raw.size(); ++i) {
    any = true;
    if (raw[i] == '/' || raw[i] == '\\') {
      flush(false);
    } else {
      segment += raw[i];
    }
  }
  // Also runs for "" and "/", where the loop saw nothing, and adds the one empty segment that
  // makes the path "/". A closing slash ends in an empty segment in the same way.
  if (any || segments.empty()) flush(true);
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out.empty() ? "/" : out;
}

}  // namespace

std::string Url::bare_host() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

std::string Url::text() const {
  std::string out = scheme + "://";
  if (!userinfo.empty()) out += userinfo + "@";
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

void Url::append_query_pair(std::string_view key, std::string_view value) {
  // Form encoding, stricter than keep_in_query: a blank becomes "+", and "&", "=" and "+" are
  // escaped so that they cannot split the pair. The value "a b&c" becomes "a+b%26c".
  auto form = [](std::string_view s) {
    std::string out;
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if (is_alpha(ch) || is_digit(ch) || ch == '*' || ch == '-' || ch == '.' || ch == '_') {
        out += ch;
      } else if (ch == ' ') {
        out += '+';
      } else {
        percent_encode_byte(out, c);
      }
    }
    return out;
  };
  std::string pair = form(key) + "=" + form(value);
  // An empty but present query is replaced, which avoids a leading "&".
  if (query && !query->empty()) {
    *query += "&" + pair;
  } else {
    query = std::move(pair);
  }
}

std::variant<Url, std::string> parse_url(std::string_view input) {
  // Leading and trailing C0 controls and blanks are dropped, tabs and line breaks anywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
    input.remove_suffix(1);
  }
  std::string s;
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  }

  size_t colon = 0;
  if (s.empty() || !is_alpha(s[0])) return std::string(kRelative);
  while (colon < s.size() && (is_alpha(s[colon]) || is_digit(s[colon]) || s[colon] == '+' ||
                              s[colon] == '-' || s[colon] == '.')) {
    ++colon;
  }
  if (colon >= s.size() || s[colon] != ':') return std::string(kRelative);

  Url url;
  for (size_t i = 0; i < colon; ++i) url.scheme += lower(s[i]);
  // Success with just the scheme filled in, so callers must look at the scheme before using the
  // host. "localhost:11434/v1" ends here, with "localhost" as its scheme.
  if (url.scheme != "http" && url.scheme != "https") return url;

  std::string_view rest = std::string_view(s).substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);

  const size_t authority_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  // The last "@" separates, so an earlier one stays part of the user information and does not
  // start the host.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = encode(authority.substr(0, at), keep_in_path);
    authority.remove_prefix(at + 1);
  }
  std::string_view host_part = authority;
  std::optional<std::string_view> port_part;
  {
    const size_t bracket = authority.rfind(']');
    const size_t port_colon = authority.rfind(':');
    // A colon inside brackets belongs to the IPv6 address: "[::1]" has no port, while "[::1]:8080"
    // has 8080.
    if (port_colon != std::string_view::npos &&
        (bracket == std::string_view::npos || port_colon > bracket)) {
      host_part = authority.substr(0, port_colon);
      port_part = authority.substr(port_colon + 1);
    }
  }
  auto host = parse_host(host_part);
  if (auto* err = std::get_if<std::string_view>(&host)) return std::string(*err);
  url.host = std::get<std::string>(std::move(host));

  if (port_part && !port_part->empty()) {
    uint32_t port = 0;
    for (const char c : *port_part) {
      if (!is_digit(c)) return std::string("invalid port number");
      port = port * 10 + static_cast<uint32_t>(c - '0');
      // Checked after each digit, so `port` cannot overflow however many digits follow.
      if (port > 65535) return std::string("invalid port number");
    }
    const uint32_t default_port = url.scheme == "http" ? 80 : 443;
    if (port != default_port) url.port = static_cast<int>(port);
  }

  std::string_view path = rest;
  // The fragment is cut off before the query is looked for, because a "?" after the "#" belongs to
  // the fragment: "/a#b?c" has no query.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = encode(rest.substr(hash + 1), keep_in_query);
    path = rest.substr(0, hash);
  }
  if (const size_t question = path.find('?'); question != std::string_view::npos) {
    url.query = encode(path.substr(question + 1), keep_in_query);
    path = path.substr(0, question);
  }
  url.path = normalise_path(path);
  return url;
}

}  // namespace app_lib::llm
