/*
 * Splits page text into sentences and packs them into overlapping chunks that carry a heading and
 * a page range. split_units looks for sentence ends and hands each stretch to add_sentence, which
 * trims it, cuts it when it is over kMaxUnitChars and appends units. chunk_pages then gathers
 * consecutive units and steps back before starting the next chunk. Units are views into the pages
 * and into `owned`, so both must stay alive and unchanged until the chunks have copied the text.
 */
#include "chunker.h"

#include <array>
#include <deque>
#include <string_view>

#include "../text.h"

namespace app_lib::llm {
namespace {

struct Unit {
  std::string_view text;  // into a page's text or a piece, both outliving the call
  const std::optional<std::string>* heading = nullptr;  // the page's, which outlives the call
  int64_t page = 0;
  size_t chars = 0;
  // Set on a page's first unit alone, and only when that page starts a chapter; no chunk runs
  // across it.
  bool chapter_start = false;
};

bool is_terminator(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'\u2026' || c == U'\u3002' ||
         c == U'\uFF01' || c == U'\uFF1F';
}

// True for the ASCII terminators and for every byte of a multi-byte character.
constexpr auto kMaybeTerminator = [] {
  std::array<bool, 256> table{};
  table['.'] = table['!'] = table['?'] = true;
  // The wide terminators begin with such a byte, so the fast scan must stop here and let the
  // decoder decide.
  for (size_t b = 0x80; b < 256; ++b) table[b] = true;
  return table;
}();

// Decodes one code point; ASCII takes the short path.
inline char32_t next_char(std::string_view s, size_t& i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  return text::next_code_point(s, i);
}

inline bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return text::is_white_space(c);
}

bool is_ascii(std::string_view s) {
  unsigned char any = 0;
  for (const char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

inline bool is_ascii_space(char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The sentence's bytes without surrounding whitespace, and its character count.
std::string_view trim_counting(std::string_view s, size_t& chars) {
  if (is_ascii(s)) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && is_ascii_space(s[begin])) ++begin;
    while (end > begin && is_ascii_space(s[end - 1])) --end;
    chars = end - begin;
    return s.substr(begin, end - begin);
  }
  // begin == s.size() means no non-blank character yet; blank input leaves end at 0 and returns an
  // empty view. For " é b " the view is 4 bytes and chars is 3, the trailing space being counted
  // but never recorded.
  size_t begin = s.size();
  size_t end = 0;
  size_t count = 0;         // characters from the first non-blank one
  size_t count_at_end = 0;  // the same, up to the last non-blank one
  size_t i = 0;
  while (i < s.size()) {
    const size_t at = i;
    const char32_t c = next_char(s, i);
    const bool blank = is_space(c);
    if (!blank && begin == s.size()) begin = at;
    if (begin != s.size()) ++count;
    if (!blank) {
      end = i;
      count_at_end = count;
    }
  }
  chars = count_at_end;
  if (begin >= end) return {};
  return s.substr(begin, end - begin);
}

// Cuts an over-long sentence at whitespace into pieces of at most kMaxUnitChars.
void split_long(std::string_view sentence, std::vector<std::pair<std::string, size_t>>& out) {
  std::string piece;
  size_t piece_chars = 0;
  size_t i = 0;
  while (i < sentence.size()) {
    size_t at = i;
    char32_t c = next_char(sentence, i);
    if (is_space(c)) continue;
    const size_t word_begin = at;
    size_t word_chars = 1;
    size_t word_end = i;
    while (i < sentence.size()) {
      at = i;
      c = next_char(sentence, i);
      if (is_space(c)) break;
      ++word_chars;
      word_end = i;
    }
    const std::string_view word = sentence.substr(word_begin, word_end - word_begin);
    // The extra 1 is the joining space: 10 characters plus a 5-character word make 16. A single
    // word over the limit is not cut and becomes a piece of its own.
    if (piece_chars > 0 && piece_chars + 1 + word_chars <= kMaxUnitChars) {
      piece += ' ';
      piece += word;
      piece_chars += 1 + word_chars;
    } else {
      if (piece_chars > 0) out.emplace_back(std::move(piece), piece_chars);
      piece.assign(word);
      piece_chars = word_chars;
    }
  }
  if (piece_chars > 0) out.emplace_back(std::move(piece), piece_chars);
}

// `owned` keeps the joined pieces of over-long sentences; a deque never moves them.
void add_sentence(std::string_view raw, const Page& page, bool& first_of_page,
                  std::vector<Unit>& units, std::vector<std::pair<std::string, size_t>>& pieces,
                  std::deque<std::string>& owned) {
  size_t chars = 0;
  const std::string_view sentence = trim_counting(raw, chars);
  // Returning before push keeps first_of_page set, so the chapter mark lands on the first sentence
  // with text.
  if (sentence.empty()) return;
  auto push = [&](std::string_view text, size_t count) {
    units.push_back({text, &page.heading, page.page, count, first_of_page && page.chapter_start});
    first_of_page = false;
  };
  if (chars <= kMaxUnitChars) {
    push(sentence, chars);
    return;
  }
  pieces.clear();
  split_long(sentence, pieces);
  for (auto& [text, count] : pieces) push(owned.emplace_back(std::move(text)), count);
}

std::vector<Unit> split_units(const std::vector<Page>& pages, std::deque<std::string>& owned) {
  std::vector<Unit> units;
  std::vector<std::pair<std::string, size_t>> pieces;
  for (const Page& page : pages) {
    const std::string_view text = page.text;
    bool first_of_page = true;
    size_t begin = 0;
    bool after_terminator = false;
    size_t i = 0;
    while (i < text.size()) {
      if (!after_terminator) {
        // Other ASCII characters neither end a sentence nor follow a terminator: skipped
        // without decoding.
        while (i < text.size() && !kMaybeTerminator[static_cast<unsigned char>(text[i])]) ++i;
        if (i == text.size()) break;
      }
      const size_t at = i;
      const char32_t c = next_char(text, i);
      // A cut needs whitespace right after a terminator: "3.14" stays whole, while "Hi. Yes" is
      // cut at offset 3 and add_sentence trims the space.
      if (after_terminator && is_space(c)) {
        add_sentence(text.substr(begin, at - begin), page, first_of_page, units, pieces, owned);
        begin = at;
      }
      after_terminator = is_terminator(c);
    }
    add_sentence(text.substr(begin), page, first_of_page, units, pieces, owned);
  }
  return units;
}

}  // namespace

std::vector<Chunk> chunk_pages(std::vector<Page> pages) {
  std::deque<std::string> owned;
  const std::vector<Unit> units = split_units(pages, owned);
  const size_t n = units.size();
  std::vector<Chunk> chunks;
  size_t start = 0;
  while (start < n) {
    size_t end = start + 1;
    size_t size = units[start].chars + 1;
    size_t bytes = units[start].text.size();
    // The size is tested before a unit is added, so the last unit may carry a chunk past
    // kChunkChars. Were the limit 100, units of 40 characters would give 41, 82, 123 and stop
    // after three.
    while (end < n && size <= kChunkChars && !units[end].chapter_start) {
      size += units[end].chars + 1;
      bytes += units[end].text.size() + 1;
      ++end;
    }
    Chunk chunk;
    chunk.text.reserve(bytes);
    for (size_t k = start; k < end; ++k) {
      if (k > start) chunk.text += ' ';
      chunk.text += units[k].text;
    }
    chunk.heading = *units[start].heading;
    chunk.page_start = units[start].page;
    chunk.page_end = units[end - 1].page;
    chunks.push_back(std::move(chunk));
    // Stepping back from the last unit would emit chunks made only of repeated text.
    if (end == n) break;
    // No overlap into a new chapter: the repeated tail would stop at the chapter start and form a
    // chunk of its own.
    if (units[end].chapter_start || end - start == 1) {
      start = end;
      continue;
    }
    size_t next = end;
    size_t overlap = 0;
    // Keeping next above start guarantees progress. With five units of 30 characters and an
    // overlap of 50, the sums 31 and 62 put the next start at the fourth unit.
    while (next > start + 1 && overlap < kOverlapChars) {
      --next;
      overlap += units[next].chars + 1;
    }
    start = next;
  }
  return chunks;
}

}  // namespace app_lib::llm
