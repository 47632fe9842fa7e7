/*
 * Pins down how the provider layer builds requests, reads replies and words its errors. The
 * table-driven tests call single steps directly: building the address and headers, checking the
 * status, masking the key and reading sizes out of a refusal's text. The ProviderExchange tests
 * run chat_stream and complete_prompt over HTTP against a fake server held by the fixture: a test
 * queues a reply for a path, makes the call, then checks the result or the requests the server
 * recorded. Error texts are compared literally, in full or in part, so a change of wording in the
 * provider code has to be made here too.
 */
#include "llm/provider.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_model_server.h"

namespace app_lib::llm::provider {
namespace {

using testing::FakeModelServer;
using testing::FakeReply;
namespace wire = testing::wire;

TEST(Endpoint, BuildsRequestUrls) {
  struct Case {
    const char* name;
    const char* base;
    const char* path;
    const char* want;
  };
  // A base with no path, or with just a slash, gets /v1; any other path is kept, so /custom
  // becomes /custom/embeddings. The request path is joined to the path of the parsed URL and not
  // to the end of the string: with /v1?key=1#top it lands before the question mark. Dot segments
  // are resolved before trailing slashes go, so /a/../v1/./ ends as /v1.
  const Case cases[] = {
      {"blanks around", "  http://localhost:11434  ", "/chat/completions",
       "http://localhost:11434/v1/chat/completions"},
      {"no path", "http://localhost:11434", "/chat/completions",
       "http://localhost:11434/v1/chat/completions"},
      {"root path", "http://localhost:11434/", "/chat/completions",
       "http://localhost:11434/v1/chat/completions"},
      {"trailing slash", "http://localhost:1234/v1/", "/chat/completions",
       "http://localhost:1234/v1/chat/completions"},
      {"several trailing slashes", "http://localhost:1234/v1///", "/chat/completions",
       "http://localhost:1234/v1/chat/completions"},
      {"api path", "https://openrouter.ai/api/v1", "/models",
       "https://openrouter.ai/api/v1/models"},
      {"custom path without v1", "http://host.lan/custom", "/embeddings",
       "http://host.lan/custom/embeddings"},
      {"scheme and host lower-cased, default port dropped, query kept",
       "HTTP://Models.Example.COM:80/v1?key=1#top", "/completions",
       "http://models.example.com/v1/completions?key=1#top"},
      {"credentials kept", "https://user:pw@example.com:8443/v1", "/models",
       "https://user:pw@example.com:8443/v1/models"},
      {"ipv6 loopback", "http://[::1]:11434", "/models", "http://[::1]:11434/v1/models"},
      {"ipv6 compressed", "http://[0:0:0:0:0:0:0:1]:8080/", "/models",
       "http://[::1]:8080/v1/models"},
      {"dot segments", "http://h/a/../v1/./", "/models", "http://h/v1/models"},
      {"international domain", "http://b\u00fccher.example/v1", "/models",
       "http://xn--bcher-kva.example/v1/models"},
      {"short ipv4", "http://127.1:8080", "/models", "http://127.0.0.1:8080/v1/models"},
  };
  for (const Case& c : cases) {
    // Puts the row's name into every failure message below. It matters because an ASSERT leaves
    // the whole test at the first bad row, and the rows after it are not run.
    SCOPED_TRACE(c.name);
    auto url = endpoint(c.base, c.path);
    // The streamed part is evaluated only when the assertion fails, which is exactly when url
    // holds an error and error() may be called.
    ASSERT_TRUE(url) << url.error().text();
    EXPECT_EQ(url->text(), c.want);
  }
}

TEST(Endpoint, RefusesBadAddresses) {
  struct Case {
    const char* name;
    const char* base;
    const char* want;
  };
  const Case cases[] = {
      {"ftp", "ftp://example.com/v1", "model error: provider URL must be http or https"},
      {"host and port without scheme", "localhost:11434",
       "model error: provider URL must be http or https"},
      {"ipv4 and port without scheme", "127.0.0.1:11434",
       "model error: invalid provider URL: relative URL without a base"},
      {"port and path alone", ":11434/v1",
       "model error: invalid provider URL: relative URL without a base"},
      {"empty", "", "model error: invalid provider URL: relative URL without a base"},
      {"blanks only", "   ", "model error: invalid provider URL: relative URL without a base"},
      {"no host", "http://", "model error: invalid provider URL: empty host"},
      {"port too large", "http://h:99999/v1",
       "model error: invalid provider URL: invalid port number"},
      {"port not a number", "http://h:x1/v1",
       "model error: invalid provider URL: invalid port number"},
      {"broken ipv6", "http://[::1/v1", "model error: invalid provider URL: invalid IPv6 address"},
      {"bad ipv4", "http://256.0.0.1/", "model error: invalid provider URL: invalid IPv4 address"},
      {"blank in host", "http://ex ample.com/",
       "model error: invalid provider URL: invalid domain character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto url = endpoint(c.base, "/models");
    // Here the message may read url->text(), since a failure of this assertion means that a URL
    // was returned.
    ASSERT_FALSE(url) << url->text();
    EXPECT_EQ(url.error().text(), c.want);
  }
}

TEST(WithHeaders, KeyAsStoredAndTitleOnlyForTheRouterHost) {
  struct Case {
    const char* name;
    const char* base;
    const char* key;
    // Compared as an ordered list, so Authorization has to come before X-Title when both are sent.
    std::vector<std::pair<std::string, std::string>> want;
  };
  // The key goes out untrimmed: " sk-1 " gives two spaces after Bearer, one from the scheme and
  // one from the key. The title depends on an exact host match, so neither a subdomain nor a
  // longer name that begins with the router's host gets it. Capitals still match, because
  // endpoint() has lower-cased the host by the time with_headers() sees it.
  const Case cases[] = {
      {"no key", "http://localhost:11434", "", {}},
      {"key sent as stored",
       "http://localhost:11434",
       " sk-1 ",
       {{"Authorization", "Bearer  sk-1 "}}},
      {"router host",
       "https://openrouter.ai/api/v1",
       "k",
       {{"Authorization", "Bearer k"}, {"X-Title", "Kestrovan"}}},
      {"router host in capitals", "https://OpenRouter.AI/api/v1", "", {{"X-Title", "Kestrovan"}}},
      {"subdomain gets no title", "https://api.openrouter.ai/api/v1", "", {}},
      {"other host gets no title", "https://openrouter.ai.example.com/v1", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings::LlmSettings s;
    s.api_key = c.key;
    auto url = endpoint(c.base, "/models");
    ASSERT_TRUE(url);
    EXPECT_EQ(with_headers(s, *url), c.want);
  }
}

TEST(TransportError, ConnectFailuresNameTheServerOrTheProvider) {
  constexpr const char* kLocal =
      "model error: could not reach the model server — is Ollama or LM Studio running?";
  constexpr const char* kRemote =
      "model error: could not reach the provider — check the endpoint and your connection";
  struct Case {
    const char* base;
    bool connect;
    const char* want;
  };
  const Case cases[] = {
      {"http://localhost:11434", true, kLocal},
      {"http://127.0.0.1:11434", true, kLocal},
      {"http://0.0.0.0:11434", true, kLocal},
      {"http://[::1]:11434", true, kLocal},
      {"http://192.168.1.20:11434", true, kRemote},
      {"https://openrouter.ai/api/v1", true, kRemote},
      {"http://localhost:11434", false, "model error: Operation timed out after 120000 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    auto url = endpoint(c.base, "/models");
    ASSERT_TRUE(url);
    // Every row passes the same library text, but it shows up only in the row where connect is
    // false. For connect failures the advice replaces it, so the timeout wording must not leak
    // into those messages.
    EXPECT_EQ(transport_error(*url, {c.connect, "Operation timed out after 120000 ms"}).text(),
              c.want);
  }
}

TEST(CheckStatus, RefusalDetails) {
  // 2013 characters long, so the expected cut keeps the opening tag and 294 of the x's.
  const std::string html = "<html>" + std::string(2000, 'x') + "</html>";
  // Each é takes two bytes in UTF-8, so this body has 400 characters in 800 bytes. The expected
  // detail is 300 characters, or 600 bytes; a limit counted in bytes would stop after 150 of them.
  std::string accents;
  for (int i = 0; i < 400; ++i) accents += "\u00e9";
  std::string first_300_accents;
  for (int i = 0; i < 300; ++i) first_300_accents += "\u00e9";
  struct Case {
    const char* name;
    long status;
    std::string body;
    std::string want;
  };
  // The detail comes from the first source that fits: the error object's message, else the error
  // value written as JSON (hence the quotes around "bad model"), else the raw body. If the chosen
  // text is blank, the status code with its standard phrase takes its place. Blankness is only
  // tested for: a detail with text in it keeps its outer spaces.
  const Case cases[] = {
      {"error object with message", 401, R"({"error":{"message":"Invalid API key","code":401}})",
       "Invalid API key"},
      {"error string", 400, R"({"error":"bad model"})", "\"bad model\""},
      {"error null", 400, R"({"error":null})", "null"},
      {"json without error", 422, R"({"detail":"x"})", R"({"detail":"x"})"},
      {"empty body", 500, "", "500 Internal Server Error"},
      {"blank body", 503, " \n ", "503 Service Unavailable"},
      {"error message blank", 404, R"({"error":{"message":"  "}})", "404 Not Found"},
      {"html page cut at 300 characters", 502, html, html.substr(0, 300)},
      {"cut counts characters, not bytes", 500, accents, first_300_accents},
      {"ill-formed utf-8 replaced", 500, "bad \xff byte", "bad \uFFFD byte"},
      {"detail not trimmed", 500, " spaced ", " spaced "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = check_status(c.status, c.body);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "model error: provider refused the request: " + c.want);
  }
  // A 2xx status passes whatever the body holds, even an empty one; 299 checks the upper end of
  // the range.
  EXPECT_TRUE(check_status(200, "x"));
  EXPECT_TRUE(check_status(299, ""));
}

// A port on the loopback address (v4 or v6) that refuses connections.
int closed_port(bool v6) {
  // The socket is bound but never put into listening state, so once it is closed nothing accepts
  // connections on its port.
  const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  // Large enough for either address family. Zeroing it also leaves the port at 0, which asks the
  // kernel to choose a free one in bind().
  sockaddr_storage addr{};
  socklen_t len = 0;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    // The IPv4 constant is in host byte order and needs htonl; in6addr_loopback above is already
    // stored in network order.
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  }
  bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  // Reads back the port the kernel chose. This has to happen before close(), as the descriptor is
  // the only link to it.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                            : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  close(fd);
  return port;
}

// Googletest builds a new fixture object for each test, so queued replies and recorded requests do
// not carry over from one test to the next. Rows of a table inside one test do share the server,
// which is why each row queues its own reply just before its call.
class ProviderExchange : public ::testing::Test {
 protected:
  // The model name "m" and the empty default key show up in the exact request bodies and headers
  // that the tests compare, so changing them here breaks those expectations.
  settings::LlmSettings settings_with(std::string key = "") const {
    settings::LlmSettings s;
    s.base_url = server_.base_url();
    s.chat_model = "m";
    s.api_key = std::move(key);
    return s;
  }
  // Sends one fixed user message with neither a token limit nor a temperature, which leaves
  // chat_stream to its defaults. Pass pieces to collect what the callback receives; with null the
  // pieces are dropped and only the outcome counts.
  Result<ChatOutcome> stream(
      const settings::LlmSettings& s, std::vector<std::string>* pieces = nullptr,
      std::function<bool()> cancelled = [] { return false; }, Limits limits = {}) {
    return chat_stream(
        s, {{kUser, "Hi"}}, std::nullopt, std::nullopt,
        [pieces](std::string_view p) {
          // Builds an own string from the view, so the collected pieces do not depend on how long
          // the provider's buffer lives.
          if (pieces) pieces->emplace_back(p);
        },
        cancelled, limits);
  }

  FakeModelServer server_;
};

// refusal_reason() gives back the provider's words without the fixed prefix, and
// context_overflow() looks for token counts in them. Both depend on the error's kind as well as
// its text: a database error with the very same wording yields nothing.
TEST(Refusals, ReasonsAndContextOverflows) {
  struct Case {
    const char* name;
    AppError error;
    std::optional<std::string> reason;
    uint64_t requested;  // with available 0: no overflow
    uint64_t available;
  };
  // The two numbers cannot be told apart by position. One wording gives the request first (5897,
  // then 2048), the other the limit first (4096, then 6000, with a further 5000 that must be
  // ignored). If only the limit is stated, requested stays 0 and it is still an overflow. An input
  // that is too large to process is a refusal but no context overflow.
  const Case cases[] = {
      {"llama.cpp context",
       status_error(400, R"({"error":{"code":400,"message":"request (5897 tokens) exceeds the )"
                         R"(available context size (2048 tokens), try increasing it"}})"),
       "request (5897 tokens) exceeds the available context size (2048 tokens), try increasing "
       "it",
       5897, 2048},
      {"OpenAI-style context",
       status_error(400,
                    R"({"error":{"message":"This model's maximum context length is 4096 )"
                    R"(tokens. However, you requested 6000 tokens (5000 in the messages)."}})"),
       "This model's maximum context length is 4096 tokens. However, you requested 6000 tokens "
       "(5000 in the messages).",
       6000, 4096},
      {"context without a count",
       status_error(400, R"({"error":{"message":"maximum context length is 2048 tokens"}})"),
       "maximum context length is 2048 tokens", 0, 2048},
      {"input too large",
       status_error(500, R"({"error":{"message":"input (590 tokens) is too large to process"}})"),
       "input (590 tokens) is too large to process", 0, 0},
      {"not a refusal", AppError::model("could not reach the model server"), std::nullopt, 0, 0},
      {"another kind", AppError::database("provider refused the request: x"), std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal_reason(c.error), c.reason);
    const std::optional<ContextOverflow> overflow = context_overflow(c.error);
    ASSERT_EQ(overflow.has_value(), c.available > 0);
    if (!overflow) continue;
    EXPECT_EQ(overflow->requested, c.requested);
    EXPECT_EQ(overflow->available, c.available);
  }
}

