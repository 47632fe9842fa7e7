/*
 * Keeps tags as rows shared by name and links them to cards through `card_tags`, with JSON forms
 * of both records. Attaching is the only operation of several statements: it looks the name up,
 * inserts it if new and adds the link inside one transaction. Detaching and listing are single
 * statements on a const connection.
 */
#include "tags.h"

#include "../ids.h"
#include "../text.h"

namespace app_lib::repo::tags {

Json to_json(const Tag& tag) {
  Json j = Json::object();
  j["id"] = tag.id;
  j["name"] = tag.name;
  return j;
}

Json to_json(const CardTag& card_tag) {
  Json j = Json::object();
  j["cardId"] = card_tag.card_id;
  j["tagId"] = card_tag.tag_id;
  j["name"] = card_tag.name;
  return j;
}

Result<Tag> tag_card(db::Connection& conn, std::string_view card_id, std::string_view name) {
  const std::string normalized = text::tag_name(name);
  if (normalized.empty()) return AppError::invalid_input("tag name cannot be empty");
  // A tag made for a card that then cannot take it is not left behind.
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  // Lookup and insert use the same normalised text, so " Work " and "work" end up on one tag row.
  APP_ASSIGN(auto found, db::query_optional<Tag>(
                             conn, "SELECT id, name FROM tags WHERE name = ?1",
                             [](const db::Row& row) {
                               return Tag{row.text(0), row.text(1)};
                             },
                             normalized));
  Tag tag;
  if (found) {
    tag = std::move(*found);
  } else {
    tag = Tag{new_id(), normalized};
    APP_TRY(db::execute(conn, "INSERT INTO tags (id, name) VALUES (?1, ?2)", tag.id, tag.name));
  }
  // OR IGNORE skips a pair the table already holds. In SQLite it does not cover foreign key
  // violations, which would still return an error here, before the commit.
  APP_TRY(db::execute(conn, "INSERT OR IGNORE INTO card_tags (card_id, tag_id) VALUES (?1, ?2)",
                      card_id, tag.id));
  APP_TRY(tx.commit());
  return tag;
}

Status untag_card(const db::Connection& conn, std::string_view card_id, std::string_view tag_id) {
  return db::execute(conn, "DELETE FROM card_tags WHERE card_id = ?1 AND tag_id = ?2", card_id,
                     tag_id);
}

Result<std::vector<CardTag>> list_notebook_card_tags(const db::Connection& conn,
                                                     std::string_view notebook_id) {
  // The join drops cards with `deleted_at` set, although their links stay stored. A tag on three
  // live cards gives three rows.
  return db::query_all<CardTag>(
      conn,
      "SELECT ct.card_id, t.id, t.name FROM card_tags ct JOIN tags t ON t.id = ct.tag_id JOIN "
      "cards c ON c.id = ct.card_id AND c.deleted_at IS NULL WHERE c.notebook_id = ?1 ORDER BY "
      "t.name",
      [](const db::Row& row) {
        // The indexes follow the SELECT's column order, so change both together.
        return CardTag{row.text(0), row.text(1), row.text(2)};
      },
      notebook_id);
}

}  // namespace app_lib::repo::tags
