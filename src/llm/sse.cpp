/*
 * Turns the raw bytes of a streamed chat answer into text, a finish reason and a reasoning mark.
 * ChatStreamReader::feed decodes each received piece as UTF-8 into a line buffer, cuts the
 * complete lines out of it and hands their data payloads to frame_of. That function tries
 * QuickJson first and falls back on the JSON library's SAX parser; both drive the same
 * FrameReader, whose small stack of levels tells which values matter. Two remainders carry over
 * between calls, a split character and an unfinished line, so pieces must be fed in arrival order.
 */
#include "sse.h"

#include <unicode/utf8.h>

#include <cstdint>

#include "../text.h"
#include "json_errors.h"

namespace app_lib::llm::provider {
namespace {

// The range runs from tab to carriage return (9 to 13), so the "\r" of a CRLF line end is trimmed
// as well.
bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Trims Unicode white space; lines whose ends are ASCII are trimmed without decoding.
std::string_view trim_line(std::string_view line, std::string& scratch) {
  while (!line.empty() && is_ascii_space(line.front())) line.remove_prefix(1);
  while (!line.empty() && is_ascii_space(line.back())) line.remove_suffix(1);
  // White space outside ASCII is made of bytes from 0x80 up in UTF-8, so with ASCII at both ends
  // nothing is left to trim.
  if (line.empty() || (static_cast<unsigned char>(line.front()) < 0x80 &&
                       static_cast<unsigned char>(line.back()) < 0x80)) {
    return line;
  }
  // The returned view now points into `scratch`, which must outlive it and stay unchanged while it
  // is read.
  scratch = text::trim(line);
  return scratch;
}

// Calls `fn` with each payload of the complete lines in `buffer`, then removes those lines.
// `fn` returns false to stop early; the lines up to and including that payload's are removed.
template <typename Fn>
void for_each_payload(std::string& buffer, Fn&& fn) {
  size_t start = 0;
  std::string scratch;
  // `line` may already view `scratch`, so trimming the payload into that same string would
  // overwrite its own source.
  std::string payload_scratch;
  while (true) {
    const size_t nl = buffer.find('\n', start);
    if (nl == std::string::npos) break;
    std::string_view line = trim_line(std::string_view(buffer).substr(start, nl - start), scratch);
    // Advanced before the tests below, so that skipped lines and the line that stops the loop are
    // erased too.
    start = nl + 1;
    // Other fields, comments and blank separator lines are skipped. Each data line is a payload of
    // its own; the lines of one event are not joined. "data:x" and "data: x" both give "x".
    if (!line.starts_with("data:")) continue;
    line.remove_prefix(5);
    const std::string_view payload = trim_line(line, payload_scratch);
    if (payload.empty()) continue;
    if (!fn(payload)) break;
  }
  // Erased once, after the loop: the views handed to `fn` may point into the buffer, and the
  // remainder is shifted a single time.
  buffer.erase(0, start);
}

// Picks out of one chunk only what a frame needs: a non-null top-level `error`, and the
// `delta` and `finish_reason` of the first element of `choices`. A member given twice counts
// with its last value.
class FrameReader {
 public:
  using string_t = Json::string_t;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using binary_t = Json::binary_t;

  // Called by the JSON library's SAX parser and by QuickJson alike. Answering true means "go on";
  // scalars other than null and strings need no value, just the fact that they are neither.
  bool null() { return scalar(Value::kNull); }
  bool boolean(bool) { return scalar(Value::kOther); }
  bool number_integer(number_integer_t) { return scalar(Value::kOther); }
  bool number_unsigned(number_unsigned_t) { return scalar(Value::kOther); }
  bool number_float(number_float_t, const string_t&) { return scalar(Value::kOther); }
  bool binary(binary_t&) { return scalar(Value::kOther); }
  bool string(string_t& s) { return text(s); }
  bool text(std::string_view s) {
    // Borrowed for the call to place, which copies what it keeps.
    str_ = s;
    return scalar(Value::kString);
  }
  bool start_object(size_t) { return open(true); }
  bool start_array(size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& k) { return name(k); }
  bool name(std::string_view k) {
    // Copied, because QuickJson may reuse the memory behind `k` for the value that follows. A key
    // comes after its object was opened, so the stack is not empty here.
    stack_.back().key.assign(k);
    return true;
  }
  bool parse_error(size_t, const std::string&, const std::exception& e) {
    error_ = json_error_text(e);
    return false;
  }

