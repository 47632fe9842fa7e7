/*
 * Covers the JSON that passes between the page and the native file dialogs. Request bodies are
 * parsed into option structs or, when they do not fit, into an error text held in the same
 * variant. Further tests cover the glob built from a filter's extension and the JSON text sent
 * back with the chosen paths.
 */
#include "shell/dialog_options.h"

#include <gtest/gtest.h>

namespace app_lib::shell {
namespace {

// An empty body and a null member both mean defaults. `std::get` throws if the variant holds an
// error text instead, so an unexpected refusal fails the test here.
TEST(DialogOptions, ReadsTheOpenAndSaveBodies) {
  EXPECT_EQ(std::get<OpenDialogOptions>(parse_open_dialog("")), OpenDialogOptions{});
  EXPECT_EQ(std::get<OpenDialogOptions>(parse_open_dialog(R"({"title": null})")),
            OpenDialogOptions{});

  OpenDialogOptions open;
  open.title = "Import documents";
  open.multiple = true;
  open.filters = {{"Books", {"pdf", "epub"}}, {"All", {}}};
  // The leading dot of ".epub" is dropped, and the unknown member `extra` is ignored rather than
  // refused.
  EXPECT_EQ(std::get<OpenDialogOptions>(parse_open_dialog(
                R"({"title":"Import documents","multiple":true,"directory":false,"extra":1,
                    "filters":[{"name":"Books","extensions":["pdf",".epub"]},
                               {"name":"All","extensions":[]}]})")),
            open);

  SaveDialogOptions save;
  save.title = "Export backup";
  save.default_path = "/home/u/kestrovan-backup.zip";
  save.filters = {{"Zip", {"zip"}}};
  EXPECT_EQ(std::get<SaveDialogOptions>(parse_save_dialog(
                R"({"title":"Export backup","defaultPath":"/home/u/kestrovan-backup.zip",
                    "filters":[{"name":"Zip","extensions":["zip"]}]})")),
            save);
}

TEST(DialogOptions, RefusesBodiesThatDoNotFit) {
  struct Case {
    const char* body;
    const char* want;
  };
  // The three `filters` cases share one message: an object in place of the list, an entry without
  // extensions, and an extension that is not a string.
  const Case cases[] = {
      {"[]", "invalid dialog options: the body is not a JSON object"},
      {"{oops", "invalid dialog options: the body is not a JSON object"},
      {R"({"title": 3})", "invalid dialog options: `title` must be a string"},
      {R"({"multiple": "yes"})", "invalid dialog options: `multiple` must be a boolean"},
      {R"({"directory": 1})", "invalid dialog options: `directory` must be a boolean"},
      {R"({"filters": {}})",
       "invalid dialog options: `filters` must be a list of {name, extensions}"},
      {R"({"filters": [{"name": "x"}]})",
       "invalid dialog options: `filters` must be a list of {name, extensions}"},
      {R"({"filters": [{"name": "x", "extensions": [1]}]})",
       "invalid dialog options: `filters` must be a list of {name, extensions}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto got = parse_open_dialog(c.body);
    ASSERT_TRUE(std::holds_alternative<std::string>(got));
    EXPECT_EQ(std::get<std::string>(got), c.want);
  }
  // A deep member used to crash the process while the parsed tree was copied.
  const std::string deep = R"({"title":"t","x":)" + std::string(100'000, '[') +
                           std::string(100'000, ']') + R"(,"multiple":true})";
  // The nesting sits under `x`, a member the parser has no use for, and its brackets balance. The
  // depth limit therefore applies to the whole body, not just to the members that are read.
  EXPECT_EQ(std::get<std::string>(parse_open_dialog(deep)),
            "invalid dialog options: the body nests deeper than 512 levels");
  EXPECT_EQ(std::get<std::string>(parse_save_dialog(R"({"defaultPath": false})")),
            "invalid dialog options: `defaultPath` must be a string");
}

// A letter becomes a two-case set, while digits and dots stay as they are. A `*` inside the
// extension is put in brackets so that it matches a literal star instead of acting as a wildcard.
TEST(DialogOptions, ExtensionsMatchInAnyCase) {
  EXPECT_EQ(extension_pattern("pdf"), "*.[pP][dD][fF]");
  EXPECT_EQ(extension_pattern("EPUB"), "*.[eE][pP][uU][bB]");
  EXPECT_EQ(extension_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(extension_pattern("m4*"), "*.[mM]4[*]");
}

// The answers are JSON text, so a quote inside a path comes out escaped. Opening gives a list of
// paths, saving a single string.
TEST(DialogOptions, AnswersAreNullOrThePaths) {
  EXPECT_EQ(open_dialog_answer(std::nullopt), "null");
  EXPECT_EQ(open_dialog_answer(std::vector<std::string>{"/a b.pdf", "/c\"d.epub"}),
            R"(["/a b.pdf","/c\"d.epub"])");
  EXPECT_EQ(save_dialog_answer(std::nullopt), "null");
  EXPECT_EQ(save_dialog_answer("/home/u/x.zip"), R"("/home/u/x.zip")");
}

}  // namespace
}  // namespace app_lib::shell