// Covers the wider question of whether a shorter input could help, for which both batch limits and
// context limits count. Sizes are optional: a refusal may be recognised as too large with tokens
// and limit both left at 0.
TEST(Refusals, InputsTooLargeToEmbed) {
  struct Case {
    const char* name;
    AppError error;
    bool too_large;
    uint64_t tokens;  // 0 with limit 0: no sizes given
    uint64_t limit;
  };
  // Status 413 is enough by itself, even with an empty body; otherwise the wording decides. The
  // 504 row guards against matching too loosely, since "took too long" speaks of time and not of
  // size. In the validation row the limit 512 comes before the actual 805. The first row needs a
  // raw string with its own delimiter because its text contains a closing parenthesis followed by
  // a quote, which would end a plain one.
  const Case cases[] = {
      {"local server's batch",
       status_error(500, R"({"error":{"code":500,"message":"input (805 tokens) is too large to )"
                         R"(process. increase the physical batch size (current batch size: )"
                         R"*(512)","type":"server_error"}})*"),
       true, 805, 512},
      {"hosted context",
       status_error(400, R"({"error":{"message":"This model's maximum context length is 8192 )"
                         R"(tokens, however you requested 9100 tokens (9100 in your prompt; 0 )"
                         R"(for the completion). Please reduce your prompt."}})"),
       true, 9100, 8192},
      {"slot context",
       status_error(400, R"({"error":{"message":"request (700 tokens) exceeds the available )"
                         R"(context size (512 tokens), try increasing it"}})"),
       true, 700, 512},
      {"validation",
       status_error(413,
                    "Input validation error: `inputs` must have less than 512 "
                    "tokens. Given: 805"),
       true, 805, 512},
      {"older batch wording",
       status_error(500, R"({"error":{"message":"input is too large to process. increase the )"
                         R"(physical batch size"}})"),
       true, 0, 0},
      {"a proxy's body limit", status_error(413, ""), true, 0, 0},
      {"context length without sizes",
       status_error(400, R"({"error":"input length exceeds maximum context length"})"), true, 0, 0},
      {"the key", status_error(401, R"({"error":{"message":"Invalid API Key"}})"), false, 0, 0},
      {"the model",
       status_error(404, R"({"error":{"message":"model \"x\" not found, try pulling it first"}})"),
       false, 0, 0},
      {"no embeddings",
       status_error(501, R"({"error":{"message":"This server does not support embeddings. )"
                         R"(Start it with `--embeddings`"}})"),
       false, 0, 0},
      {"took too long", status_error(504, "the upstream took too long to answer"), false, 0, 0},
      {"unreachable", AppError::model("could not reach the model server"), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<InputTooLarge> got = input_too_large(c.error);
    ASSERT_EQ(got.has_value(), c.too_large);
    if (!got) continue;
    EXPECT_EQ(got->tokens, c.tokens);
    EXPECT_EQ(got->limit, c.limit);
    // sized() tells callers whether the two numbers may be used; it has to be false when the
    // refusal was recognised without any.
    EXPECT_EQ(got->sized(), c.tokens > 0);
  }
}