  const std::string& error() const { return error_; }
  bool has_error_member() const { return error_member_; }
  StreamFrame frame() const {
    StreamFrame f;
    // A chunk with no choices, such as {"choices":[]}, is not a failure; it gives an empty frame.
    if (!choices_array_ || choices_count_ == 0) return f;
    if (content_ && !content_->empty()) f.content = content_;
    f.finish_reason = finish_;
    f.reasoning = reasoning_content_ || reasoning_;
    return f;
  }

 private:
  // In {"choices":[{"delta":{"content":"Hi"}}]} the levels open as kRoot, kChoices, kChoice and
  // kDelta, and "content" is taken at the last one. Whatever opens under kSkip is kSkip too, so a
  // "content" nested elsewhere is not mistaken for the answer.
  enum class Kind { kRoot, kChoices, kChoice, kDelta, kSkip };
  enum class Value { kNull, kString, kOther, kObject, kArray };
  struct Level {
    Kind kind;
    std::string key;   // objects: the member being read
    size_t count = 0;  // arrays: elements seen so far
  };

  // Where a value now starting belongs; handles it and answers the kind of level a container
  // value opens.
  Kind place(Value v) {
    if (stack_.empty()) return v == Value::kObject ? Kind::kRoot : Kind::kSkip;
    Level& top = stack_.back();
    switch (top.kind) {
      case Kind::kRoot:
        if (top.key == "error") {
          // Assigned rather than just set, so a later null takes back an earlier error.
          error_member_ = v != Value::kNull;
        } else if (top.key == "choices") {
          choices_array_ = v == Value::kArray;
          choices_count_ = 0;
          // A repeated `choices` replaces the first one whole, including what was read from its
          // first element.
          reset_choice();
          if (choices_array_) return Kind::kChoices;
        }
        return Kind::kSkip;
      case Kind::kChoices: {
        const size_t index = top.count++;
        // Counted outside the level as well, since frame() needs the number after the array's
        // level was popped.
        ++choices_count_;
        if (index == 0 && v == Value::kObject) return Kind::kChoice;
        return Kind::kSkip;
      }
      case Kind::kChoice:
        if (top.key == "delta") {
          // Cleared before the type is looked at, so a repeated `delta` drops the earlier one even
          // when the new one is null.
          reset_delta();
          if (v == Value::kObject) return Kind::kDelta;
        } else if (top.key == "finish_reason") {
          finish_ = v == Value::kString ? std::optional<std::string>(str_) : std::nullopt;
        }
        return Kind::kSkip;
      case Kind::kDelta:
        if (top.key == "content") {
          content_ = v == Value::kString ? std::optional<std::string>(str_) : std::nullopt;
        } else if (top.key == "reasoning_content") {
          reasoning_content_ = v == Value::kString && !str_.empty();
        } else if (top.key == "reasoning") {
          reasoning_ = v == Value::kString && !str_.empty();
        }
        return Kind::kSkip;
      case Kind::kSkip:
        return Kind::kSkip;
    }
    return Kind::kSkip;
  }

  bool scalar(Value v) {
    place(v);
    return true;
  }
  bool open(bool object) {
    const Kind kind = place(object ? Value::kObject : Value::kArray);
    // Skipped containers get a level too; otherwise their closing event would pop a level that is
    // still being read.
    stack_.push_back(Level{kind, {}, 0});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  void reset_choice() {
    finish_.reset();
    reset_delta();
  }
  void reset_delta() {
    content_.reset();
    reasoning_content_ = false;
    reasoning_ = false;
  }

  std::vector<Level> stack_;
  std::string_view str_;
  std::string error_;
  bool error_member_ = false;
  bool choices_array_ = false;
  size_t choices_count_ = 0;
  std::optional<std::string> content_;
  std::optional<std::string> finish_;
  bool reasoning_content_ = false;
  bool reasoning_ = false;
};

// A quick reader for the JSON of ordinary chunks, feeding the same events to `sax`. It
// answers false, leaving the payload to the full reader, for anything it does not take:
// malformed input (so that the full reader describes the fault), surrogate escapes and deep
// nesting.
template <typename Sax>
class QuickJson {
 public:
  QuickJson(std::string_view s, Sax& sax) : s_(s), sax_(sax) {}

  // Succeeds when one value and the blanks around it fill the whole input. Events sent before a
  // false answer are not taken back, so the caller must discard the state of `sax` then.
  bool parse() {
    skip_blanks();
    if (!value(0)) return false;
    skip_blanks();
    return i_ == s_.size();
  }

