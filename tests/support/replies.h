#pragma once

// What the command tests share about replies and arguments.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "json.h"

namespace app_lib::testing {

// The JSON of a reply that must have succeeded; null, with a failed expectation, when it did not.
inline Json ok(const commands::Reply& reply) {
  EXPECT_TRUE(reply.ok()) << reply.body;
  if (!reply.ok()) return nullptr;
  return Json::parse(reply.body);
}

// A command's arguments as the text the boundary takes.
inline std::string args(const Json& value) {
  return to_json_text(value);
}

// The keys of a JSON object, in their order.
inline std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// The small PDF and EPUB the library tests import.
inline const std::filesystem::path kLibraryFixtures =
    std::filesystem::path(KESTROVAN_FIXTURES_DIR) / "library";

}  // namespace app_lib::testing