// Compares whole bodies as text, so the order of the keys (alphabetical) and the form of the
// numbers are part of the expectation. The first call leaves the optional values out, the second
// sets them.
TEST_F(ProviderExchange, ChatRequestOnTheWire) {
  server_.enqueue("/v1/chat/completions",
                  FakeReply::sse({wire::chunk("ok"), std::string(wire::kDone)}));
  server_.enqueue("/v1/chat/completions",
                  FakeReply::sse({wire::chunk("ok"), std::string(wire::kDone)}));
  auto s = settings_with("sk-test");
  ASSERT_TRUE(stream(s));
  // The same settings without a key: the second request must then carry no Authorization header at
  // all, rather than one with an empty value.
  s.api_key.clear();
  ASSERT_TRUE(chat_stream(
      s, {{kSystem, "Be brief."}, {kUser, "Hi \"there\""}}, 96, 0.0f, [](std::string_view) {},
      [] { return false; }));

  const auto got = server_.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].method, "POST");
  // No max_tokens key appears when no limit is given, but a temperature is sent regardless. The
  // default 0.2 is a float, and widening it to double for the JSON prints as 0.20000000298023224.
  EXPECT_EQ(got[0].body,
            R"({"messages":[{"content":"Hi","role":"user"}],"model":"m","stream":true,)"
            R"("temperature":0.20000000298023224})");
  EXPECT_EQ(got[0].header("authorization"), "Bearer sk-test");
  EXPECT_EQ(got[0].header("user-agent"), "Kestrovan/0.1 study-assistant");
  EXPECT_EQ(got[0].header("content-type"), "application/json");
  EXPECT_FALSE(got[0].has_header("x-title"));
  // A temperature of 0 must be sent as 0.0 and not be mistaken for an unset one, which would turn
  // into the default 0.2.
  EXPECT_EQ(got[1].body, R"({"max_tokens":96,"messages":[{"content":"Be brief.","role":"system"},)"
                         R"({"content":"Hi \"there\"","role":"user"}],"model":"m","stream":true,)"
                         R"("temperature":0.0})");
  EXPECT_FALSE(got[1].has_header("authorization"));
}

