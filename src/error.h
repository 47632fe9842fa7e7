#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace app_lib {

// The core's one error type. Its text is a kind prefix followed directly by the detail.
class AppError {
 public:
  // Do not renumber: callers switch on these.
  enum class Kind {
    kDatabase,
    kIo,
    kNotFound,
    kInvalidInput,
    kTranslation,
    kTranslationRateLimited,
    kSpeech,
    kModel,
  };

  static AppError database(std::string detail) { return {Kind::kDatabase, std::move(detail)}; }
  static AppError io(std::string detail) { return {Kind::kIo, std::move(detail)}; }
  static AppError not_found(std::string detail) { return {Kind::kNotFound, std::move(detail)}; }
  // "not found: card 0190…": a kind word and the id.
  static AppError not_found(std::string_view kind, std::string_view id);
  static AppError invalid_input(std::string detail) {
    return {Kind::kInvalidInput, std::move(detail)};
  }
  static AppError translation(std::string detail) {
    return {Kind::kTranslation, std::move(detail)};
  }
  static AppError translation_rate_limited(std::string detail) {
    return {Kind::kTranslationRateLimited, std::move(detail)};
  }
  static AppError speech(std::string detail) { return {Kind::kSpeech, std::move(detail)}; }
  static AppError model(std::string detail) { return {Kind::kModel, std::move(detail)}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // Prefix + detail, as it crosses the command boundary.
  std::string text() const;

  bool operator==(const AppError&) const = default;

 private:
  AppError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

// A value or an AppError; a small stand-in for std::expected.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const AppError& error() const& { return std::get<1>(v_); }
  AppError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, AppError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(AppError error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const AppError& error() const& { return error_; }
  AppError&& error() && { return std::move(error_); }

 private:
  AppError error_ = AppError::database("");
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace app_lib

// Propagates the error of a Result expression; otherwise evaluates to nothing.
#define APP_TRY(expr)                                                \
  do {                                                               \
    auto app_try_result_ = (expr);                                   \
    if (!app_try_result_) return std::move(app_try_result_).error(); \
  } while (0)

#define APP_CONCAT_INNER_(a, b) a##b
#define APP_CONCAT_(a, b) APP_CONCAT_INNER_(a, b)

// Declares `lhs` from the value of a Result expression, or returns its error.
#define APP_ASSIGN(lhs, expr) APP_ASSIGN_IMPL_(APP_CONCAT_(app_assign_, __LINE__), lhs, expr)
#define APP_ASSIGN_IMPL_(tmp, lhs, expr)   \
  auto tmp = (expr);                       \
  if (!tmp) return std::move(tmp).error(); \
  lhs = std::move(tmp).value()
