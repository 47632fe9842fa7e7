#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::log {

enum class Level { kError, kWarn, kInfo, kDebug };

struct Record {
  Level level;
  std::string target;  // module path, e.g. "app_lib::db"
  std::string message;
};

using Sink = std::function<void(const Record&)>;

// Installs the process-wide sink; an empty function removes it. Records written while
// no sink is installed are dropped: the program itself installs none.
void set_sink(Sink sink);

void write(Level level, std::string_view target, std::string_view message);
inline void error(std::string_view target, std::string_view message) {
  write(Level::kError, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
  write(Level::kWarn, target, message);
}
inline void info(std::string_view target, std::string_view message) {
  write(Level::kInfo, target, message);
}

// Collects every record while alive; for tests. Only one may be alive at a time.
class CapturingSink {
 public:
  CapturingSink();
  ~CapturingSink();
  CapturingSink(const CapturingSink&) = delete;
  CapturingSink& operator=(const CapturingSink&) = delete;

  std::vector<Record> records() const;
  // Messages of the records with this target, in order.
  std::vector<std::string> messages(std::string_view target) const;

 private:
  mutable std::mutex mu_;
  std::vector<Record> records_;
};

}  // namespace app_lib::log