// A provider that repeats the Authorization header: the key never comes back, in a refusal,
// an error inside the stream, a streamed piece or the whole answer.
TEST_F(ProviderExchange, TheKeyInUseNeverComesBackInProviderTexts) {
  const std::string echo(FakeReply::kAuthorization);
  struct Case {
    const char* name;
    FakeReply reply;
    std::string want_text;   // on success
    std::string want_error;  // else
  };
  // In the last row neither the key nor the Bearer form is whole in any one piece: "sk-sec" and
  // "ret-1" make up the first, "Bear" and "er sk-secret-1" the second. Masking piece by piece
  // would miss both, so text that may be the start of a key has to be held back until the next
  // piece settles it.
  const Case cases[] = {
      {"refusal",
       FakeReply::json(401,
                       R"({"error":{"message":"Incorrect API key provided: )" + echo + R"("}})"),
       "", "model error: provider refused the request: Incorrect API key provided: ***"},
      {"refusal as plain text", FakeReply::text(403, "text/plain", "no access for " + echo), "",
       "model error: provider refused the request: no access for ***"},
      {"error inside the stream", FakeReply::sse({wire::error_chunk("bad key " + echo)}), "",
       "model error: bad key ***"},
      {"streamed pieces",
       FakeReply::sse({wire::chunk("you sent " + echo), wire::chunk(", sk-secret-1 again"),
                       std::string(wire::kDone)}),
       "you sent ***, *** again", ""},
      {"a key split across pieces",
       FakeReply::sse({wire::chunk("key sk-sec"), wire::chunk("ret-1 and Bear"),
                       wire::chunk("er sk-secret-1 end"), std::string(wire::kDone)}),
       "key *** and *** end", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.enqueue("/v1/chat/completions", c.reply);
    std::vector<std::string> pieces;
    auto out = stream(settings_with("sk-secret-1"), &pieces);
    // Joined before the check, because a key cut in two by a piece boundary would not be found in
    // either half. The search runs for the failing rows too, as pieces may have been delivered
    // before an error.
    std::string streamed;
    for (const std::string& piece : pieces) streamed += piece;
    EXPECT_EQ(streamed.find("sk-secret-1"), std::string::npos) << streamed;
    if (c.want_error.empty()) {
      ASSERT_TRUE(out) << out.error().text();
      EXPECT_EQ(out->text, c.want_text);
      EXPECT_EQ(streamed, c.want_text);
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().text(), c.want_error);
    }
  }
}

