/*
 * Checks the reading of a streamed chat answer, from raw bytes to the final text. The lower steps
 * are tested alone first: cutting a buffer into data payloads, turning one payload into a frame or
 * an error, and decoding UTF-8 that arrives in pieces. The reader tests then feed whole streams
 * and look at the pieces handed to the callback and at the outcome. The rule behind most of them
 * is that the result must not depend on where the network splits the stream.
 */
#include "llm/sse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app_lib::llm::provider {
namespace {

TEST(DrainSsePayloads, TakesDataLinesAndKeepsTheUnfinishedOne) {
  struct Case {
    const char* name;
    std::string buffer;
    std::vector<std::string> want;
    std::string left;
  };
  // A payload is taken as soon as its line ends, without waiting for the blank line that closes an
  // event, and two data lines in one event stay two payloads. Complete lines leave the buffer even
  // when they carry nothing. An unfinished one stays for the next call: "data: a\ndata: {\"b"
  // yields "a" and leaves "data: {\"b".
  const Case cases[] = {
      {"one event", "data: {\"a\":1}\n\n", {"{\"a\":1}"}, ""},
      {"crlf line ends", "data: x\r\n\r\n", {"x"}, ""},
      {"no blank after data:", "data:x\n", {"x"}, ""},
      {"blanks around the payload", "  data:   x  \n", {"x"}, ""},
      {"comments, event, id and retry lines",
       ": keep-alive\nevent: message\nid: 7\nretry: 5\n",
       {},
       ""},
      {"empty payload skipped", "data:\ndata:   \n", {}, ""},
      {"upper-case DATA is not a data line", "DATA: x\n", {}, ""},
      {"each data line is its own payload", "data: a\ndata: b\n\n", {"a", "b"}, ""},
      {"unfinished line stays", "data: a\ndata: {\"b", {"a"}, "data: {\"b"},
      {"nothing complete", "data: a", {}, "data: a"},
      {"done is a payload too", "data: [DONE]\n\n", {"[DONE]"}, ""},
      {"unicode blanks trimmed", "\u3000data:\u00a0x\u2003\n", {"x"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Draining shortens the buffer in place, so each case works on a copy.
    std::string buffer = c.buffer;
    EXPECT_EQ(drain_sse_payloads(buffer), c.want);
    EXPECT_EQ(buffer, c.left);
  }
}

TEST(FrameOf, ReadsContentFinishReasonAndReasoning) {
  struct Case {
    const char* name;
    const char* payload;
    std::optional<std::string> content;
    std::optional<std::string> finish;
    bool reasoning;
  };
  // An empty content counts as none, but an empty finish reason is kept as an empty string.
  // Reasoning is reported only as a flag, not as text. Valid JSON of an unexpected shape, such as
  // an array or a chunk without choices, gives an empty frame and not an error, so a usage report
  // does not end the stream.
  const Case cases[] = {
      {"content", R"({"choices":[{"delta":{"content":"Hi"},"finish_reason":null}]})", "Hi",
       std::nullopt, false},
      {"empty content is none", R"({"choices":[{"delta":{"content":""}}]})", std::nullopt,
       std::nullopt, false},
      {"empty finish reason kept", R"({"choices":[{"delta":{},"finish_reason":""}]})", std::nullopt,
       "", false},
      {"finish reason", R"({"choices":[{"delta":{},"finish_reason":"length"}]})", std::nullopt,
       "length", false},
      {"reasoning_content", R"({"choices":[{"delta":{"reasoning_content":"hmm"}}]})", std::nullopt,
       std::nullopt, true},
      {"reasoning", R"({"choices":[{"delta":{"content":null,"reasoning":"hmm"}}]})", std::nullopt,
       std::nullopt, true},
      {"empty reasoning_content falls back to reasoning",
       R"({"choices":[{"delta":{"reasoning_content":"","reasoning":"r"}}]})", std::nullopt,
       std::nullopt, true},
      {"empty reasoning is none", R"({"choices":[{"delta":{"reasoning":""}}]})", std::nullopt,
       std::nullopt, false},
      {"only the first choice counts",
       R"({"choices":[{"delta":{}},{"delta":{"content":"x"},"finish_reason":"stop"}]})",
       std::nullopt, std::nullopt, false},
      {"usage report without choices", R"({"choices":[],"usage":{"total_tokens":3}})", std::nullopt,
       std::nullopt, false},
      {"choices not an array", R"({"choices":{"delta":{"content":"x"}}})", std::nullopt,
       std::nullopt, false},
      {"not an object", R"([1,2])", std::nullopt, std::nullopt, false},
      {"null error is no error", R"({"error":null,"choices":[{"delta":{"content":"a"}}]})", "a",
       std::nullopt, false},
      {"a member given twice counts with its last value",
       R"({"choices":[{"delta":{"content":"a"}}],"choices":[{"delta":{"content":"b"}}]})", "b",
       std::nullopt, false},
      {"escapes in content", R"({"choices":[{"delta":{"content":"a\n\"\u00e9\/"}}]})",
       "a\n\"\u00e9/", std::nullopt, false},
      {"surrogate pair escape", R"({"choices":[{"delta":{"content":"\ud83d\ude00"}}]})",
       "\U0001F600", std::nullopt, false},
      {"escaped member name", R"({"choices":[{"delta":{"con\u0074ent":"x"}}]})", "x", std::nullopt,
       false},
      {"numbers, literals and blanks",
       " {\"a\":[-0.5e+3,0,12,true,false,null,{}],\"choices\":[ {\"delta\":{\"content\":\"x\"}} "
       "]}\r\n",
       "x", std::nullopt, false},
      {"nested members of the same names are ignored",
       R"({"x":{"choices":[{"delta":{"content":"no"}}]},"choices":[{"delta":{"content":"yes","x":{"content":"no"}}}]})",
       "yes", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = frame_of(c.payload);
    ASSERT_TRUE(frame) << frame.error().text();
    EXPECT_EQ(frame->content, c.content);
    EXPECT_EQ(frame->finish_reason, c.finish);
    EXPECT_EQ(frame->reasoning, c.reasoning);
  }
}

