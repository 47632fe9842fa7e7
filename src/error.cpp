/*
 * Builds the detail and display text of errors; kind "card" with id "7" ends up as "not found:
 * card 7".
 */
#include "error.h"

namespace app_lib {

AppError AppError::not_found(std::string_view kind, std::string_view id) {
  std::string detail(kind);
  detail += ' ';
  detail += id;
  return not_found(std::move(detail));
}

std::string AppError::text() const {
  const char* prefix = "";
  switch (kind_) {
    case Kind::kDatabase:
      prefix = "database error: ";
      break;
    case Kind::kIo:
      prefix = "io error: ";
      break;
    case Kind::kNotFound:
      prefix = "not found: ";
      break;
    case Kind::kInvalidInput:
      prefix = "invalid input: ";
      break;
    // Both kinds share one prefix, so the text can't tell a rate limit from other translation
    // failures; callers need kind() for that.
    case Kind::kTranslation:
    case Kind::kTranslationRateLimited:
      prefix = "translation service error: ";
      break;
    case Kind::kSpeech:
      prefix = "speech service error: ";
      break;
    case Kind::kModel:
      prefix = "model error: ";
      break;
  }
  return prefix + detail_;
}

}  // namespace app_lib
