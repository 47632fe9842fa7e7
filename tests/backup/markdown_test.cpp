/*
 * Checks how cards are rendered as a nested Markdown list, with child_map grouping them by parent
 * and render_card writing each tree. The cards use their id as title, so the output shows directly
 * where each one went. One test covers the order of siblings, the other a very deep tree.
 */
#include "backup/markdown.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

namespace app_lib::backup {
namespace {

using repo::cards::Card;

Card card(const std::string& id, std::optional<std::string> parent, double sort_order) {
  Card c;
  c.id = id;
  c.parent_card_id = std::move(parent);
  c.sort_order = sort_order;
  c.display_title = id;
  return c;
}

std::string render_roots(const std::vector<Card>& cards) {
  const ChildMap children = child_map(cards);
  std::string out;
  // Root cards are kept under the empty key. at throws when there are none, so the list needs at
  // least one root.
  for (const Card* root : children.at("")) render_card(children, *root, 0, out);
  return out;
}

TEST(NotebookMarkdown, SiblingsFollowTheTotalOrderOfSortValuesThenListOrder) {
  // 0.0 and -0.0 compare equal, so an ordinary comparison would leave plus-zero first as listed;
  // the total order puts -0.0 in front. one-a and one-b have the same value and keep their list
  // order.
  const std::vector<Card> cards = {
      card("plus-zero", std::nullopt, 0.0), card("minus-zero", std::nullopt, -0.0),
      card("two", std::nullopt, 2), card("one-a", std::nullopt, 1), card("one-b", std::nullopt, 1)};
  EXPECT_EQ(render_roots(cards), "\n- minus-zero\n- plus-zero\n- one-a\n- one-b\n- two");
}

TEST(NotebookMarkdown, ADeepChainRendersOnASmallStack) {
  // Thousands of levels on a 64 KiB thread stack: a recursive walk would overflow it.
  constexpr int kDepth = 3'000;
  std::vector<Card> cards;
  cards.push_back(card("c0", std::nullopt, 0));
  // Each card names the one before it as its parent, so c2999 is the deepest.
  for (int i = 1; i < kDepth; ++i) {
    cards.push_back(card("c" + std::to_string(i), "c" + std::to_string(i - 1), 0));
  }
  struct Job {
    const std::vector<Card>* cards;
    std::string out;
  } job{&cards, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* j = static_cast<Job*>(arg);
                  const ChildMap children = child_map(*j->cards);
                  render_card(children, *children.at("").front(), 0, j->out);
                  return nullptr;
                },
                &job),
            0);
  // The thread writes job.out, which may be read only after the join.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // Each level is indented by two blanks, so c2999 has 5998 in front of its dash.
  const std::string last =
      "\n" + std::string(2 * (kDepth - 1), ' ') + "- c" + std::to_string(kDepth - 1);
  // Without this check a shorter output would make the subtraction below wrap round.
  ASSERT_GE(job.out.size(), last.size());
  EXPECT_EQ(job.out.substr(job.out.size() - last.size()), last);
}

}  // namespace
}  // namespace app_lib::backup