TEST(FrameOf, Failures) {
  struct Case {
    const char* name;
    const char* payload;
    const char* want;
  };
  // The text of the error is its message if there is one, otherwise the error value as compact
  // JSON, which is why a plain string keeps its quotes. An error beats content in the same
  // payload.
  const Case cases[] = {
      {"error object with message", R"({"error":{"message":"overloaded","code":503}})",
       "model error: overloaded"},
      {"error string", R"({"error":"bad model"})", "model error: \"bad model\""},
      {"error object without message", R"({"error":{"code":5}})", "model error: {\"code\":5}"},
      {"error wins over content",
       R"({"choices":[{"delta":{"content":"x"}}],"error":{"message":"m"}})", "model error: m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = frame_of(c.payload);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().text(), c.want);
  }
  // JSON that stops in the middle is a failure here: a payload is expected to be a whole line, so
  // no later call could complete it.
  auto bad = frame_of("{\"choices\":[");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("model error: unreadable stream chunk: parse error"))
      << bad.error().text();
  // Each entry breaks one rule of JSON, among them a leading zero, a raw control character, half a
  // surrogate pair and an empty payload. Only the common start of the message is compared, as the
  // rest depends on the fault.
  for (const char* malformed :
       {"{\"a\":01}", "{\"a\":1.}", "{\"a\":-}", "[1,]", "{\"a\" 1}", "{\"a\":\"\x01\"}",
        "{\"a\":\"\\x\"}", "{\"a\":\"\\ud800\"}", "{\"a\":tru}", "{\"a\":\"open", ""}) {
    SCOPED_TRACE(malformed);
    auto r = frame_of(malformed);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("model error: unreadable stream chunk: "))
        << r.error().text();
  }
  // A valid value followed by more text is refused as well.
  auto trailing = frame_of("{} x");
  ASSERT_FALSE(trailing);
  EXPECT_TRUE(trailing.error().text().starts_with("model error: unreadable stream chunk: "));
}

TEST(ProviderMessage, MessageStringOrCompactJson) {
  EXPECT_EQ(provider_message(Json::parse(R"({"message":"Invalid API key"})")), "Invalid API key");
  // A message that is not a string is not converted; the whole value is dumped instead.
  EXPECT_EQ(provider_message(Json::parse(R"({"message":5})")), R"({"message":5})");
  EXPECT_EQ(provider_message(Json("bad model")), "\"bad model\"");
  EXPECT_EQ(provider_message(Json(nullptr)), "null");
}