 private:
  // Bounds the recursion of value(). The outermost value has depth 0, and depth 65 is refused.
  static constexpr int kMaxDepth = 64;

  void skip_blanks() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) {
      ++i_;
    }
  }

  bool literal(std::string_view word) {
    // substr stops at the end of the input, so a cut-off word such as "tru" compares unequal
    // instead of reading past it.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads a string at `i_` (on its opening quote) into `out`, pointing into the input when it
  // has no escapes.
  bool string(std::string_view& out) {
    ++i_;
    const size_t start = i_;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        out = s_.substr(start, i_ - start);
        ++i_;
        return true;
      }
      // The first escape ends the scan that needs no copy; the part before it moves to `scratch_`
      // below.
      if (c == '\\') break;
      if (c < 0x20) return false;
      ++i_;
    }
    if (i_ >= s_.size()) return false;
    scratch_.assign(s_.substr(start, i_ - start));
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        // Valid until the next string with an escape is read, so the receiver must use or copy it
        // at once.
        out = scratch_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        scratch_ += static_cast<char>(c);
        ++i_;
        continue;
      }
      if (++i_ >= s_.size()) return false;
      switch (s_[i_]) {
        case '"':
          scratch_ += '"';
          break;
        case '\\':
          scratch_ += '\\';
          break;
        case '/':
          scratch_ += '/';
          break;
        case 'b':
          scratch_ += '\b';
          break;
        case 'f':
          scratch_ += '\f';
          break;
        case 'n':
          scratch_ += '\n';
          break;
        case 'r':
          scratch_ += '\r';
          break;
        case 't':
          scratch_ += '\t';
          break;
        case 'u': {
          // `i_` is on the "u", so the last of the four digits is at `i_ + 4`.
          if (i_ + 4 >= s_.size()) return false;
          int code = 0;
          for (int k = 1; k <= 4; ++k) {
            const int h = hex(s_[i_ + k]);
            if (h < 0) return false;
            code = code * 16 + h;
          }
          // Half of a surrogate pair is no character by itself; joining the halves is left to the
          // full reader.
          if (code >= 0xD800 && code <= 0xDFFF) return false;
          text::append_utf8(scratch_, static_cast<char32_t>(code));
          // Moves to the last digit; the step after the switch passes it, as it passes the letter
          // of a short escape.
          i_ += 4;
          break;
        }
        default:
          return false;
      }
      ++i_;
    }
    return false;
  }

  bool digits() {
    const size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  // Checks the JSON grammar without computing the value. In "01" the zero ends the number, and the
  // caller then refuses the stray "1"; "-" and "1." fail here.
  bool number() {
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size()) return false;
    if (s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    // The handler ignores the value, so every number is reported as an unsigned 0.
    return sax_.number_unsigned(0);
  }

  bool value(int depth) {
    if (i_ >= s_.size() || depth > kMaxDepth) return false;
    switch (s_[i_]) {
      case '{': {
        ++i_;
        sax_.start_object(0);
        skip_blanks();
        // Emptiness is tested before the loop because the loop demands a key each time round; that
        // is also what refuses a comma before the closing brace.
        if (i_ < s_.size() && s_[i_] == '}') {
          ++i_;
          return sax_.end_object();
        }
        while (true) {
          skip_blanks();
          std::string_view key;
          if (i_ >= s_.size() || s_[i_] != '"' || !string(key)) return false;
          // Must come before the value is read, which may overwrite `scratch_` under `key`.
          sax_.name(key);
          skip_blanks();
          if (i_ >= s_.size() || s_[i_] != ':') return false;
          ++i_;
          skip_blanks();
          if (!value(depth + 1)) return false;
          skip_blanks();
          if (i_ >= s_.size()) return false;
          if (s_[i_] == ',') {
            ++i_;
            continue;
          }
          if (s_[i_] != '}') return false;
          ++i_;
          return sax_.end_object();
        }
      }
      case '[': {
        ++i_;
        sax_.start_array(0);
        skip_blanks();
        if (i_ < s_.size() && s_[i_] == ']') {
          ++i_;
          return sax_.end_array();
        }
        while (true) {
          skip_blanks();
          if (!value(depth + 1)) return false;
          skip_blanks();
          if (i_ >= s_.size()) return false;
          // After a comma a value has to follow, so "[1,]" fails when value() meets the bracket.
          if (s_[i_] == ',') {
            ++i_;
            continue;
          }
          if (s_[i_] != ']') return false;
          ++i_;
          return sax_.end_array();
        }
      }
      case '"': {
        std::string_view text;
        if (!string(text)) return false;
        return sax_.text(text);
      }
      case 't':
        return literal("true") && sax_.boolean(true);
      case 'f':
        return literal("false") && sax_.boolean(false);
      case 'n':
        return literal("null") && sax_.null();
      default:
        if (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) return number();
        return false;
    }
  }

  std::string_view s_;
  Sax& sax_;
  size_t i_ = 0;
  std::string scratch_;
};
}  // namespace

