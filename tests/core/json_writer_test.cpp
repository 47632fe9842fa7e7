#include "json_writer.h"

#include <gtest/gtest.h>

#include <limits>

#include "json.h"

namespace app_lib {
namespace {

// The writer's text must equal what the Json writer gives for the same value.
TEST(JsonWriter, WritesWhatTheJsonWriterWrites) {
  struct Case {
    const char* name;
    void (*write)(JsonWriter&);
    Json want;
  };
  const Case cases[] = {
      {"empty object", [](JsonWriter& w) { w.begin_object(), w.end_object(); }, Json::object()},
      {"escapes and unicode",
       [](JsonWriter& w) { w.value(std::string_view("q\"b\\s\n\t\r\b\f\x01\x1f\x7f é ✓ 😀")); },
       Json("q\"b\\s\n\t\r\b\f\x01\x1f\x7f é ✓ 😀")},
      {"numbers",
       [](JsonWriter& w) {
         w.begin_array();
         for (double d : {0.0, -0.0, 1.0, 0.1, 2.5, -1e300, 123456789.0, 1e21}) w.value(d);
         w.value(int64_t{-9007199254740993});
         w.value(std::numeric_limits<int64_t>::max());
         w.end_array();
       },
       Json::array({0.0, -0.0, 1.0, 0.1, 2.5, -1e300, 123456789.0, 1e21, int64_t{-9007199254740993},
                    std::numeric_limits<int64_t>::max()})},
      {"nested with optionals",
       [](JsonWriter& w) {
         w.begin_object();
         w.key("a").value(std::optional<std::string>());
         w.key("b").value(std::optional<double>(1.5));
         w.key("c").begin_array();
         w.value(true);
         w.null();
         w.begin_object();
         w.end_object();
         w.end_array();
         w.key("d").value(false);
         w.end_object();
       },
       Json::parse(R"({"a":null,"b":1.5,"c":[true,null,{}],"d":false})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonWriter w;
    c.write(w);
    const std::string text = w.take();
    EXPECT_EQ(text, to_json_text(c.want));
    EXPECT_EQ(Json::parse(text), c.want);
  }
}

// Each byte that needs escaping, and what stays as it is, written as the Json writer writes
// it: alone, and between runs of plain ASCII and of accented letters longer than the sixteen
// bytes scanned at a time.
TEST(JsonWriter, EscapesEachSpecialByteAsTheJsonWriter) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // inside the quotes
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"quote", "\"", R"(\")"},
      {"backslash", "\\", R"(\\)"},
      {"named controls", "\b\f\n\r\t", R"(\b\f\n\r\t)"},
      {"NUL", std::string(1, '\0'), R"(\u0000)"},
      {"other controls", "\x01\x0b\x0e\x1f", R"(\u0001\u000b\u000e\u001f)"},
      {"DEL and space stay", "\x7f ", "\x7f "},
      {"U+2028 and U+2029 stay", "\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xA8\xE2\x80\xA9"},
      {"U+FFFD itself stays", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"escapes side by side", "\"\\\n\x01\"", R"(\"\\\n\u0001\")"},
      {"an ill-formed byte", "\xFF", "\xEF\xBF\xBD"},
      {"a lone continuation byte", "\x80", "\xEF\xBF\xBD"},
      {"a cut sequence before an escape", "\xE2\x80\"", "\xEF\xBF\xBD\\\""},
  };
  const std::string plain(40, 'a');
  const std::string accents =
      "\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB\xC3\xA0\xC3\xA2\xC3\xB4\xC3\xBB\xC3\xA7\xC3\xA9";
  for (const Case& c : cases) {
    for (const std::string& around : {std::string(), plain, accents}) {
      SCOPED_TRACE(::testing::Message() << c.name << " within " << around.size() << " bytes");
      const std::string text = around + c.text + around;
      JsonWriter w;
      w.value(text);
      const std::string written = w.take();
      EXPECT_EQ(written, '"' + around + c.want + around + '"');
      EXPECT_EQ(written, to_json_text(Json(text)));
    }
  }
}

// Plain runs are scanned a word at a time: a byte that needs escaping is found wherever it
// falls in a word, and a tail shorter than a word still goes through.
TEST(JsonWriter, EscapesAtEveryPositionOfALongRun) {
  for (const std::string special : {"\"", "\\", "\x01", "\x1f", "\n", " ", "\x7f", "\xC3\xA9",
                                    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xF0\x9F\x98\x80"}) {
    for (size_t at = 0; at <= 19; ++at) {
      std::string text(19, 'a');
      text.insert(at, special);
      SCOPED_TRACE(::testing::Message()
                   << "byte " << int(static_cast<unsigned char>(special[0])) << " at " << at);
      JsonWriter w;
      w.value(text);
      EXPECT_EQ(w.take(), to_json_text(Json(text)));
    }
  }
}

TEST(JsonWriter, ReplacesIllFormedTextAndWritesNonFiniteAsNull) {
  JsonWriter w;
  w.begin_array();
  w.value(
      std::string_view("a\xFF"
                       "b\xC3"));
  w.value(std::numeric_limits<double>::infinity());
  w.value(std::numeric_limits<double>::quiet_NaN());
  w.end_array();
  EXPECT_EQ(w.take(),
            "[\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\",null,null]");
}

// An ill-formed byte is replaced wherever it falls in a long run.
TEST(JsonWriter, ReplacesIllFormedBytesAtEveryPositionOfALongRun) {
  for (size_t at = 0; at <= 19; ++at) {
    SCOPED_TRACE(at);
    std::string text(19, 'a');
    std::string want = text;
    text.insert(at, "\xFF");
    want.insert(at, "\xEF\xBF\xBD");
    JsonWriter w;
    w.value(text);
    EXPECT_EQ(w.take(), '"' + want + '"');
  }
}

}  // namespace
}  // namespace app_lib
