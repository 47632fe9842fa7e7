#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace app_lib::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "pdf", "epub"

  bool operator==(const FileFilter&) const = default;
};

// Body of POST /shell/dialog/open.
struct OpenDialogOptions {
  std::optional<std::string> title;
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;

  bool operator==(const OpenDialogOptions&) const = default;
};

// Body of POST /shell/dialog/save.
struct SaveDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;  // a file name, or an absolute path
  std::vector<FileFilter> filters;

  bool operator==(const SaveDialogOptions&) const = default;
};

// Each returns the options, or the error text for a body that does not fit. Keys not
// named are ignored; null counts as absent.
std::variant<OpenDialogOptions, std::string> parse_open_dialog(std::string_view body);
std::variant<SaveDialogOptions, std::string> parse_save_dialog(std::string_view body);

// The glob of one extension for a case-insensitive match: "pdf" -> "*.[pP][dD][fF]".
std::string extension_pattern(std::string_view extension);

// Answers: null when cancelled, else an array of paths (open) or one path (save).
std::string open_dialog_answer(const std::optional<std::vector<std::string>>& paths);
std::string save_dialog_answer(const std::optional<std::string>& path);

}  // namespace app_lib::shell
