#pragma once

#include <webkit2/webkit2.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "events.h"
#include "page_events.h"

namespace app_lib::shell {

// Queues events from any thread and delivers them to the page in batches: one idle source
// on the main loop drains the queue into one evaluate_javascript call.
class WebEventSink final : public EventSink {
 public:
  WebEventSink() = default;
  WebEventSink(const WebEventSink&) = delete;
  WebEventSink& operator=(const WebEventSink&) = delete;
  // Main thread only; no emit may run concurrently with destruction.
  ~WebEventSink() override;

  // Main thread. Events go to `view` from now on; nullptr stops delivery.
  void attach(WebKitWebView* view);

  // Any thread. False when no page can take events or the payload is not JSON.
  bool emit(std::string_view event, std::string payload_json) override;

 private:
  static gboolean drain_cb(gpointer self);
  void drain();

  std::mutex mu_;
  std::vector<PageEvent> queue_;   // guarded by mu_
  guint source_ = 0;               // guarded by mu_; the pending idle source
  WebKitWebView* view_ = nullptr;  // guarded by mu_; weak (cleared by attach(nullptr))
};

}  // namespace app_lib::shell