std::string provider_message(const Json& error) {
  if (error.is_object()) {
    const auto it = error.find("message");
    if (it != error.end() && it->is_string()) return it->get<std::string>();
  }
  return to_json_text(error);
}

std::vector<std::string> drain_sse_payloads(std::string& buffer) {
  std::vector<std::string> out;
  for_each_payload(buffer, [&out](std::string_view payload) {
    // A copy, since the view ends with the callback.
    out.emplace_back(payload);
    return true;
  });
  return out;
}

Result<StreamFrame> frame_of(std::string_view payload) {
  FrameReader reader;
  if (!QuickJson<FrameReader>(payload, reader).parse()) {
    // The quick reader may have stopped half way, leaving open levels and members behind; the
    // second pass needs a fresh reader.
    reader = FrameReader();
    // The last argument makes trailing text after the value an error.
    if (!Json::sax_parse(payload, &reader, Json::input_format_t::json, true)) {
      return AppError::model("unreadable stream chunk: " + reader.error());
    }
  }
  if (reader.has_error_member()) {
    // Rare: read the whole chunk to quote the service's message.
    const Json value = Json::parse(payload);
    return AppError::model(provider_message(value.at("error")));
  }
  return reader.frame();
}

void Utf8StreamDecoder::decode(std::string_view bytes, std::string& out) {
  std::string joined;
  if (!pending_.empty()) {
    // Joins the held-back bytes with the new ones. `bytes` then points into `joined`, which is why
    // that string is declared at function scope.
    joined = pending_ + std::string(bytes);
    pending_.clear();
    bytes = joined;
  }
  // Hold back a character whose last bytes are still to come.
  size_t end = bytes.size();
  // An unfinished character has at most three of its four bytes here, so looking back three is
  // enough.
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t need = (c >= 0xC2 && c <= 0xDF)   ? 2
                        : (c >= 0xE0 && c <= 0xEF) ? 3
                        : (c >= 0xF0 && c <= 0xF4) ? 4
                                                   : 1;
    // A piece ending in 0xC3 has need 2 and back 1, so that byte is held back. Ending in 0xC3
    // 0xA9, it has back 2, and the character goes out whole.
    if (need > back) end = bytes.size() - back;
    break;
  }
  pending_.assign(bytes.substr(end));
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(end);
  int32_t i = 0;
  while (i < length) {
    int32_t run = i;
    while (run < length && data[run] < 0x80) ++run;
    if (run > i) {
      out.append(bytes.data() + i, static_cast<size_t>(run - i));
      i = run;
      continue;
    }
    const int32_t at = i;
    UChar32 c = 0;
    // Moves `i` past one character or one ill-formed sequence and sets `c` negative for the
    // latter, so the loop gets on either way.
    U8_NEXT(data, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.data() + at, static_cast<size_t>(i - at));
    }
  }
}

Result<bool> ChatStreamReader::feed(std::string_view bytes) {
  decoder_.decode(bytes, buffer_);
  bool done = false;
  std::optional<AppError> failure;
  for_each_payload(buffer_, [&](std::string_view payload) {
    // Tested before parsing, because the marker is not JSON and would be reported as an unreadable
    // chunk.
    if (payload == "[DONE]") {
      done = true;
      return false;
    }
    auto frame = frame_of(payload);
    if (!frame) {
      // The callback can answer only "go on" or "stop", so the failure travels in a captured
      // variable. Text gathered from earlier payloads stays and can still be had from outcome().
      failure = std::move(frame).error();
      return false;
    }
    // Chunks without a reason leave the last reported one in place.
    if (frame->finish_reason) finish_reason_ = std::move(frame->finish_reason);
    reasoning_ = reasoning_ || frame->reasoning;
    if (frame->content) {
      text_ += *frame->content;
      if (on_piece_) on_piece_(*frame->content);
    }
    return true;
  });
  if (failure) return *std::move(failure);
  return done;
}

ChatOutcome ChatStreamReader::outcome() const {
  return ChatOutcome{text_, finish_reason_, text_.empty() && reasoning_};
}

}  // namespace app_lib::llm::provider
