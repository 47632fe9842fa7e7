/*
 * Turns one notebook's cards into a nested Markdown list. notebook_markdown loads the cards,
 * child_map groups them by parent id and sorts each group, and render_card walks down from each
 * root, appending to one shared string. The map holds pointers into the loaded vector, which must
 * outlive it unmodified.
 */
#include "markdown.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <utility>

namespace app_lib::backup {
namespace {

using repo::cards::Card;

// Orders doubles by the IEEE total order (negative zero before positive zero).
int64_t total_order_key(double v) {
  const auto bits = std::bit_cast<int64_t>(v);
  // Among negative doubles the raw bits grow as the value falls, so flipping all but the sign bit
  // reverses them: -0.0 becomes -1, just below the 0 of 0.0. NaN gets a fixed place too, which
  // keeps the sort's comparison valid.
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

// Every line break (LF, CRLF or CR) becomes one blank.
std::string one_line(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out += ' ';
    } else if (s[i] == '\n') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

void append_item(const Card& card, size_t depth, std::string& out) {
  const std::string indent(depth * 2, ' ');
  const std::optional<std::string>* label = nullptr;
  // The first field present, even an empty string, becomes the label; the sub-items below take the
  // rest, so a note that is the only text is not repeated.
  for (const auto* v : {&card.display_title, &card.excerpt_text, &card.note_md}) {
    if (v->has_value()) {
      label = v;
      break;
    }
  }
  out += '\n';
  out += indent;
  out += "- ";
  out += label != nullptr ? one_line(**label) : std::string("(image excerpt)");
  if (card.display_title && card.excerpt_text) {
    out += '\n';
    out += indent;
    out += "  - _Source:_ ";
    out += one_line(*card.excerpt_text);
  }
  if ((card.display_title || card.excerpt_text) && card.note_md) {
    out += '\n';
    out += indent;
    out += "  - *";
    out += one_line(*card.note_md);
    out += '*';
  }
}

}  // namespace

ChildMap child_map(const std::vector<Card>& cards) {
  ChildMap children;
  for (const Card& card : cards) children[card.parent_card_id.value_or("")].push_back(&card);
  for (auto& [parent, list] : children) {
    // Stable, so siblings with equal sort_order keep the order they were loaded in.
    std::stable_sort(list.begin(), list.end(), [](const Card* a, const Card* b) {
      return total_order_key(a->sort_order) < total_order_key(b->sort_order);
    });
  }
  return children;
}

void render_card(const ChildMap& children, const Card& card, size_t depth, std::string& out) {
  // An explicit stack, so that a very deep chain cannot overflow the call stack.
  std::vector<std::pair<const Card*, size_t>> stack{{&card, depth}};
  while (!stack.empty()) {
    const auto [current, level] = stack.back();
    stack.pop_back();
    append_item(*current, level, out);
    const auto it = children.find(current->id);
    if (it == children.end()) continue;
    // Pushed in reverse because the last one in is popped first: siblings A, B go on as B, A, and
    // A's whole subtree is written before B.
    for (auto child = it->second.rbegin(); child != it->second.rend(); ++child) {
      stack.emplace_back(*child, level + 1);
    }
  }
}

Result<std::string> notebook_markdown(const db::Connection& conn, std::string_view notebook_id,
                                      std::string_view title) {
  APP_ASSIGN(const std::vector<Card> cards, repo::cards::list_by_notebook(conn, notebook_id));
  std::string out = "# " + std::string(title) + "\n";
  const ChildMap children = child_map(cards);
  const auto roots = children.find("");
  if (roots == children.end()) return out;
  for (const Card* root : roots->second) render_card(children, *root, 0, out);
  return out;
}

}  // namespace app_lib::backup
