#pragma once

#include <string>
#include <string_view>

namespace app_lib {

// Delivers events to every listener of the front end. Implementations queue the event
// and may be called from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Returns false when the event could not be delivered; callers ignore that.
  virtual bool emit(std::string_view event, std::string payload_json) = 0;
};

// Drops every event; for contexts with no front end.
class NullEventSink final : public EventSink {
 public:
  bool emit(std::string_view, std::string) override { return false; }
};

}  // namespace app_lib
