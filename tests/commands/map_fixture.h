#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json.h"
#include "support/test_context.h"

namespace app_lib::testing {

// A started core with one notebook, driven through dispatch with JSON in and out, plus direct
// SQL for setting up states the commands cannot reach and for looking at stored rows.
class MapFixture {
 public:
  MapFixture() : notebook_(new_notebook("Map")) {}

  const std::string& nb() const { return notebook_; }
  TestCore& core() { return core_; }

  commands::Reply call(std::string_view command, const Json& args = Json::object()) {
    return core_.call(command, to_json_text(args));
  }
  // The answer of a call that must succeed.
  Json ok(std::string_view command, const Json& args = Json::object()) {
    const commands::Reply reply = call(command, args);
    EXPECT_TRUE(reply.ok()) << command << ": " << reply.body;
    if (!reply.ok()) return nullptr;
    return Json::parse(reply.body);
  }
  // The error text of a call that must fail.
  std::string error(std::string_view command, const Json& args = Json::object()) {
    const commands::Reply reply = call(command, args);
    EXPECT_FALSE(reply.ok()) << command << " succeeded: " << reply.body;
    return reply.error_text();
  }

  std::string new_notebook(const std::string& title) {
    return ok("create_notebook", {{"title", title}})["id"];
  }
  // A document row, enough for the cards' foreign key.
  std::string new_document() {
    const std::string id = "doc-" + std::to_string(++documents_);
    sql("INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES ('" + id +
        "', 'pdf', 'Book', 'hash-" + id + "', 'f.pdf', 1)");
    return id;
  }
  // A note card in the notebook (the default one when empty); answers its id.
  std::string new_card(const std::string& notebook = {}, Json extra = Json::object()) {
    extra["notebookId"] = notebook.empty() ? notebook_ : notebook;
    if (!extra.contains("color")) extra["color"] = "yellow";
    return ok("create_excerpt", extra)["id"];
  }
  // The live card as list_cards answers it; null when it is not listed.
  Json listed(const std::string& id, const std::string& notebook = {}) {
    for (const Json& card :
         ok("list_cards", {{"notebookId", notebook.empty() ? notebook_ : notebook}})) {
      if (card["id"] == id) return card;
    }
    return nullptr;
  }
  Json parent_of(const std::string& id) { return listed(id)["parentCardId"]; }

  void sql(const std::string& statements) { core_.sql(statements); }
  std::string scalar(const std::string& query) { return core_.scalar(query); }
  int64_t count(const std::string& query) { return std::stoll(scalar(query)); }
  int64_t notebook_modified_at(const std::string& notebook = {}) {
    return std::stoll(scalar("SELECT modified_at FROM notebooks WHERE id = '" +
                             (notebook.empty() ? notebook_ : notebook) + "'"));
  }

 private:
  TestCore core_;
  std::string notebook_;
  int documents_ = 0;
};

}  // namespace app_lib::testing
