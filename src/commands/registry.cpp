/*
 * Holds the table that ties each command name to its argument list, its run mode and its handler,
 * and offers it as a span, by name lookup and as JSON. Handlers fetch arguments by key text, which
 * the compiler does not compare with the lists here, so a key or type changed in a list must be
 * changed in the handler too. A new command needs a row in kCommands and, when it takes arguments,
 * a list above it.
 */
#include "registry.h"

#include <unordered_map>

#include "assistant.h"
#include "backup.h"
#include "canvas_views.h"
#include "cards.h"
#include "documents.h"
#include "embed.h"
#include "llm.h"
#include "notebooks.h"
#include "reading.h"
#include "review.h"
#include "search.h"
#include "system.h"
#include "tags.h"
#include "translate.h"

namespace app_lib::commands {
namespace {

using T = ArgType;

// Despite its constant-like name this is a function, evaluated at compile time. The third member
// of ArgSpec is the optional flag, so false here means the argument must be given.
constexpr ArgSpec kRequired(std::string_view key, ArgType type) {
  return {key, type, false};
}
// The handler has to read such an argument in a way that allows for its absence, as llm_models
// does with opt_str("preset").value_or("").
constexpr ArgSpec kOptional(std::string_view key, ArgType type) {
  return {key, type, true};
}
constexpr ArgSpec kRecordList(std::string_view key, std::string_view record) {
  return {key, T::kRecords, false, record};
}

// Argument lists, each in the order the dispatcher reads it.
constexpr ArgSpec kId[] = {kRequired("id", T::kString)};
// Shared by six commands that list something of a notebook, from its documents and cards to its
// chat threads. A change here changes the arguments of all of them, so a command that needs one
// more argument should get a list of its own.
constexpr ArgSpec kNotebookId[] = {kRequired("notebookId", T::kString)};
// Also shared: resolve_document_notebook, the chapter list and the indexing commands that take a
// single document use it.
constexpr ArgSpec kDocumentId[] = {kRequired("documentId", T::kString)};
constexpr ArgSpec kCardId[] = {kRequired("cardId", T::kString)};
constexpr ArgSpec kThreadId[] = {kRequired("threadId", T::kString)};
// The plural key holds a list of strings and serves source_index_states and embedding_coverage.
// embed_documents takes the same key but has its own list, because it needs a request id as well.
constexpr ArgSpec kDocumentIds[] = {kRequired("documentIds", T::kStrings)};
// Used for attaching, detaching and listing a document's cards in one notebook. Both values are
// plain strings, so only the key tells them apart.
constexpr ArgSpec kNotebookAndDocument[] = {kRequired("notebookId", T::kString),
                                            kRequired("documentId", T::kString)};
constexpr ArgSpec kPng[] = {kRequired("png", T::kBytes)};
// One list for both search commands. Only the query must be given; `limit` is a signed integer
// here, while retrieve_passages declares its `limit` unsigned.
constexpr ArgSpec kSearch[] = {kRequired("query", T::kString), kOptional("limit", T::kInteger)};

constexpr ArgSpec kImportDocuments[] = {kRequired("paths", T::kStrings)};
// Only `id` is demanded, so a call may carry one of the other values without the rest, for example
// an id and a pageCount alone.
constexpr ArgSpec kUpdateDocumentMeta[] = {
    kRequired("id", T::kString), kOptional("title", T::kString), kOptional("authors", T::kString),
    kOptional("pageCount", T::kInteger)};
constexpr ArgSpec kMarkDocumentOpened[] = {kRequired("id", T::kString),
                                           kRequired("notebookId", T::kString)};
// The image arrives as bytes, not as a string, as it does for save_excerpt_image. Both commands
// run in async mode.
constexpr ArgSpec kSaveDocumentCover[] = {kRequired("id", T::kString), kRequired("png", T::kBytes)};
constexpr ArgSpec kCreateNotebook[] = {kRequired("title", T::kString)};
constexpr ArgSpec kRenameNotebook[] = {kRequired("id", T::kString), kRequired("title", T::kString)};
constexpr ArgSpec kExportBackup[] = {kRequired("dest", T::kString)};
constexpr ArgSpec kImportBackup[] = {kRequired("src", T::kString)};
constexpr ArgSpec kExportNotebookMarkdown[] = {kRequired("notebookId", T::kString),
                                               kRequired("dest", T::kString)};

// A single ArgSpec, not a list, so that three commands can put the same `members` argument into
// their lists. The last two members name the record type and the function that checks it; the
// helpers above cannot set a check, which is why it is written out in full.
constexpr ArgSpec kPlacementMembers = {"members", T::kRecords, false, "CardPlacementInput",
                                       check_card_placement_input};
// Shared by creating and updating a canvas view, so both accept the same record shape.
constexpr ArgSpec kCanvasViewInput = {"input", T::kRecord, false, "CanvasViewInput",
                                      check_canvas_view_input};
// Only the notebook and the color are demanded. Document, anchor, text and image are each
// optional, and this list does not require that at least one of them is present.
constexpr ArgSpec kCreateExcerpt[] = {
    kRequired("notebookId", T::kString),   kOptional("documentId", T::kString),
    kOptional("anchor", T::kString),       kOptional("excerptText", T::kString),
    kOptional("excerptImage", T::kString), kOptional("noteMd", T::kString),
    kOptional("displayTitle", T::kString), kRequired("color", T::kString)};
// Everything but the id is optional, including the `inInbox` flag, so one command serves edits of
// a single value as well as several at once.
constexpr ArgSpec kUpdateCard[] = {
    kRequired("id", T::kString),          kOptional("displayTitle", T::kString),
    kOptional("noteMd", T::kString),      kOptional("color", T::kString),
    kOptional("excerptText", T::kString), kOptional("inInbox", T::kBool)};
constexpr ArgSpec kRestoreCard[] = {kRequired("id", T::kString),
                                    kRequired("childIds", T::kStrings)};
// `sortOrder` must come with every call, while the parent may be absent. `x` and `y` are optional
// separately, so the list alone does not ensure that they come as a pair; the same holds for
// kSetCardPosition, and for `w` and `h` in kSetFrameSize.
constexpr ArgSpec kReparentCard[] = {
    kRequired("id", T::kString), kOptional("parentCardId", T::kString),
    kRequired("sortOrder", T::kNumber), kOptional("x", T::kNumber), kOptional("y", T::kNumber)};
// Unlike `inInbox` in kUpdateCard, the flag must be given: the command has no other value to act
// on.
constexpr ArgSpec kSetCardCollapsed[] = {kRequired("id", T::kString),
                                         kRequired("collapsed", T::kBool)};
constexpr ArgSpec kCreateCardGroup[] = {kRequired("notebookId", T::kString),
                                        kRequired("title", T::kString), kRequired("x", T::kNumber),
                                        kRequired("y", T::kNumber), kPlacementMembers};
constexpr ArgSpec kSetCardGroup[] = {kRequired("id", T::kString), kRequired("isGroup", T::kBool)};
constexpr ArgSpec kSetCardGroupActive[] = {kRequired("id", T::kString),
                                           kRequired("active", T::kBool), kPlacementMembers};
constexpr ArgSpec kSetCardPlacements[] = {kRequired("notebookId", T::kString), kPlacementMembers};
constexpr ArgSpec kSetCardPosition[] = {kRequired("id", T::kString), kOptional("x", T::kNumber),
                                        kOptional("y", T::kNumber)};
constexpr ArgSpec kSetFrameSize[] = {kRequired("id", T::kString), kOptional("w", T::kNumber),
                                     kOptional("h", T::kNumber)};
constexpr ArgSpec kTidyNotebookMap[] = {kRequired("notebookId", T::kString),
                                        kOptional("rootCardId", T::kString)};
constexpr ArgSpec kAddCardLink[] = {kRequired("fromCardId", T::kString),
                                    kRequired("toCardId", T::kString),
                                    kOptional("label", T::kString)};
// A link is named by its two ends, under the same keys as in kAddCardLink; the label plays no part
// in removing it.
constexpr ArgSpec kRemoveCardLink[] = {kRequired("fromCardId", T::kString),
                                       kRequired("toCardId", T::kString)};
constexpr ArgSpec kTagCard[] = {kRequired("cardId", T::kString), kRequired("name", T::kString)};
// Tagging goes by the tag's name but untagging by its id, so a caller must know the id, not just
// the text, to take a tag off.
constexpr ArgSpec kUntagCard[] = {kRequired("cardId", T::kString), kRequired("tagId", T::kString)};
constexpr ArgSpec kCreateCanvasView[] = {kRequired("notebookId", T::kString), kCanvasViewInput};
constexpr ArgSpec kUpdateCanvasView[] = {kRequired("id", T::kString),
                                         kRequired("notebookId", T::kString), kCanvasViewInput};
constexpr ArgSpec kDeleteCanvasView[] = {kRequired("id", T::kString),
                                         kRequired("notebookId", T::kString)};

// The keys and types match what record_reading_session reads: four integers through integer(), and
// `pagesRead` through number(), which is why it alone is declared kNumber.
constexpr ArgSpec kRecordReadingSession[] = {
    kRequired("documentId", T::kString),  kRequired("startedAt", T::kInteger),
    kRequired("endedAt", T::kInteger),    kRequired("activeMs", T::kInteger),
    kRequired("listenedMs", T::kInteger), kRequired("pagesRead", T::kNumber)};
// The offset travels with each request, here and in kReadingDayDetail, as an integer argument of
// its own beside the day numbers.
constexpr ArgSpec kReadingActivity[] = {kRequired("dayOffsetMs", T::kInteger),
                                        kRequired("fromDay", T::kInteger),
                                        kRequired("toDay", T::kInteger)};
constexpr ArgSpec kReadingDayDetail[] = {kRequired("dayOffsetMs", T::kInteger),
                                         kRequired("day", T::kInteger)};
constexpr ArgSpec kUpdateReadingPosition[] = {kRequired("id", T::kString),
                                              kRequired("anchor", T::kString),
                                              kRequired("notebookId", T::kString)};
// `rate` is the only argument in these lists declared kFloat, to go with the handler's float32
// read.
constexpr ArgSpec kSynthesizeSystemSpeech[] = {
    kRequired("text", T::kString), kRequired("voice", T::kString), kRequired("rate", T::kFloat)};
constexpr ArgSpec kSynthesizeSpeech[] = {kRequired("text", T::kString),
                                         kRequired("language", T::kString)};

// Records that carry a check are written as braces in ArgSpec's order: key, type, optional flag,
// record name, check function.
constexpr ArgSpec kApplyReview[] = {
    kRequired("cardId", T::kString),
    {"outcome", T::kRecord, false, "ReviewOutcome", check_review_outcome}};
constexpr ArgSpec kRevertReview[] = {
    kRequired("cardId", T::kString),
    {"previous", T::kRecord, false, "ReviewSnapshot", check_review_snapshot},
    kRequired("logId", T::kString)};
constexpr ArgSpec kSetReviewSuspended[] = {kRequired("cardId", T::kString),
                                           kRequired("suspended", T::kBool)};
// Both filters may be left out, so a call without arguments is accepted.
constexpr ArgSpec kListDueCards[] = {kOptional("notebookId", T::kString),
                                     kOptional("tagId", T::kString)};
constexpr ArgSpec kIndexDocumentContent[] = {
    kRequired("documentId", T::kString),
    {"pages", T::kRecords, false, "PageText", check_page_text}};
// `unitCount` stands beside the chapters as an argument of its own, not as a member of each
// ChapterInput.
constexpr ArgSpec kSetDocumentChapters[] = {
    kRequired("documentId", T::kString),
    {"chapters", T::kRecords, false, "ChapterInput", check_chapter_input},
    kRequired("unitCount", T::kInteger)};
constexpr ArgSpec kSaveLlmSettings[] = {
    {"patch", T::kRecord, false, "LlmSettingsPatch", check_llm_settings_patch}};
constexpr ArgSpec kLlmModels[] = {kOptional("preset", T::kString)};
constexpr ArgSpec kLlmCancel[] = {kRequired("requestId", T::kString)};
// The true in the third place makes `chapter` the one optional record in these lists; a thread can
// be created without it.
constexpr ArgSpec kCreateChatThread[] = {
    kRequired("notebookId", T::kString),
    kRequired("documentId", T::kString),
    {"chapter", T::kRecord, true, "ChapterBinding", check_chapter_binding}};
// This command and the two below take one record holding everything they need, so the field checks
// lie in the record's check function and not in this list.
constexpr ArgSpec kLlmAsk[] = {
    {"question", T::kRecord, false, "GroundedQuestion", check_grounded_question}};
constexpr ArgSpec kSummarizeChapter[] = {
    {"request", T::kRecord, false, "ChapterSummaryRequest", check_chapter_summary_request}};
constexpr ArgSpec kLlmExplain[] = {
    {"question", T::kRecord, false, "SelectionQuestion", check_selection_question}};
// `requestId` is the name embed_loop registers the run under. Passing the same text to llm_cancel
// sets the flag that the run looks at before each batch.
constexpr ArgSpec kEmbedDocuments[] = {kRequired("requestId", T::kString),
                                       kRequired("documentIds", T::kStrings)};
constexpr ArgSpec kRetrievePassages[] = {
    kRequired("question", T::kString), kRequired("documentIds", T::kStrings),
    kOptional("limit", T::kUnsigned), kOptional("keywordOnly", T::kBool)};
constexpr ArgSpec kTranslateText[] = {kRequired("text", T::kString),
                                      kRequired("targetLanguage", T::kString)};

// An empty span for commands without arguments. Loops over it run zero times, so such a command
// shows "args": [] in the JSON table.
constexpr std::span<const ArgSpec> kNone;

// Short names keep a table row on one line. The mode belongs to the row, not to the handler, so a
// handler that starts to do slow work needs its row changed as well.
constexpr Mode S = Mode::kSync;
constexpr Mode A = Mode::kAsync;
// Used for the two system speech commands, whose work blocks in the operating system.
constexpr Mode B = Mode::kBlocking;

// Handlers are filled in as each command's feature is built.
const CommandSpec kCommands[] = {
    {"get_data_paths", kNone, S, get_data_paths},
    {"health_check", kNone, S, health_check},

    {"import_documents", kImportDocuments, A, import_documents},
    {"list_documents", kNone, S, list_documents},
    {"get_document", kId, S, get_document},
    {"update_document_meta", kUpdateDocumentMeta, S, update_document_meta},
    {"mark_document_opened", kMarkDocumentOpened, S, mark_document_opened},
    {"save_document_cover", kSaveDocumentCover, A, save_document_cover},
    {"remove_document", kId, S, remove_document},
    {"list_notebook_documents", kNotebookId, S, list_notebook_documents},
    {"list_notebooks", kNone, S, list_notebooks},
    {"create_notebook", kCreateNotebook, S, create_notebook},
    {"rename_notebook", kRenameNotebook, S, rename_notebook},
    {"delete_notebook", kId, S, delete_notebook},
    {"attach_document_to_notebook", kNotebookAndDocument, S, attach_document_to_notebook},
    {"detach_document_from_notebook", kNotebookAndDocument, S, detach_document_from_notebook},
    {"resolve_document_notebook", kDocumentId, S, resolve_document_notebook},
    {"export_backup", kExportBackup, A, export_backup},
    {"import_backup", kImportBackup, A, import_backup},
    {"export_notebook_markdown", kExportNotebookMarkdown, S, export_notebook_markdown},

    {"list_cards", kNotebookId, S, list_cards},
    {"list_document_cards", kNotebookAndDocument, S, list_document_cards},
    {"create_excerpt", kCreateExcerpt, S, create_excerpt},
    {"update_card", kUpdateCard, S, update_card},
    {"delete_card", kId, S, delete_card},
    {"restore_card", kRestoreCard, S, restore_card},
    {"reparent_card", kReparentCard, S, reparent_card},
    {"set_card_collapsed", kSetCardCollapsed, S, set_card_collapsed},
    {"save_excerpt_image", kPng, A, save_excerpt_image},
    {"create_card_group", kCreateCardGroup, S, create_card_group},
    {"set_card_group", kSetCardGroup, S, set_card_group},
    {"set_card_group_active", kSetCardGroupActive, S, set_card_group_active},
    {"set_card_placements", kSetCardPlacements, S, set_card_placements},
    {"set_card_position", kSetCardPosition, S, set_card_position},
    {"set_frame_size", kSetFrameSize, S, set_frame_size},
    {"tidy_notebook_map", kTidyNotebookMap, S, tidy_notebook_map},
    {"list_card_links", kNotebookId, S, list_card_links},
    {"add_card_link", kAddCardLink, S, add_card_link},
    {"remove_card_link", kRemoveCardLink, S, remove_card_link},
    {"list_notebook_tags", kNotebookId, S, list_notebook_tags},
    {"tag_card", kTagCard, S, tag_card},
    {"untag_card", kUntagCard, S, untag_card},
    {"list_canvas_views", kNotebookId, S, list_canvas_views},
    {"create_canvas_view", kCreateCanvasView, S, create_canvas_view},
    {"update_canvas_view", kUpdateCanvasView, S, update_canvas_view},
    {"delete_canvas_view", kDeleteCanvasView, S, delete_canvas_view},

    {"record_reading_session", kRecordReadingSession, S, record_reading_session},
    {"reading_activity", kReadingActivity, S, reading_activity},
    {"reading_day_detail", kReadingDayDetail, S, reading_day_detail},
    {"update_reading_position", kUpdateReadingPosition, S, update_reading_position},
    {"reset_reading_progress", kId, S, reset_reading_progress},
    {"list_system_voices", kNone, B, list_system_voices},
    {"synthesize_system_speech", kSynthesizeSystemSpeech, B, synthesize_system_speech},
    {"synthesize_speech", kSynthesizeSpeech, A, synthesize_speech},

    {"apply_review", kApplyReview, S, apply_review},
    {"revert_review", kRevertReview, S, revert_review},
    {"get_review_state", kCardId, S, get_review_state},
    {"set_review_suspended", kSetReviewSuspended, S, set_review_suspended},
    {"list_due_cards", kListDueCards, S, list_due_cards},
    {"list_tag_decks", kNone, S, list_tag_decks},
    {"review_stats", kNone, S, review_stats},
    {"search_cards", kSearch, S, search_cards},
    {"search_document_content", kSearch, S, search_document_content},
    {"is_document_indexed", kDocumentId, S, is_document_indexed},
    {"document_page_texts", kDocumentId, S, document_page_texts},
    {"index_document_content", kIndexDocumentContent, A, index_document_content},
    {"set_document_chapters", kSetDocumentChapters, S, set_document_chapters},
    {"list_document_chapters", kDocumentId, S, list_document_chapters},
    {"source_index_states", kDocumentIds, S, source_index_states},
    {"embedding_coverage", kDocumentIds, S, embedding_coverage},
    {"clear_source_index", kDocumentId, S, clear_source_index},
    {"llm_settings", kNone, S, llm_settings},
    {"save_llm_settings", kSaveLlmSettings, S, save_llm_settings},
    {"llm_models", kLlmModels, A, llm_models},
    {"llm_cancel", kLlmCancel, S, llm_cancel},
    {"list_chat_threads", kNotebookId, S, list_chat_threads},
    {"create_chat_thread", kCreateChatThread, S, create_chat_thread},
    {"delete_chat_thread", kThreadId, S, delete_chat_thread},
    {"list_chat_messages", kThreadId, S, list_chat_messages},
    {"llm_ask", kLlmAsk, A, llm_ask},
    {"summarize_chapter", kSummarizeChapter, A, summarize_chapter},
    {"llm_explain", kLlmExplain, A, llm_explain},
    {"embed_documents", kEmbedDocuments, A, embed_documents},
    {"retrieve_passages", kRetrievePassages, A, retrieve_passages},
    {"translate_text", kTranslateText, A, translate_text},
};

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enum values can point here
// when a mode is added. The last return serves only a value outside the enum.
std::string_view mode_name(Mode mode) {
  switch (mode) {
    case Mode::kSync:
      return "sync";
    case Mode::kAsync:
      return "async";
    case Mode::kBlocking:
      return "async/blocking";
  }
  return "unknown";
}

// The span refers to the static array itself, so it stays valid for the whole run and nothing is
// copied.
std::span<const CommandSpec> command_table() {
  return kCommands;
}

// Answers null for an unknown name, so callers must test the result. The bounds follow the present
// names: "llm_ask" has 7 bytes and "detach_document_from_notebook" has 29. A command with a
// shorter or longer name would never be found until they are widened.
const CommandSpec* find_command(std::string_view name) {
  // Every name is 7 to 29 bytes long; others are unknown without a lookup.
  if (name.size() < 7 || name.size() > 29) return nullptr;
  // Built once, on the first name that passes the length test; the language makes that
  // initialization safe when several threads arrive together. The map stores pointers into
  // kCommands, which never moves or changes, so the results may be kept.
  static const std::unordered_map<std::string_view, const CommandSpec*> index = [] {
    std::unordered_map<std::string_view, const CommandSpec*> map;
    // emplace keeps the first entry for a key, so of two rows with the same name the later one
    // could not be reached.
    for (const CommandSpec& spec : kCommands) map.emplace(spec.name, &spec);
    return map;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

// Describes the table as data, in row order and without the handlers or check functions. The row
// for llm_models gives the name, one argument with key "preset" and "optional" true, and the mode
// "async".
Json command_table_json() {
  Json table = Json::array();
  for (const CommandSpec& spec : kCommands) {
    Json args = Json::array();
    for (const ArgSpec& arg : spec.args) {
      Json entry = {
          {"key", arg.key}, {"type", arg_type_name(arg.type)}, {"optional", arg.optional}};
      // The `record` key is present only for arguments that name a record type, so a reader of the
      // JSON must allow for its absence.
      if (!arg.record.empty()) entry["record"] = arg.record;
      args.push_back(std::move(entry));
    }
    // `args` is moved in because it is rebuilt for the next command anyway.
    table.push_back(
        {{"name", spec.name}, {"args", std::move(args)}, {"mode", mode_name(spec.mode)}});
  }
  return table;
}

}  // namespace app_lib::commands
