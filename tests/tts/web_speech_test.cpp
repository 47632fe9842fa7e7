/*
 * Checks input validation, form encoding and the HTTP exchange of google_tts against a fake server
 * on the local machine. A test sets the server's answer, calls google_tts and then compares the
 * recorded request, the returned bytes or the error text. Input is validated before anything is
 * sent, which the request log shows by staying empty.
 */
#include "tts/web_speech.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fake_speech_server.h"

namespace app_lib::tts {
namespace {

using testing::FakeSpeechServer;

TEST(WebSpeech, ValidatesTextAndLanguage) {
  std::string accented;
  // 200 letters of two bytes each: 400 bytes, yet within a limit of 200 characters.
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA0";
  struct Case {
    const char* name;
    std::string text;
    std::string language;
    const char* want;  // nullptr: accepted
  };
  // A language code has two to ten characters, letters and hyphens, so "zh-CN" passes and "zh_CN"
  // does not. In the last case both inputs are bad, which fixes the order: the text is checked
  // first.
  const Case cases[] = {
      {"empty", "", "en", "invalid input: speech text is empty"},
      {"200 characters", std::string(200, 'a'), "en", nullptr},
      {"201 characters", std::string(201, 'a'), "en",
       "invalid input: speech text exceeds 200 characters"},
      {"200 accented letters", accented, "fr", nullptr},
      {"region with hyphen", "hi", "zh-CN", nullptr},
      {"ten characters", "hi", "abcde-fghi", nullptr},
      {"underscore", "hi", "zh_CN", "invalid input: invalid language code"},
      {"one letter", "hi", "e", "invalid input: invalid language code"},
      {"eleven characters", "hi", "abcde-fghij", "invalid input: invalid language code"},
      {"digit", "hi", "en1", "invalid input: invalid language code"},
      {"empty text first", "", "x", "invalid input: speech text is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status status = validate_input(c.text, c.language);
    if (c.want == nullptr) {
      EXPECT_TRUE(status.ok()) << status.error().text();
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error().text(), c.want);
    }
  }
}

TEST(WebSpeech, FormEncoding) {
  // Form rules differ from plain percent-encoding: a space becomes "+", "*" stays as it is and "~"
  // is escaped. Other characters are escaped byte by byte, so the two-byte letter gives %C3%A9.
  EXPECT_EQ(form_encode("a b&c=d/\xC3\xA9*-._~+%"), "a+b%26c%3Dd%2F%C3%A9*-._%7E%2B%25");
}

TEST(WebSpeech, SendsTheQueryAndReturnsTheBodyUnchanged) {
  FakeSpeechServer server;
  // The length is given because the data holds zero bytes; without it the string would end after
  // three bytes.
  const std::string audio("\xff\xfb\x90\x00\x00 mp3 frame", 15);
  server.answer(200, audio);
  WebSpeechOptions options;
  // The extra slash must not double up in the request path expected below.
  options.base_url = server.base_url() + "/";
  auto mp3 = google_tts(options, " \n Hello w\xC3\xB6rld & more? ", "pt-BR");
  ASSERT_TRUE(mp3.ok()) << mp3.error().text();
  EXPECT_EQ(*mp3, audio);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target,
            "/translate_tts?ie=UTF-8&client=tw-ob&tl=pt-BR&total=1&idx=0&textlen=19"
            "&q=Hello+w%C3%B6rld+%26+more%3F");
  EXPECT_EQ(requests[0].user_agent,
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Kestrovan/0.1 read-aloud");
}

TEST(WebSpeech, FailuresAreSpeechErrorsWithoutTheText) {
  FakeSpeechServer server;
  struct Case {
    const char* name;
    int status;
    std::string body;
    size_t cap;
    const char* want;
  };
  // A body is no use without status 200, and a 200 answer still fails when it is empty or too
  // long: 5,000 bytes against a cap of 4,096.
  const Case cases[] = {
      {"server error", 500, "oops", 1 << 20,
       "speech service error: The requested URL returned error: 500"},
      {"refused", 429, "slow down", 1 << 20,
       "speech service error: The requested URL returned error: 429"},
      {"empty body", 200, "", 1 << 20, "speech service error: empty audio response"},
      {"body over the cap", 200, std::string(5000, 'a'), 4096,
       "speech service error: audio response exceeds 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer(c.status, c.body);
    WebSpeechOptions options;
    options.base_url = server.base_url();
    options.max_body_bytes = c.cap;
    auto mp3 = google_tts(options, "private words", "en");
    ASSERT_FALSE(mp3.ok());
    EXPECT_EQ(mp3.error().text(), c.want);
  }

  WebSpeechOptions options;
  options.base_url = testing::unused_local_url();
  auto mp3 = google_tts(options, "private words", "en");
  ASSERT_FALSE(mp3.ok());
  const std::string text = mp3.error().text();
  // The port can vary, so only the text before it is compared.
  EXPECT_EQ(text.rfind("speech service error: Failed to connect to 127.0.0.1 port ", 0), 0u)
      << text;
  // The spoken text travels in the query string, so an error that quoted the full address would
  // reveal it.
  EXPECT_EQ(text.find("private"), std::string::npos) << text;
}

TEST(WebSpeech, InvalidInputSendsNothing) {
  FakeSpeechServer server;
  WebSpeechOptions options;
  options.base_url = server.base_url();
  // Three blanks are not empty as given, so this passes only if the text is trimmed before it is
  // checked.
  EXPECT_EQ(google_tts(options, "   ", "en").error().text(), "invalid input: speech text is empty");
  EXPECT_EQ(google_tts(options, "hi", "e").error().text(), "invalid input: invalid language code");
  EXPECT_TRUE(server.requests().empty());
}

TEST(WebSpeech, AddressComesFromTheEnvironment) {
  ::setenv("KESTROVAN_SPEECH_URL", "http://127.0.0.1:9", 1);
  EXPECT_EQ(WebSpeechOptions::from_environment().base_url, "http://127.0.0.1:9");
  ::unsetenv("KESTROVAN_SPEECH_URL");
  // With the variable unset, the address falls back to the default of a plain WebSpeechOptions.
  EXPECT_EQ(WebSpeechOptions::from_environment().base_url, WebSpeechOptions().base_url);
}

}  // namespace
}  // namespace app_lib::tts
