#include "restore.h"

#include <system_error>

namespace app_lib::backup {

Status apply_pending(const std::filesystem::path& data_dir) {
  std::error_code ec;
  const bool staged = std::filesystem::exists(data_dir / kRestorePendingDir, ec);
  if (ec) return AppError::io(ec.message());
  if (!staged) return {};
  // Staged restores are not applied by this build yet; the staged folder stays untouched.
  return AppError::io("applying a staged restore is not available yet");
}

}  // namespace app_lib::backup
