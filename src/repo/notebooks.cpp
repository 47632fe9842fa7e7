#include "notebooks.h"

#include <string_view>
#include <unordered_map>

#include "../data_files.h"
#include "../ids.h"
#include "../text.h"
#include "documents.h"

namespace app_lib::repo::notebooks {
namespace {

// The shape both resolve steps read: id, title, created_at, modified_at, card count,
// auto_document_id.
Notebook row_to_resolved(const db::Row& row) {
  Notebook nb;
  nb.id = row.text(0);
  nb.title = row.text(1);
  nb.created_at = row.int64(2);
  nb.modified_at = row.int64(3);
  nb.card_count = row.int64(4);
  nb.auto_document_id = row.opt_text(5);
  return nb;
}

// The listed notebooks by id, keyed by views of their own ids: valid while the list is neither
// resized nor dropped.
using ListedById = std::unordered_map<std::string_view, Notebook*>;

// Adds each listed notebook's due cards. Both lists come ordered by card id from covering
// indexes and are merged here: joining them in SQL costs an index probe per card, and probes on
// text ids are most of the time of a large library's list. Cards come in runs of one notebook
// (made together), so the notebook of the last match is tried before the map.
Status add_due_counts(const db::Connection& conn, int64_t now, const ListedById& listed) {
  APP_ASSIGN(db::Statement due, db::Statement::prepare(conn, kDueSql));
  due.bind_all(now);
  APP_ASSIGN(db::Statement cards, db::Statement::prepare(conn, kLiveCardsSql));
  // Each id is read once per step; a view is valid until its statement steps again.
  std::string_view due_id;
  std::string_view card_id;
  APP_ASSIGN(bool have_due, due.step());
  if (have_due) due_id = due.row().text_view(0);
  APP_ASSIGN(bool have_card, cards.step());
  if (have_card) card_id = cards.row().text_view(0);
  Notebook* last = nullptr;
  while (have_due && have_card) {
    const int order = due_id.compare(card_id);
    if (order == 0) {
      const std::string_view notebook = cards.row().text_view(1);
      if (last == nullptr || last->id != notebook) {
        const auto it = listed.find(notebook);
        last = it == listed.end() ? nullptr : it->second;
      }
      if (last != nullptr) ++last->due_count;
    }
    if (order <= 0) {
      APP_ASSIGN(have_due, due.step());
      if (have_due) due_id = due.row().text_view(0);
    }
    if (order >= 0) {
      APP_ASSIGN(have_card, cards.step());
      if (have_card) card_id = cards.row().text_view(0);
    }
  }
  return {};
}

// Adds up to kMaxCovers cover paths to each listed notebook, in the statement's order. Metadata
// that is not JSON, or a "cover" that is not a string, yields no cover instead of failing the
// whole list.
Status add_covers(const db::Connection& conn, const std::filesystem::path& data_dir,
                  const ListedById& listed) {
  APP_ASSIGN(db::Statement covers, db::Statement::prepare(conn, kCoversSql));
  // A plain name joins the folder as "<folder>/<name>": the prefix is made once.
  const std::string folder = text::to_valid_utf8((data_dir / kCoversDir).string()) + "/";
  while (true) {
    APP_ASSIGN(const bool have, covers.step());
    if (!have) break;
    const db::Row row = covers.row();
    const auto it = listed.find(row.text_view(0));
    if (it == listed.end()) continue;
    std::vector<std::string>& paths = it->second->cover_paths;
    const std::string_view name = row.text_view(1);
    if (paths.size() >= kMaxCovers || !documents::is_plain_file_name(name)) continue;
    paths.push_back(folder + text::to_valid_utf8(name));
  }
  return {};
}

}  // namespace

void write_json(JsonWriter& w, const Notebook& nb) {
  w.begin_object();
  w.key("id").value(nb.id);
  w.key("title").value(nb.title);
  w.key("createdAt").value(nb.created_at);
  w.key("modifiedAt").value(nb.modified_at);
  w.key("cardCount").value(nb.card_count);
  w.key("dueCount").value(nb.due_count);
  w.key("documentCount").value(nb.document_count);
  w.key("coverPaths").begin_array();
  for (const std::string& path : nb.cover_paths) w.value(path);
  w.end_array();
  w.key("autoDocumentId").value(nb.auto_document_id);
  w.end_object();
}

Json to_json(const Notebook& nb) {
  JsonWriter w;
  write_json(w, nb);
  return Json::parse(w.take());
}

Status touch(const db::Connection& conn, std::string_view id, int64_t now) {
  return db::execute(conn, "UPDATE notebooks SET modified_at = ?2 WHERE id = ?1", id, now);
}

Result<std::vector<Notebook>> list(const db::Connection& conn,
                                   const std::filesystem::path& data_dir, int64_t now) {
  APP_ASSIGN(std::vector<Notebook> notebooks,
             db::query_all<Notebook>(
                 conn,
                 // Live cards per notebook from idx_cards_notebook_live_id; due counts come below.
                 kListSql, [](const db::Row& row) {
                   Notebook nb;
                   nb.id = row.text(0);
                   nb.title = row.text(1);
                   nb.created_at = row.int64(2);
                   nb.modified_at = row.int64(3);
                   nb.card_count = row.int64(4);
                   nb.document_count = row.int64(5);
                   nb.auto_document_id = row.opt_text(6);
                   return nb;
                 }));

  ListedById listed;
  listed.reserve(notebooks.size());
  for (Notebook& nb : notebooks) listed.emplace(nb.id, &nb);
  APP_TRY(add_due_counts(conn, now, listed));
  APP_TRY(add_covers(conn, data_dir, listed));
  return notebooks;
}

Result<Notebook> create(const db::Connection& conn, std::string_view title, int64_t now) {
  Notebook nb;
  nb.id = new_id();
  nb.title = text::trim(title);
  nb.created_at = now;
  nb.modified_at = now;
  APP_TRY(db::execute(
      conn, "INSERT INTO notebooks (id, title, created_at, modified_at) VALUES (?1, ?2, ?3, ?3)",
      nb.id, nb.title, now));
  return nb;
}

Status rename(const db::Connection& conn, std::string_view id, std::string_view title,
              int64_t now) {
  APP_TRY(db::execute(conn, "UPDATE notebooks SET title = ?2, modified_at = ?3 WHERE id = ?1", id,
                      text::trim(title), now));
  if (conn.changes() == 0) return AppError::not_found("notebook", id);
  return {};
}

Status remove(db::Connection& conn, std::string_view id) {
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  constexpr std::string_view kSteps[] = {
      "DELETE FROM review_logs WHERE card_id IN (SELECT id FROM cards WHERE notebook_id = ?1)",
      "DELETE FROM review_states WHERE card_id IN (SELECT id FROM cards WHERE notebook_id = ?1)",
      "DELETE FROM card_tags WHERE card_id IN (SELECT id FROM cards WHERE notebook_id = ?1)",
      "DELETE FROM card_links WHERE from_card_id IN (SELECT id FROM cards WHERE notebook_id = "
      "?1) OR to_card_id IN (SELECT id FROM cards WHERE notebook_id = ?1)",
      // A card of another notebook whose parent lies here would block the delete for good:
      // it becomes a root of its own notebook.
      "UPDATE cards SET parent_card_id = NULL WHERE notebook_id <> ?1 AND parent_card_id IN "
      "(SELECT id FROM cards WHERE notebook_id = ?1)",
      "DELETE FROM cards WHERE notebook_id = ?1",
      "DELETE FROM notebook_documents WHERE notebook_id = ?1",
      "DELETE FROM notebooks WHERE id = ?1",
  };
  for (std::string_view sql : kSteps) APP_TRY(db::execute(conn, sql, id));
  if (conn.changes() == 0) return AppError::not_found("notebook", id);
  return tx.commit();
}

Result<std::optional<Notebook>> resolve_for_document(const db::Connection& conn,
                                                     std::string_view document_id) {
  return db::query_optional<Notebook>(
      conn,
      "SELECT n.id, n.title, n.created_at, n.modified_at, (SELECT count(*) FROM cards c WHERE "
      "c.notebook_id = n.id AND c.deleted_at IS NULL), n.auto_document_id FROM documents d JOIN "
      "notebooks n ON n.id = d.last_notebook_id JOIN notebook_documents nd ON nd.notebook_id = "
      "n.id AND nd.document_id = d.id WHERE d.id = ?1",
      row_to_resolved, document_id);
}

Result<Notebook> get_or_create_for_document(db::Connection& conn, std::string_view document_id,
                                            std::string_view title, int64_t now) {
  APP_ASSIGN(auto existing,
             db::query_optional<Notebook>(
                 conn,
                 "SELECT id, title, created_at, modified_at, (SELECT count(*) FROM cards c WHERE "
                 "c.notebook_id = notebooks.id AND c.deleted_at IS NULL), auto_document_id FROM "
                 "notebooks WHERE auto_document_id = ?1",
                 row_to_resolved, document_id));
  if (existing) {
    // The notebook must hold its document, or opening it there fails for good.
    APP_TRY(db::execute(
        conn, "INSERT OR IGNORE INTO notebook_documents (notebook_id, document_id) VALUES (?1, ?2)",
        existing->id, document_id));
    return std::move(*existing);
  }

  Notebook nb;
  nb.id = new_id();
  nb.title = std::string(title);
  nb.created_at = now;
  nb.modified_at = now;
  nb.auto_document_id = std::string(document_id);
  // Both rows or neither: a notebook without its document on the shelf would never open.
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  APP_TRY(db::execute(conn,
                      "INSERT INTO notebooks (id, title, created_at, modified_at, "
                      "auto_document_id) VALUES (?1, ?2, ?3, ?3, ?4)",
                      nb.id, nb.title, now, document_id));
  APP_TRY(db::execute(
      conn, "INSERT OR IGNORE INTO notebook_documents (notebook_id, document_id) VALUES (?1, ?2)",
      nb.id, document_id));
  APP_TRY(tx.commit());
  return nb;
}

Status attach_document(const db::Connection& conn, std::string_view notebook_id,
                       std::string_view document_id, int64_t now) {
  APP_TRY(db::execute(
      conn, "INSERT OR IGNORE INTO notebook_documents (notebook_id, document_id) VALUES (?1, ?2)",
      notebook_id, document_id));
  return touch(conn, notebook_id, now);
}

Status detach_document(const db::Connection& conn, std::string_view notebook_id,
                       std::string_view document_id, int64_t now) {
  APP_ASSIGN(auto owner, db::query_optional<std::optional<std::string>>(
                             conn, "SELECT auto_document_id FROM notebooks WHERE id = ?1",
                             [](const db::Row& row) { return row.opt_text(0); }, notebook_id));
  if (owner && *owner && **owner == document_id) {
    return AppError::invalid_input("this notebook belongs to the document and cannot release it");
  }
  APP_TRY(db::execute(conn,
                      "DELETE FROM notebook_documents WHERE notebook_id = ?1 AND document_id = ?2",
                      notebook_id, document_id));
  if (conn.changes() == 0) {
    return AppError::not_found("document " + std::string(document_id) + " in notebook " +
                               std::string(notebook_id));
  }
  return touch(conn, notebook_id, now);
}

}  // namespace app_lib::repo::notebooks
