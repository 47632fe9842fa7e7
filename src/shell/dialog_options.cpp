/*
 * Turns JSON request bodies into dialog options, and dialog results back into JSON text. Both
 * parsers call parse_object and then chain the field readers with ||, so the first failure stops
 * the chain and its text is returned. They share one Error string, where empty means no failure so
 * far. A reader leaves its output untouched when the key is absent or null, which is how the
 * defaults in the option structs survive.
 */
#include "dialog_options.h"

#include "json.h"

namespace app_lib::shell {

namespace {

using Error = std::string;

// A blank body counts as an empty object. A failure returns an empty object as well, so callers
// must look at `error` to tell the two apart.
Json parse_object(std::string_view body, Error& error) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return Json::object();
  // Checked on the raw text, so a body that nests too deep never reaches the parser.
  if (nests_deeper_than(body, kMaxJsonDepth)) {
    error = "invalid dialog options: the body nests deeper than " + std::to_string(kMaxJsonDepth) +
            " levels";
    return Json::object();
  }
  // The last argument turns exceptions off; bad syntax comes back as a discarded value instead.
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    error = "invalid dialog options: the body is not a JSON object";
    return Json::object();
  }
  return parsed;
}

// The pointer leads into `obj` and is valid as long as `obj` lives unchanged.
const Json* field(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

bool read_string(const Json& obj, const char* key, std::optional<std::string>& out, Error& error) {
  const Json* v = field(obj, key);
  if (v == nullptr) return true;
  if (!v->is_string()) {
    error = std::string("invalid dialog options: `") + key + "` must be a string";
    return false;
  }
  out = v->get<std::string>();
  return true;
}

bool read_bool(const Json& obj, const char* key, bool& out, Error& error) {
  const Json* v = field(obj, key);
  if (v == nullptr) return true;
  if (!v->is_boolean()) {
    error = std::string("invalid dialog options: `") + key + "` must be a boolean";
    return false;
  }
  out = v->get<bool>();
  return true;
}

// A failure part way leaves the earlier filters in `out`; the callers then return the error and
// drop the options.
bool read_filters(const Json& obj, std::vector<FileFilter>& out, Error& error) {
  const Json* v = field(obj, "filters");
  if (v == nullptr) return true;
  const Error bad = "invalid dialog options: `filters` must be a list of {name, extensions}";
  if (!v->is_array()) {
    error = bad;
    return false;
  }
  for (const Json& f : *v) {
    if (!f.is_object()) {
      error = bad;
      return false;
    }
    const Json* name = field(f, "name");
    const Json* exts = field(f, "extensions");
    if (name == nullptr || !name->is_string() || exts == nullptr || !exts->is_array()) {
      error = bad;
      return false;
    }
    FileFilter filter{name->get<std::string>(), {}};
    for (const Json& e : *exts) {
      if (!e.is_string()) {
        error = bad;
        return false;
      }
      std::string ext = e.get<std::string>();
      // One leading dot goes: ".pdf" becomes "pdf" and ".tar.gz" becomes "tar.gz". A lone "."
      // leaves nothing and is skipped, as its pattern would be a bare "*.".
      if (ext.starts_with('.')) ext.erase(0, 1);
      if (!ext.empty()) filter.extensions.push_back(std::move(ext));
    }
    out.push_back(std::move(filter));
  }
  return true;
}

}  // namespace

std::variant<OpenDialogOptions, std::string> parse_open_dialog(std::string_view body) {
  Error error;
  const Json obj = parse_object(body, error);
  OpenDialogOptions out;
  if (!error.empty() || !read_string(obj, "title", out.title, error) ||
      !read_bool(obj, "multiple", out.multiple, error) ||
      !read_bool(obj, "directory", out.directory, error) ||
      !read_filters(obj, out.filters, error)) {
    return error;
  }
  return out;
}

std::variant<SaveDialogOptions, std::string> parse_save_dialog(std::string_view body) {
  Error error;
  const Json obj = parse_object(body, error);
  SaveDialogOptions out;
  if (!error.empty() || !read_string(obj, "title", out.title, error) ||
      !read_string(obj, "defaultPath", out.default_path, error) ||
      !read_filters(obj, out.filters, error)) {
    return error;
  }
  return out;
}

// "mp3" gives "*.[mM][pP]3". Case is folded for ASCII letters alone; other bytes are copied as
// they are.
std::string extension_pattern(std::string_view extension) {
  std::string out = "*.";
  for (const char c : extension) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (lower != upper) {
      out += '[';
      out += lower;
      out += upper;
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // In brackets a glob character stands for itself, so "a*" gives "*.[aA][*]" and matches a
      // real asterisk.
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// An empty list still answers with an array; null is kept for a cancelled dialog.
std::string open_dialog_answer(const std::optional<std::vector<std::string>>& paths) {
  if (!paths) return "null";
  Json list = Json::array();
  for (const std::string& p : *paths) list.push_back(p);
  return to_json_text(list);
}

std::string save_dialog_answer(const std::optional<std::string>& path) {
  return path ? to_json_text(Json(*path)) : "null";
}

}  // namespace app_lib::shell