TEST(MaskKey, ReplacesTheBearerFormAndTheBareKey) {
  struct Case {
    const char* text;
    const char* key;
    const char* want;
  };
  // The Bearer form has to be replaced as a whole, or the first row would read "Bearer ***".
  // Occurrences that touch are each replaced, so k1k1 gives six stars. With an empty key the text
  // must come back unchanged, although an empty search string would match at every position.
  const Case cases[] = {
      {"Bearer k1 and k1", "k1", "*** and ***"},
      {"k1k1", "k1", "******"},
      {"no key here", "k1", "no key here"},
      {"empty key leaves Bearer  alone", "", "empty key leaves Bearer  alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mask_key(c.text, c.key), c.want);
  }
}

TEST_F(ProviderExchange, StreamsPiecesSplitAnywhere) {
  const std::string first = wire::chunk("Gr\u00fc\u00df");
  const std::string second = wire::chunk(" dich \U0001F600");
  // Two bytes into the emoji, which takes four in UTF-8, so one write ends in the middle of a
  // character. This needs wire::chunk to put the emoji into the JSON as it is, not as an escape.
  const size_t inside_char = second.find("\U0001F600") + 2;
  // The writes do not line up with the events: the first event is cut after 20 bytes, and its rest
  // travels together with the start of the second. The final write carries another chunk right
  // behind the done marker, which must not reach the text.
  server_.enqueue(
      "/v1/chat/completions",
      FakeReply::sse({std::string(wire::kKeepAlive), first.substr(0, 20),
                      first.substr(20) + second.substr(0, inside_char), second.substr(inside_char),
                      wire::reasoning_chunk("hm"), wire::finish_chunk("stop"), wire::usage_chunk(),
                      std::string(wire::kDone) + wire::chunk("ignored")}));
  std::vector<std::string> pieces;
  auto out = stream(settings_with(), &pieces);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->text, "Gr\u00fc\u00df dich \U0001F600");
  EXPECT_EQ(out->finish_reason, "stop");
  EXPECT_FALSE(out->reasoning_only);
  // Two pieces, one for each content event, however the bytes were cut. The keep-alive, reasoning,
  // finish and usage events produce no piece.
  EXPECT_EQ(pieces, (std::vector<std::string>{"Gr\u00fc\u00df", " dich \U0001F600"}));
}

