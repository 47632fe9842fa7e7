/*
 * Tests translation from the inside out: first the pure steps (input checks, prompt text, output
 * cleaning, token budget, reply parsing, status errors, cache), then google_translate as a whole
 * against a fake HTTP server. Most tests are tables whose rows are named through SCOPED_TRACE, so
 * a failure tells which row broke. The web tests steer the code through the
 * KESTROVAN_TRANSLATE_URL environment variable, which is process-wide and must be unset again
 * afterwards. The translation cache also outlives a single call, so tests that count requests need
 * texts of their own.
 */
#include "translation/translate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_model_server.h"

namespace app_lib::translation {
namespace {

using testing::FakeModelServer;
using testing::FakeReply;

// Counts pieces, not bytes: repeat("ж", 5000) is 5000 characters but 10000 bytes of UTF-8, which
// is how the tests tell the two measures apart.
std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The limit of 5000 is on characters, so 5000 Cyrillic letters pass although they take 10000
// bytes. A code may have a single part of up to ten letters or a hyphenated form such as zh-CN;
// digits, underscores and non-ASCII letters are refused. The text is checked before the code, so
// when both are bad the error speaks of the text.
TEST(TranslateInput, AcceptsAndRefusesByCharactersAndCodeShape) {
  struct Case {
    std::string name;
    std::string text;
    std::string target;
    std::optional<std::string> want;  // the error text; none when accepted
  };
  const std::string bad_code = "invalid input: invalid target language code";
  const std::vector<Case> cases = {
      {"plain", "Hello", "de", std::nullopt},
      {"exactly 5000", repeat("a", 5000), "de", std::nullopt},
      {"5000 cyrillic letters", repeat("ж", 5000), "de", std::nullopt},
      {"zh-CN", "Hello", "zh-CN", std::nullopt},
      {"ten letters", "Hello", "abcdefghij", std::nullopt},
      {"empty", "", "de", "invalid input: translation text is empty"},
      {"5001", repeat("a", 5001), "de", "invalid input: translation text exceeds 5000 characters"},
      {"5001 cyrillic", repeat("ж", 5001), "de",
       "invalid input: translation text exceeds 5000 characters"},
      {"empty text before a bad code", "", "x", "invalid input: translation text is empty"},
      {"one letter", "Hello", "e", bad_code},
      {"digits", "Hello", "es-419", bad_code},
      {"underscore", "Hello", "en_US", bad_code},
      {"eleven letters", "Hello", "abcdefghijk", bad_code},
      {"non-ascii letters", "Hello", "дe", bad_code},
      {"empty code", "Hello", "", bad_code},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status got = validate_input(c.text, c.target);
    if (!c.want) {
      EXPECT_TRUE(got.ok()) << got.error().text();
    } else {
      ASSERT_FALSE(got.ok());
      // The kind is checked besides the wording, since callers can tell errors apart by it without
      // reading the text.
      EXPECT_EQ(got.error().kind(), AppError::Kind::kInvalidInput);
      EXPECT_EQ(got.error().text(), *c.want);
    }
  }
}

TEST(TranslateLanguages, KnownCodesHaveNamesOthersPassThrough) {
  struct Case {
    std::string code;
    std::string want;
  };
  // The lookup is exact, case included: "zh-CN" has a name, while "zh-cn" and "EN" come back
  // unchanged, just like a code that is not in the table.
  const std::vector<Case> cases = {
      {"ru", "Russian"},  {"de", "German"}, {"zh-CN", "Simplified Chinese"},
      {"zh-cn", "zh-cn"}, {"EN", "EN"},     {"nl", "nl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(language_name(c.code), c.want);
  }
}

TEST(TranslatePrompt, BuiltInUserTemplatesAndTurnMarkers) {
  // The three newlines put two blank lines between the instruction and the text; the comparison is
  // exact, so changing the built-in wording or its spacing means changing this string too.
  const std::string built_in =
      "You are a professional translator into German. Your goal is to accurately convey the "
      "meaning and nuances of the original text while adhering to German grammar, vocabulary, "
      "and cultural sensitivities.\nProduce only the German translation, without any additional "
      "explanations or commentary. Please translate the following text into German:\n\n\nHello "
      "world";
  struct Case {
    std::string name;
    std::string templ;
    std::string target;
    bool raw;
    std::string want;
  };
  // A user template is trimmed, and one with only blanks counts as none. The turn markers wrap
  // only the built-in prompt: with a user template the raw flag changes nothing. A template
  // without {text} is sent as it stands, and the text is not appended to it.
  const std::vector<Case> cases = {
      {"built-in chat", "", "de", false, built_in},
      {"blank template is the built-in one", " \n ", "de", false, built_in},
      {"built-in raw", "", "de", true,
       "<start_of_turn>user\n" + built_in + "<end_of_turn>\n<start_of_turn>model\n"},
      {"unknown code named by itself", "", "nl", false,
       "You are a professional translator into nl. Your goal is to accurately convey the "
       "meaning and nuances of the original text while adhering to nl grammar, vocabulary, and "
       "cultural sensitivities.\nProduce only the nl translation, without any additional "
       "explanations or commentary. Please translate the following text into nl:\n\n\nHello "
       "world"},
      {"placeholders, every occurrence", "  Into {language} ({language}): {text} / {text}\n",
       "zh-CN", false, "Into Simplified Chinese (Simplified Chinese): Hello world / Hello world"},
      {"raw flag leaves a template alone", "To {language}: {text}", "fr", true,
       "To French: Hello world"},
      {"neither placeholder", "  Translate nicely.  ", "de", false, "Translate nicely."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_prompt(c.templ, "Hello world", c.target, c.raw), c.want);
  }
  // The text goes in after the language, so a placeholder inside it stays as written.
  EXPECT_EQ(render_prompt("{language}|{text}", "a {language} b", "de", false),
            "German|a {language} b");
}

TEST(TranslatePrompt, RequestFormFollowsModeThenLowerCasedModelId) {
  struct Case {
    std::string request;
    std::string model;
    bool want;
  };
  // "chat" and "prompt" settle the form whatever the model is. "auto" and an empty mode go by the
  // model id, which is raw when it contains "translategemma" in any letter case, also in the
  // middle, as in "my-translategemma:12b".
  const std::vector<Case> cases = {
      {"auto", "TranslateGemma-4B", true},
      {"auto", "my-translategemma:12b", true},
      {"auto", "gemma-3", false},
      {"chat", "TranslateGemma-4B", false},
      {"prompt", "llama3", true},
      {"", "translategemma", true},
      {"other", "qwen", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request + " " + c.model);
    EXPECT_EQ(sends_raw_prompt(c.request, c.model), c.want);
  }
}

TEST(TranslateOutput, FencesAndOnePairOfQuotesAreDropped) {
  struct Case {
    std::string name;
    std::string input;
    std::string want;
  };
  // Blanks go first, then the fence, then one pair of quotes, and what was inside is trimmed
  // again. The rest of the opening fence line is dropped as a language tag only when a line break
  // follows, so "```Hallo```" keeps its word. Outer quotes stay when another quote stands between
  // them, because then they may not belong together, and a lone quote is no pair.
  const std::vector<Case> cases = {
      {"plain", "  Hallo Welt \n", "Hallo Welt"},
      {"fence with language tag", "```text\nHallo Welt\n```", "Hallo Welt"},
      {"fence without tag", "```\nHallo\nWelt\n```  ", "Hallo\nWelt"},
      {"fence on one line", "```Hallo```", "Hallo"},
      {"several closing fences", "```\nHallo``````", "Hallo"},
      {"quoted", "\"Hallo Welt\"", "Hallo Welt"},
      {"quoted inside a fence", "```\n\"Hallo\"\n```", "Hallo"},
      {"quote inside keeps all", "\"Er sagte \"ja\" dazu\"", "\"Er sagte \"ja\" dazu\""},
      {"two quotes only", "\"\"", ""},
      {"one quote", "\"", "\""},
      {"quoted blanks", "\"  Hallo  \"", "Hallo"},
      {"empty fence", "```json\n```", ""},
      {"only blanks", " \t ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_model_output(c.input), c.want);
  }
}

TEST(TranslateOutput, BudgetGrowsWithCharactersUpToTheCap) {
  struct Case {
    std::string name;
    std::string text;
    uint32_t want;
  };
  // The expected values follow 512 + characters / 2, rounded down and capped at 4096: 3 gives 513,
  // 5000 gives 3012, 7167 gives 4095, and 7168 is the first length to reach the cap. Two Cyrillic
  // letters give 513; counting their four bytes would give 514.
  const std::vector<Case> cases = {
      {"one character", "a", 512},         {"three characters", "abc", 513},
      {"two cyrillic letters", "жж", 513}, {"5000", repeat("a", 5000), 3012},
      {"7167", repeat("a", 7167), 4095},   {"7168", repeat("a", 7168), 4096},
      {"9000", repeat("a", 9000), 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(output_budget(c.text), c.want);
  }
}

TEST(TranslateReply, ParsesSegmentsAndDetectedLanguage) {
  struct Case {
    std::string name;
    std::string reply;
    std::string want_text;
    std::optional<std::string> want_language;
  };
  // The text is the first string of each segment in the reply's first element, joined without a
  // separator, so the service's own spaces matter. The language is the third element if that is a
  // string. In the last row [], [1], "x" and null add nothing, which leaves "a" and "b".
  const std::vector<Case> cases = {
      {"two segments", R"([[["Hallo ","Hello ",null],["Welt","world",null]],null,"en"])",
       "Hallo Welt", "en"},
      {"no third element", R"([[["Hallo"]]])", "Hallo", std::nullopt},
      {"third element not a string", R"([[["Hallo"]],null,7])", "Hallo", std::nullopt},
      {"odd items skipped", R"([[["a"],[],[1],"x",null,["b",2]],null,"de",0.9])", "ab", "de"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = parse_response(Json::parse(c.reply));
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, (Translation{c.want_text, c.want_language, "google"}));
  }

  struct ErrorCase {
    std::string name;
    std::string reply;
    std::string want;
  };
  // There are two failures to tell apart: a reply without a list of segments has the wrong shape,
  // while one that has the list but yields an empty string has no text.
  const std::vector<ErrorCase> errors = {
      {"object", R"({"a":1})", "unexpected response shape"},
      {"empty array", "[]", "unexpected response shape"},
      {"first not an array", R"(["Hallo"])", "unexpected response shape"},
      {"string", R"("Hallo")", "unexpected response shape"},
      {"no segments", R"([[],null,"en"])", "translation response did not contain text"},
      {"only empty strings", R"([[[""],[""]]])", "translation response did not contain text"},
  };
  for (const ErrorCase& c : errors) {
    SCOPED_TRACE(c.name);
    const auto got = parse_response(Json::parse(c.reply));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), AppError::translation(c.want));
  }
}

TEST(TranslateReply, StatusErrors) {
  struct Case {
    long status;
    AppError want;
  };
  const std::string limited =
      "Google is rate-limiting translations from this network. It clears on its own — wait a few "
      "minutes, or set a translation model up in Settings.";
  const std::string unavailable = "The translation service is unavailable. Try again.";
  // 403 and 429 share the rate-limit kind, and 502 to 504 share one message. Other statuses are
  // reported by number and reason phrase, a redirect such as 302 included; 599 has no standard
  // phrase, so its number stands alone.
  const std::vector<Case> cases = {
      {403, AppError::translation_rate_limited(limited)},
      {429, AppError::translation_rate_limited(limited)},
      {502, AppError::translation(unavailable)},
      {503, AppError::translation(unavailable)},
      {504, AppError::translation(unavailable)},
      {404, AppError::translation("the translation service answered 404 Not Found")},
      {500, AppError::translation("the translation service answered 500 Internal Server Error")},
      {302, AppError::translation("the translation service answered 302 Found")},
      {599, AppError::translation("the translation service answered 599")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(status_error(c.status), c.want);
  }
  // text() puts the prefix of the error's kind in front; the table above compares whole errors and
  // would not show it.
  EXPECT_EQ(status_error(429).text(), "translation service error: " + limited);
}

TEST(TranslateCache, OldestInsertedLeavesFirstWhateverWasRead) {
  TranslationCache c;
  auto value = [](int i) { return Translation{"t" + std::to_string(i), std::nullopt, "google"}; };
  // 256 entries, k0 to k255, fill the cache exactly; nothing has been dropped yet.
  for (int i = 0; i < 256; ++i) c.insert("k" + std::to_string(i), value(i));
  ASSERT_EQ(c.get("k0"), value(0));
  // The 257th key pushes out k0 although it was read a moment ago: eviction goes by insertion
  // order, not by last use.
  c.insert("k256", value(256));
  EXPECT_EQ(c.get("k0"), std::nullopt);
  EXPECT_EQ(c.get("k1"), value(1));
  EXPECT_EQ(c.get("k256"), value(256));

  // Replacing a value keeps the key's place: k1 is still the oldest.
  c.insert("k1", value(1000));
  EXPECT_EQ(c.get("k1"), value(1000));
  // The next new key drops k1 even though its value was just replaced, and k2 becomes the oldest.
  c.insert("k257", value(257));
  EXPECT_EQ(c.get("k1"), std::nullopt);
  EXPECT_EQ(c.get("k2"), value(2));
}

TEST(TranslateCache, KeysJoinTheirPartsWithNul) {
  using namespace std::string_literals;
  // The s suffix is needed: as a plain C string the expected value would end at the first NUL and
  // be just "google". NUL separators keep neighbouring parts from running together, so "ab" and
  // "c" cannot give the same key as "a" and "bc".
  EXPECT_EQ(cache_key("google", "de", "Hallo"), "google\0de\0Hallo"s);
  llm::settings::TranslationTarget t{"http://h/v1", "key", "m", "P {text}", "chat"};
  const std::string key = model_cache_key(t, "de", "Hallo");
  // The key's order is model, address, request form, prompt, target language, text, which differs
  // from the order of the fields in the initializer above.
  EXPECT_EQ(key, "m\0http://h/v1\0chat\0P {text}\0de\0Hallo"s);
  // Every part of the setup that shapes the answer changes the key; the API key does not.
  for (auto change :
       {&llm::settings::TranslationTarget::base_url, &llm::settings::TranslationTarget::model,
        &llm::settings::TranslationTarget::prompt, &llm::settings::TranslationTarget::request}) {
    llm::settings::TranslationTarget other = t;
    other.*change += "x";
    EXPECT_NE(model_cache_key(other, "de", "Hallo"), key);
  }
  llm::settings::TranslationTarget rekeyed = t;
  rekeyed.api_key = "other";
  EXPECT_EQ(model_cache_key(rekeyed, "de", "Hallo"), key);
}

// Points the web service at a fake server for the test's lifetime.
class WebService : public ::testing::Test {
 protected:
  // server_ is a member, so it is already constructed and its port known when the constructor body
  // runs. The address ends in a slash, which the code under test must not double when it adds its
  // path.
  WebService() {
    ::setenv("KESTROVAN_TRANSLATE_URL",
             ("http://127.0.0.1:" + std::to_string(server_.port()) + "/").c_str(), 1);
  }
  ~WebService() override { ::unsetenv("KESTROVAN_TRANSLATE_URL"); }

  FakeModelServer server_;
};

TEST_F(WebService, PostsTheFormAndCachesTheResult) {
  server_.enqueue(
      "/translate_a/single",
      FakeReply::json(200, R"([[["Guten ","Good ",null],["Morgen & Nacht","x"]],null,"en"])"));
  const auto got = google_translate("Good morning & night, ü+", "de");
  ASSERT_TRUE(got.ok()) << got.error().text();
  // Checked twice on purpose: once as JSON values, then as text, which also pins the order of the
  // keys.
  EXPECT_EQ(to_json(*got), Json::parse(R"({"translatedText":"Guten Morgen & Nacht",)"
                                       R"("detectedSourceLanguage":"en","engine":"google"})"));
  EXPECT_EQ(to_json_text(to_json(*got)),
            R"({"translatedText":"Guten Morgen & Nacht","detectedSourceLanguage":"en",)"
            R"("engine":"google"})");

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/translate_a/single");
  EXPECT_EQ(requests[0].query, "");
  // Form encoding at work: a space becomes +, so the literal + has to become %2B; & becomes %26 so
  // that it does not start a new field, and ü becomes its two UTF-8 bytes, %C3%BC. The fields
  // travel in the body, which is why the query above is empty.
  EXPECT_EQ(requests[0].body,
            "client=gtx&sl=auto&tl=de&dt=t&q=Good+morning+%26+night%2C+%C3%BC%2B");
  EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].header("user-agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/126.0.0.0 Safari/537.36");

  // Answered from memory; another language is another entry.
  EXPECT_EQ(google_translate("Good morning & night, ü+", "de").value(), *got);
  // The count is still one, so the repeated call never reached the server.
  EXPECT_EQ(server_.requests().size(), 1u);
  server_.enqueue("/translate_a/single", FakeReply::json(200, R"([[["Bonjour"]]])"));
  const auto french = google_translate("Good morning & night, ü+", "fr");
  ASSERT_TRUE(french.ok());
  EXPECT_EQ(french->detected_source_language, std::nullopt);
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(WebService, FailuresAreTranslationErrorsAndNotCached) {
  struct Case {
    std::string name;
    FakeReply reply;
    std::string want;
  };
  // The expected texts are only beginnings: the decoding error goes on with details of its own,
  // and the rate-limit message continues with advice on what to do.
  const std::vector<Case> cases = {
      {"not json", FakeReply::text(200, "text/html", "<html>"),
       "translation service error: error decoding response body: "},
      {"other shape", FakeReply::json(200, R"({"sentences":[]})"),
       "translation service error: unexpected response shape"},
      {"no text", FakeReply::json(200, R"([[[null]]])"),
       "translation service error: translation response did not contain text"},
      {"unavailable", FakeReply::json(503, "{}"),
       "translation service error: The translation service is unavailable. Try again."},
      {"not found", FakeReply::text(404, "text/html", "gone"),
       "translation service error: the translation service answered 404 Not Found"},
      {"rate limited", FakeReply::json(429, "{}"),
       "translation service error: Google is rate-limiting translations from this network."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server keeps its request log across the cases, so each one counts from where the last
    // ended; the two new requests are the failure and the retry.
    const size_t before = server_.requests().size();
    server_.enqueue("/translate_a/single", c.reply);
    // The case name makes the text unique. The retry below is a success, so a text shared between
    // cases could be answered from the cache and the queued failure never be seen.
    const auto got = google_translate("failure " + c.name, "de");
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().text().starts_with(c.want)) << got.error().text();
    // Nothing was cached: the same text asks again.
    server_.enqueue("/translate_a/single", FakeReply::json(200, R"([[["ok"]]])"));
    EXPECT_EQ(google_translate("failure " + c.name, "de").value().translated_text, "ok");
    EXPECT_EQ(server_.requests().size(), before + 2);
  }
  server_.enqueue("/translate_a/single", FakeReply::json(404, "{}"));
  // Both kinds begin their text with the same prefix, so only kind() separates a plain failure
  // from a rate limit.
  EXPECT_EQ(google_translate("missing", "de").error().kind(), AppError::Kind::kTranslation);
  server_.enqueue("/translate_a/single", FakeReply::json(403, "{}"));
  EXPECT_EQ(google_translate("forbidden", "de").error().kind(),
            AppError::Kind::kTranslationRateLimited);
}

TEST(WebServiceDown, UnreachableServiceNamesNoAddress) {
  int port = 0;
  {
    // Taking the port of a fake server that is then destroyed gives an address where nothing is
    // expected to listen, so the connection should fail quickly.
    FakeModelServer closed;
    port = closed.port();
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  ::setenv("KESTROVAN_TRANSLATE_URL", base.c_str(), 1);
  const auto got = google_translate("unreachable text", "de");
  ::unsetenv("KESTROVAN_TRANSLATE_URL");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), AppError::Kind::kTranslation);
  EXPECT_TRUE(got.error().text().starts_with("translation service error: ")) << got.error().text();
  // The cause is kept in detail(), while the text must contain neither the request path nor the
  // base address followed by a slash.
  EXPECT_GT(got.error().detail().size(), 0u);
  EXPECT_EQ(got.error().text().find("/translate_a/single"), std::string::npos);
  EXPECT_EQ(got.error().text().find(base + "/"), std::string::npos);
}

TEST(WebServiceAddress, OverrideMustBeHttp) {
  struct Case {
    std::string value;
    std::string want;  // the address, or the error text
    bool ok;
  };
  // The fixed path is appended to the override, and a trailing slash does not lead to two. An
  // address that parses but has another scheme, such as ftp, gets a different error from one that
  // does not parse at all. An empty value stands for an unset variable and gives the default
  // address.
  const std::vector<Case> cases = {
      {"", "https://translate.googleapis.com/translate_a/single", true},
      {"http://127.0.0.1:5/", "http://127.0.0.1:5/translate_a/single", true},
      {"ftp://127.0.0.1",
       "translation service error: translation service URL must be http or https", false},
      {"not a url", "translation service error: invalid translation service URL: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.value.empty()) {
      ::unsetenv("KESTROVAN_TRANSLATE_URL");
    } else {
      ::setenv("KESTROVAN_TRANSLATE_URL", c.value.c_str(), 1);
    }
    // The variable is unset right after the call, before any ASSERT can leave the test early and
    // pass the override on to later tests.
    const auto got = service_endpoint();
    ::unsetenv("KESTROVAN_TRANSLATE_URL");
    if (c.ok) {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_TRUE(got.error().text().starts_with(c.want)) << got.error().text();
    }
  }
}

}  // namespace
}  // namespace app_lib::translation
