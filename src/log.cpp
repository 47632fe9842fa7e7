/*
 * Hands each record to one process-wide sink kept behind a mutex, and offers a capturing sink that
 * stores what it receives under a lock of its own.
 */
#include "log.h"

#include <memory>

namespace app_lib::log {
namespace {

std::mutex& sink_mutex() {
  // Built on first use, so logging from another file's static initialiser finds it ready.
  static std::mutex mu;
  return mu;
}

std::shared_ptr<const Sink>& sink_slot() {
  static std::shared_ptr<const Sink> slot;
  return slot;
}

}  // namespace

void set_sink(Sink sink) {
  std::lock_guard lock(sink_mutex());
  sink_slot() = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
}

void write(Level level, std::string_view target, std::string_view message) {
  // The sink is copied out under the lock but called after its release, so a sink may call
  // set_sink without deadlocking on this non-recursive mutex.
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = sink_slot();
  }
  if (sink) (*sink)(Record{level, std::string(target), std::string(message)});
}

CapturingSink::CapturingSink() {
  set_sink([this](const Record& r) {
    std::lock_guard lock(mu_);
    records_.push_back(r);
  });
}

CapturingSink::~CapturingSink() {
  set_sink(nullptr);
}

std::vector<Record> CapturingSink::records() const {
  std::lock_guard lock(mu_);
  return records_;
}

std::vector<std::string> CapturingSink::messages(std::string_view target) const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const Record& r : records_) {
    if (r.target == target) out.push_back(r.message);
  }
  return out;
}

}  // namespace app_lib::log