TEST_F(ProviderExchange, StreamOutcomes) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::string want_text;   // on success
    std::string want_error;  // else
    std::optional<std::string> want_finish;
    bool want_reasoning_only = false;
  };
  // Sends one piece and then breaks the connection. This must end in an error, unlike a body that
  // ends properly but without the done marker, which counts as a complete answer with no finish
  // reason.
  FakeReply dropped = FakeReply::sse({wire::chunk("par")});
  dropped.drop_after = true;
  // An error in mid-stream fails the whole call, so the "first" that came before it is not
  // returned as text. A redirect is reported as a refusal with its status phrase and not followed.
  // An answer made of reasoning alone succeeds with empty text, and reasoning_only tells it apart
  // from a model that said nothing.
  Case cases[] = {
      {"body ends without done", FakeReply::sse({wire::chunk("a"), wire::chunk("b")}), "ab", "",
       std::nullopt},
      {"reasoning only, length",
       FakeReply::sse({wire::reasoning_chunk("think"), wire::reasoning_chunk("more", true),
                       wire::finish_chunk("length"), std::string(wire::kDone)}),
       "", "", "length", true},
      {"error mid-stream", FakeReply::sse({wire::chunk("first"), wire::error_chunk("overloaded")}),
       "", "model error: overloaded", std::nullopt},
      {"unreadable chunk", FakeReply::sse({"data: {nope\n\n"}), "",
       "model error: unreadable stream chunk: ", std::nullopt},
      {"refused with a message",
       FakeReply::json(401, R"({"error":{"message":"Invalid API key","type":"auth"}})"), "",
       "model error: provider refused the request: Invalid API key", std::nullopt},
      {"refused with an empty body", FakeReply::json(500, ""), "",
       "model error: provider refused the request: 500 Internal Server Error", std::nullopt},
      {"redirect not followed", FakeReply::json(302, ""), "",
       "model error: provider refused the request: 302 Found", std::nullopt},
      {"connection dropped", dropped, "", "model error: transfer closed", std::nullopt},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.enqueue("/v1/chat/completions", c.reply);
    auto out = stream(settings_with());
    if (c.want_error.empty()) {
      ASSERT_TRUE(out) << out.error().text();
      EXPECT_EQ(out->text, c.want_text);
      EXPECT_EQ(out->finish_reason, c.want_finish);
      EXPECT_EQ(out->reasoning_only, c.want_reasoning_only);
    } else {
      ASSERT_FALSE(out);
      // Only the start is compared, since the parser and the transfer library add details of their
      // own after it.
      EXPECT_TRUE(out.error().text().starts_with(c.want_error)) << out.error().text();
      EXPECT_GT(out.error().text().size(), std::string("model error: ").size());
    }
  }
}

