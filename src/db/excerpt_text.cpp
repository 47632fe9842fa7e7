#include "excerpt_text.h"

#include <vector>

#include "../text.h"

namespace app_lib::db::excerpt_text {
namespace {

bool is_invisible(char32_t c) {
  return (c <= 0x08) || (c >= 0x0B && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) || c == 0xAD ||
         (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
}

// Steps 1 and 2: CR LF and lone CR become LF; invisible characters go.
std::u32string clean(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = text::next_code_point(text, i);
    if (c == U'\r') {
      if (i < text.size() && text[i] == '\n') ++i;
      c = U'\n';
    }
    if (!is_invisible(c)) out.push_back(c);
  }
  return out;
}

bool is_blank_line(std::u32string_view line) {
  for (char32_t c : line) {
    if (!text::is_white_space(c)) return false;
  }
  return true;
}

// Step 4 over one paragraph (its lines still apart by line feeds). A hyphen is dropped with
// the whitespace after it when a lower-case letter was written just before it, the run
// after it holds a line break, and a lower-case letter follows the run.
std::string rewrite_paragraph(std::u32string_view p) {
  std::string out;
  char32_t last = 0;  // last code point written; 0 while out is empty
  bool pending_blank = false;
  size_t i = 0;
  while (i < p.size()) {
    const char32_t c = p[i];
    if (text::is_white_space(c)) {
      pending_blank = !out.empty();
      ++i;
      continue;
    }
    // The collapsed blank is written before the hyphen test, so "a - b" keeps its dash.
    if (pending_blank) {
      out += ' ';
      last = U' ';
      pending_blank = false;
    }
    if (c == U'-' && last != 0 && text::is_lowercase(last)) {
      size_t j = i + 1;
      bool line_break = false;
      while (j < p.size() && text::is_white_space(p[j])) {
        line_break = line_break || p[j] == U'\n';
        ++j;
      }
      if (j > i + 1 && line_break && j < p.size() && text::is_lowercase(p[j])) {
        i = j;
        continue;
      }
    }
    text::append_utf8(out, c);
    last = c;
    ++i;
  }
  return out;
}

}  // namespace

std::string normalize_excerpt_text(std::string_view input) {
  const std::u32string cleaned = clean(input);

  // Step 3: blank lines end paragraphs.
  std::vector<std::u32string> paragraphs(1);
  size_t start = 0;
  while (start <= cleaned.size()) {
    size_t end = cleaned.find(U'\n', start);
    if (end == std::u32string::npos) end = cleaned.size();
    std::u32string_view line(cleaned.data() + start, end - start);
    if (is_blank_line(line)) {
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
    } else {
      if (!paragraphs.back().empty()) paragraphs.back() += U'\n';
      paragraphs.back() += line;
    }
    start = end + 1;
  }

  // Step 5: empty paragraphs dropped, the rest joined by one blank line.
  std::string out;
  for (const std::u32string& p : paragraphs) {
    std::string rewritten = rewrite_paragraph(p);
    if (rewritten.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += rewritten;
  }
  return out;
}

}  // namespace app_lib::db::excerpt_text
