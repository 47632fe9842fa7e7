/*
 * Passes events to the page under one mutex: emit queues them and schedules an idle callback if
 * none is pending, and drain takes the whole queue at once, then runs the script with the mutex
 * released.
 */
#include "web_event_sink.h"

#include "json.h"

namespace app_lib::shell {

WebEventSink::~WebEventSink() {
  std::lock_guard lock(mu_);
  if (source_ != 0) g_source_remove(source_);
  source_ = 0;
}

void WebEventSink::attach(WebKitWebView* view) {
  std::lock_guard lock(mu_);
  view_ = view;
  if (view_ == nullptr) queue_.clear();
}

bool WebEventSink::emit(std::string_view event, std::string payload_json) {
  // The payload is spliced into a script: only well-formed JSON may pass.
  if (!Json::accept(payload_json)) return false;
  std::lock_guard lock(mu_);
  if (view_ == nullptr) return false;
  queue_.push_back({std::string(event), std::move(payload_json)});
  // Three events emitted before the callback runs share one source and reach the page in one
  // script.
  if (source_ == 0) source_ = g_idle_add(&WebEventSink::drain_cb, this);
  return true;
}

gboolean WebEventSink::drain_cb(gpointer self) {
  static_cast<WebEventSink*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void WebEventSink::drain() {
  std::vector<PageEvent> batch;
  WebKitWebView* view = nullptr;
  {
    std::lock_guard lock(mu_);
    // Reset under the same lock as the swap, so a later emit schedules a new callback.
    source_ = 0;
    batch.swap(queue_);
    view = view_;
  }
  if (view == nullptr || batch.empty()) return;
  const std::string js = events_script(batch);
  webkit_web_view_evaluate_javascript(view, js.data(), static_cast<gssize>(js.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace app_lib::shell