TEST_F(ProviderExchange, StopsWhenNoPieceComesWithinTheReadLimit) {
  FakeReply stalled = FakeReply::sse({wire::chunk("so far")});
  // Keeps the connection open and quiet after the piece, so the stream neither finishes nor breaks
  // and only the read limit can end it.
  stalled.hold_after = true;
  server_.enqueue("/v1/chat/completions", stalled);
  Limits limits;
  limits.read = std::chrono::milliseconds(150);
  auto out = stream(
      settings_with(), nullptr, [] { return false; }, limits);
  ASSERT_FALSE(out);
  // Running into the read limit is an error even though a piece had already arrived, in contrast
  // to a cancel, which keeps the text so far.
  EXPECT_EQ(out.error().text(), "model error: the model stopped sending output");
}

TEST_F(ProviderExchange, TheWaitForTheStatusLineHasNoReadLimit) {
  FakeReply slow = FakeReply::sse({wire::chunk("late"), std::string(wire::kDone)});
  // Four times the read limit set below. A model may need long before its first output, so the
  // limit must not start to count until the reply has begun.
  slow.headers_after = std::chrono::milliseconds(400);
  server_.enqueue("/v1/chat/completions", slow);
  Limits limits;
  limits.read = std::chrono::milliseconds(100);
  auto out = stream(
      settings_with(), nullptr, [] { return false; }, limits);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->text, "late");
}

TEST_F(ProviderExchange, CancelWhileWaitingForTheFirstByteEndsAtOnce) {
  server_.enqueue("/v1/chat/completions", FakeReply::silence());
  // Atomic because the test thread sets it while the request's thread polls it. It is declared
  // before the future so that it is destroyed after it: a future from std::async waits for its
  // task in its destructor, and the task still reads the flag until then.
  std::atomic<bool> cancel = false;
  auto running = std::async(std::launch::async, [&] {
    return stream(settings_with(), nullptr, [&cancel] { return cancel.load(); });
  });
  // Makes sure the request has reached the server before the cancel. Otherwise the flag might be
  // seen before anything was sent, and the wait for the first byte would go untested.
  ASSERT_TRUE(server_.wait_for_requests(1));
  cancel = true;
  // The server never answers; only the cancel can end the request.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto out = running.get();
  // A cancel is not an error: the call succeeds with the text received so far, here none, and
  // without a finish reason.
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->text, "");
  EXPECT_FALSE(out->finish_reason);
}

TEST_F(ProviderExchange, CancelWhilePiecesArriveKeepsTheTextSoFar) {
  FakeReply held = FakeReply::sse({wire::chunk("Hello"), wire::chunk(" world")});
  // Without this the reply would end by itself after the second piece, and the test would pass
  // even if the cancel had no effect.
  held.hold_after = true;
  server_.enqueue("/v1/chat/completions", held);
  std::atomic<bool> cancel = false;
  std::atomic<int> pieces = 0;
  auto running = std::async(std::launch::async, [&] {
    // Calls chat_stream directly because the cancel has to be raised from inside the piece
    // callback, which the fixture's helper does not allow.
    return chat_stream(
        settings_with(), {{kUser, "Hi"}}, std::nullopt, std::nullopt,
        [&](std::string_view) {
          // Raised while the second piece is being delivered, so that piece must still be part of
          // the returned text.
          if (++pieces == 2) cancel = true;
        },
        [&] { return cancel.load(); });
  });
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto out = running.get();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->text, "Hello world");
}

// Runs real refused connections through chat_stream, so that the connect failure is recognised
// from the library's own result and not from a flag set by hand as in the TransportError test. The
// fixture's server is not contacted, because base_url is replaced.
TEST_F(ProviderExchange, RefusedConnectionsOnLoopbackNameTheLocalServer) {
  const int v4 = closed_port(false);
  const int v6 = closed_port(true);
  for (const std::string& base : {"http://127.0.0.1:" + std::to_string(v4) + "/v1",
                                  "http://localhost:" + std::to_string(v4) + "/v1",
                                  "http://[::1]:" + std::to_string(v6) + "/v1"}) {
    SCOPED_TRACE(base);
    settings::LlmSettings s = settings_with();
    s.base_url = base;
    auto out = stream(s);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(),
              "model error: could not reach the model server — is Ollama or LM Studio running?");
  }
}

