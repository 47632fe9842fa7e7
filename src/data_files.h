#pragma once

#include <string_view>

// The names inside the data directory ($XDG_DATA_HOME/com.kestrovan.app), in one place for
// start-up, the stores, backup and the shell.
namespace app_lib {

inline constexpr char kAppIdentifier[] = "com.kestrovan.app";
inline constexpr char kDatabaseFile[] = "kestrovan.db";
inline constexpr std::string_view kLlmSettingsFile = "llm.json";

// The folders of stored files: imported books, their covers, excerpt images.
inline constexpr char kDocumentsDir[] = "documents";
inline constexpr char kCoversDir[] = "covers";
inline constexpr char kImagesDir[] = "images";
// The stored-file folders in archive order; the web view may load files inside them only.
inline constexpr const char* kFileFolders[] = {kDocumentsDir, kCoversDir, kImagesDir};

// A restore unpacked and waiting for the next start; where applying one keeps the replaced
// database with its log files.
inline constexpr char kRestorePendingDir[] = ".restore-pending";
inline constexpr char kRestorePreviousDir[] = ".restore-previous";

}  // namespace app_lib
