#include "web_policy.h"

namespace app_lib::shell {

bool is_top_document_request(std::string_view referer, std::string_view main_frame_uri) {
  const size_t hash = main_frame_uri.find('#');
  const std::string_view document = main_frame_uri.substr(0, hash);
  // The origin followed by a path: "kestrovan://localhost.evil/" must not pass.
  if (document.size() <= kOrigin.size() || !document.starts_with(kOrigin) ||
      document[kOrigin.size()] != '/') {
    return false;
  }
  return referer == document;
}

}  // namespace app_lib::shell