TEST_F(ProviderExchange, NoChatModelSendsNothing) {
  settings::LlmSettings s = settings_with();
  s.chat_model = "  ";
  auto out = stream(s);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "model error: no chat model is selected");
  // A usable model again, so that the next refusal can only come from the address.
  s.chat_model = "m";
  s.base_url = "ftp://x";
  EXPECT_EQ(stream(s).error().text(), "model error: provider URL must be http or https");
  // Both calls must have failed before any request went out; the blank model name was used with an
  // address that would have reached this server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ProviderExchange, CompletePrompt) {
  server_.enqueue("/v1/completions", FakeReply::json(200, wire::completion("Hallo", "stop")));
  auto out = complete_prompt(settings_with("k"), "tm", "P", 64, 0.0f, {"<end_of_turn>"});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->text, "Hallo");
  EXPECT_EQ(out->finish_reason, "stop");
  EXPECT_FALSE(out->reasoning_only);
  const auto got = server_.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, R"({"max_tokens":64,"model":"tm","prompt":"P","stop":["<end_of_turn>"],)"
                         R"("stream":false,"temperature":0.0})");
  EXPECT_EQ(got[0].header("authorization"), "Bearer k");

  // A choice whose text is not a string gives an empty answer and no error. This second call also
  // leaves out the limit, the temperature and the stop words: max_tokens and stop then vanish from
  // the body, while the default temperature is sent.
  server_.enqueue("/v1/completions", FakeReply::json(200, R"({"choices":[{"text":5}]})"));
  auto no_text = complete_prompt(settings_with(), "tm", "P", std::nullopt, std::nullopt, {});
  ASSERT_TRUE(no_text);
  EXPECT_EQ(no_text->text, "");
  EXPECT_FALSE(no_text->finish_reason);
  EXPECT_EQ(server_.requests()[1].body,
            R"({"model":"tm","prompt":"P","stream":false,"temperature":0.20000000298023224})");
}

TEST_F(ProviderExchange, CompletePromptFailures) {
  FakeReply slow = FakeReply::json(200, wire::completion("late", "stop"));
  // Ten times the request limit set below. For a plain completion that limit covers the whole
  // exchange, including the wait for the headers, whereas the read limit of a stream leaves that
  // wait out.
  slow.headers_after = std::chrono::milliseconds(3000);
  struct Case {
    const char* name;
    FakeReply reply;
    std::string want_prefix;
  };
  // Takes a copy of slow, so the same reply can be queued once more after the loop. A successful
  // status is not enough: the body must be JSON with a non-empty choices array. The time limit row
  // checks just the common prefix, and the call after the loop looks at the wording.
  Case cases[] = {
      {"no choices", FakeReply::json(200, R"({"choices":[]})"),
       "model error: the endpoint returned no completion"},
      {"choices not an array", FakeReply::json(200, R"({"choices":{}})"),
       "model error: the endpoint returned no completion"},
      {"not json", FakeReply::text(200, "text/html", "<html>"),
       "model error: error decoding response body: parse error"},
      {"refused", FakeReply::json(429, R"({"error":{"message":"slow down"}})"),
       "model error: provider refused the request: slow down"},
      {"total time limit", slow, "model error: "},
  };
  Limits limits;
  // Applies to every row, so it must be long enough for the replies that come at once and well
  // below the 3000 ms of the slow one.
  limits.request = std::chrono::milliseconds(300);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.enqueue("/v1/completions", c.reply);
    auto out = complete_prompt(settings_with(), "tm", "P", 8, 0.0f, {}, limits);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().text().starts_with(c.want_prefix)) << out.error().text();
  }
  // The last case is the library's own description of the time limit.
  server_.enqueue("/v1/completions", slow);
  auto timed_out = complete_prompt(settings_with(), "tm", "P", 8, 0.0f, {}, limits);
  ASSERT_FALSE(timed_out);
  EXPECT_NE(timed_out.error().text().find("timed out"), std::string::npos)
      << timed_out.error().text();
}

}  // namespace
}  // namespace app_lib::llm::provider
