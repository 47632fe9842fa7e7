/*
 * Keeps one secret per preset id behind a common interface, either in the desktop keyring through
 * libsecret or in a map in memory. The keyring calls share one schema and pick the item by its
 * preset attribute, and a GError they return is turned into an Io error and freed. A process-wide
 * slot holds the store in use and hands it out as a shared pointer, so a caller keeps its store
 * alive even when the slot is given another one. The slot and the memory store are each guarded by
 * their own mutex.
 */
#include "credentials.h"

#include <libsecret/secret.h>

namespace app_lib::llm {
namespace {

const SecretSchema* api_key_schema() {
  // Static, so the pointer handed to libsecret stays valid for the life of the process. The entry
  // with a null name ends the attribute list.
  static const SecretSchema schema = {
      "com.kestrovan.app.ApiKey",
      SECRET_SCHEMA_NONE,
      {{"preset", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
// Keys must be released with libsecret's own function, which clears the memory before freeing it.
struct SecretDeleter {
  void operator()(gchar* s) const { secret_password_free(s); }
};

// Takes ownership of the error, which is freed once its message has been copied. A null error is
// allowed and gives "unknown failure".
AppError store_error(std::string_view what, GError* error) {
  std::unique_ptr<GError, ErrorDeleter> owned(error);
  return AppError::io(std::string(what) + (owned ? owned->message : "unknown failure"));
}

constexpr std::string_view kUnavailable =
    "the system keyring is not available (no Secret Service is running)";

}  // namespace

Result<std::optional<std::string>> SecretServiceStore::read(std::string_view preset) {
  const std::string id(preset);
  GError* error = nullptr;
  std::unique_ptr<gchar, SecretDeleter> secret(secret_password_lookup_sync(
      api_key_schema(), nullptr, &error, "preset", id.c_str(), nullptr));
  // The error is looked at first, because a null secret alone just means that there is no entry.
  if (error) return store_error("could not read the API key from the system keyring: ", error);
  if (!secret) return std::optional<std::string>();
  return std::optional<std::string>(secret.get());
}

Status SecretServiceStore::write(std::string_view preset, std::string_view key) {
  const std::string id(preset);
  const std::string secret(key);
  const std::string label = "Kestrovan API key (" + id + ")";
  GError* error = nullptr;
  const gboolean ok =
      secret_password_store_sync(api_key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                 secret.c_str(), nullptr, &error, "preset", id.c_str(), nullptr);
  // A false result without an error still counts as a failure; store_error copes with the null.
  if (!ok || error) {
    return store_error("could not store the API key in the system keyring: ", error);
  }
  return {};
}

Status SecretServiceStore::remove(std::string_view preset) {
  const std::string id(preset);
  GError* error = nullptr;
  // The result is ignored because it is also false when nothing matched; only a set error is a
  // failure.
  secret_password_clear_sync(api_key_schema(), nullptr, &error, "preset", id.c_str(), nullptr);
  if (error) return store_error("could not remove the API key from the system keyring: ", error);
  return {};
}

Result<std::optional<std::string>> MemoryCredentialStore::read(std::string_view preset) {
  std::lock_guard lock(mu_);
  if (!available_) return AppError::io(std::string(kUnavailable));
  const auto it = entries_.find(preset);
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Status MemoryCredentialStore::write(std::string_view preset, std::string_view key) {
  std::lock_guard lock(mu_);
  if (!available_) return AppError::io(std::string(kUnavailable));
  entries_[std::string(preset)] = std::string(key);
  ++changes_;
  return {};
}

Status MemoryCredentialStore::remove(std::string_view preset) {
  std::lock_guard lock(mu_);
  if (!available_) return AppError::io(std::string(kUnavailable));
  if (const auto it = entries_.find(preset); it != entries_.end()) entries_.erase(it);
  // Counts a removal even when there was no entry; calls made while unavailable return before
  // this.
  ++changes_;
  return {};
}

void MemoryCredentialStore::set_available(bool available) {
  std::lock_guard lock(mu_);
  available_ = available;
}

std::map<std::string, std::string> MemoryCredentialStore::entries() const {
  std::lock_guard lock(mu_);
  return {entries_.begin(), entries_.end()};
}

int MemoryCredentialStore::changes() const {
  std::lock_guard lock(mu_);
  return changes_;
}

namespace {

std::mutex& store_mutex() {
  static std::mutex mu;
  return mu;
}

// Returns a reference to the slot itself, so callers must hold store_mutex while they use it.
std::shared_ptr<CredentialStore>& store_slot() {
  static std::shared_ptr<CredentialStore> slot = std::make_shared<SecretServiceStore>();
  return slot;
}

}  // namespace

std::shared_ptr<CredentialStore> credential_store() {
  std::lock_guard lock(store_mutex());
  return store_slot();
}

void set_credential_store(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(store_mutex());
  store_slot() = store ? std::move(store) : std::make_shared<SecretServiceStore>();
}

}  // namespace app_lib::llm