TEST(Utf8StreamDecoder, CompletesCharactersSplitBetweenPieces) {
  const std::string text = "a\u00e9\u20ac\U0001F600z";  // 1, 2, 3 and 4 byte characters
  // The text has 1+2+3+4+1 = 11 bytes, and the loops try every pair of cuts. Equal cuts give an
  // empty middle piece, and close ones spread a single character over three calls.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    for (size_t cut2 = cut; cut2 <= text.size(); ++cut2) {
      SCOPED_TRACE(std::to_string(cut) + "," + std::to_string(cut2));
      Utf8StreamDecoder d;
      std::string out;
      // Decoding appends to the output and holds back an incomplete character at the end of a
      // piece until the next call brings the rest.
      d.decode(text.substr(0, cut), out);
      d.decode(text.substr(cut, cut2 - cut), out);
      d.decode(text.substr(cut2), out);
      EXPECT_EQ(out, text);
    }
  }
}

TEST(Utf8StreamDecoder, ReplacesIllFormedSequences) {
  Utf8StreamDecoder d;
  std::string out;
  // The literal is split because a hex escape takes in all hex digits that follow, so the b would
  // become part of it. The byte 0xFF is replaced at once, while 0xC3 could start a two-byte
  // character and is held.
  d.decode(
      "a\xff"
      "b\xc3",
      out);
  d.decode("(", out);  // not a continuation: the held byte is ill-formed
  EXPECT_EQ(out, "a\uFFFDb\uFFFD(");
}

// Mixes what a reader has to cope with: a comment line, both kinds of line end, multi-byte text,
// an empty content, a finish reason and a usage report without choices. The chunk after [DONE]
// must never reach the answer.
std::string stream_text() {
  return ": keep-alive\n\n"
         "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"Gr\u00fc\"}}]}\n\n"
         "data: {\"choices\":[{\"delta\":{\"content\":\"\u00dfe \U0001F600\"}}]}\r\n\r\n"
         "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n\n"
         "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
         "data: {\"choices\":[],\"usage\":{\"total_tokens\":9}}\n\n"
         "data: [DONE]\n\n"
         "data: {\"choices\":[{\"delta\":{\"content\":\"after done\"}}]}\n\n";
}

TEST(ChatStreamReader, SameAnswerWhereverTheStreamIsSplit) {
  const std::string stream = stream_text();
  // The cut moves byte by byte, so it also falls inside characters, between \r and \n and within
  // the word data.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::vector<std::string> pieces;
    ChatStreamReader reader([&pieces](std::string_view p) { pieces.emplace_back(p); });
    auto first = reader.feed(stream.substr(0, cut));
    ASSERT_TRUE(first);
    // Feeding reports true once [DONE] has been read. A late cut can put that into the first part,
    // and the rest is then not fed at all.
    if (!*first) {
      auto second = reader.feed(stream.substr(cut));
      ASSERT_TRUE(second);
      EXPECT_TRUE(*second);
    }
    const ChatOutcome out = reader.outcome();
    EXPECT_EQ(out.text, "Gr\u00fc\u00dfe \U0001F600");
    EXPECT_EQ(out.finish_reason, "stop");
    EXPECT_FALSE(out.reasoning_only);
    // One piece for each chunk with content, wherever the cut was; the chunk with empty content
    // gives none.
    EXPECT_EQ(pieces, (std::vector<std::string>{"Gr\u00fc", "\u00dfe \U0001F600"}));
  }
}

TEST(ChatStreamReader, ReasoningOnlyAndMidStreamErrors) {
  ChatStreamReader thinking;
  // These streams have no [DONE]. The assertion only says that feeding did not fail, not that the
  // answer is complete.
  ASSERT_TRUE(
      thinking.feed("data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"let me think\"}}]}\n\n"
                    "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"length\"}]}\n\n"));
  EXPECT_EQ(thinking.outcome().text, "");
  EXPECT_EQ(thinking.outcome().finish_reason, "length");
  // Reasoning arrived but no answer text did, which lets a caller tell this from a plain empty
  // answer.
  EXPECT_TRUE(thinking.outcome().reasoning_only);

  ChatStreamReader failing;
  auto r = failing.feed(
      "data: {\"choices\":[{\"delta\":{\"content\":\"partial\"}}]}\n\n"
      "data: {\"error\":{\"message\":\"overloaded\"}}\n\n");
  // The error fails the whole call, even though a good chunk came before it in the same input.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "model error: overloaded");

  ChatStreamReader with_reasoning;
  ASSERT_TRUE(
      with_reasoning.feed("data: {\"choices\":[{\"delta\":{\"reasoning\":\"r\"}}]}\n\n"
                          "data: {\"choices\":[{\"delta\":{\"content\":\"answer\"}}]}\n\n"));
  // A single chunk with content is enough to clear the flag, even after reasoning.
  EXPECT_FALSE(with_reasoning.outcome().reasoning_only);
}

}  // namespace
}  // namespace app_lib::llm::provider
