#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "../error.h"

// Where API keys live: one secret text per provider preset id.
namespace app_lib::llm {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The preset's key; none when there is no entry. Fails (AppError::Io) when the store
  // cannot be read.
  virtual Result<std::optional<std::string>> read(std::string_view preset) = 0;
  virtual Status write(std::string_view preset, std::string_view key) = 0;
  // Removing an entry that does not exist succeeds.
  virtual Status remove(std::string_view preset) = 0;
};

// The desktop's Secret Service (through libsecret), schema "com.kestrovan.app.ApiKey" with
// the attribute "preset". Without a running service every call fails with its reason.
class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(std::string_view preset) override;
  Status write(std::string_view preset, std::string_view key) override;
  Status remove(std::string_view preset) override;
};

// Keys in memory, for tests and tools; can play a store that is not available.
class MemoryCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(std::string_view preset) override;
  Status write(std::string_view preset, std::string_view key) override;
  Status remove(std::string_view preset) override;

  // While unavailable, every call fails as a missing store would.
  void set_available(bool available);
  std::map<std::string, std::string> entries() const;
  // Number of write and remove calls so far.
  int changes() const;

 private:
  mutable std::mutex mu_;
  bool available_ = true;
  std::map<std::string, std::string, std::less<>> entries_;
  int changes_ = 0;
};

// The store the commands use: the Secret Service unless replaced.
std::shared_ptr<CredentialStore> credential_store();
// Replaces the process's store; nullptr restores the Secret Service. For tests.
void set_credential_store(std::shared_ptr<CredentialStore> store);

}  // namespace app_lib::llm
