/*
 * Pins the text that each kind of AppError shows, which other tests compare literally, and checks
 * how Result carries an error up through nested calls.
 */
#include "error.h"

#include <gtest/gtest.h>

namespace app_lib {
namespace {

TEST(AppError, TextIsPrefixAndDetail) {
  struct Case {
    AppError error;
    const char* want;
  };
  const Case cases[] = {
      {AppError::database("no such table: x"), "database error: no such table: x"},
      {AppError::io("No such file or directory"), "io error: No such file or directory"},
      {AppError::not_found("card", "0190"), "not found: card 0190"},
      {AppError::invalid_input("unsupported file type: /a/b.txt"),
       "invalid input: unsupported file type: /a/b.txt"},
      {AppError::translation("HTTP 500"), "translation service error: HTTP 500"},
      {AppError::translation_rate_limited("HTTP 429"), "translation service error: HTTP 429"},
      {AppError::speech("no voice"), "speech service error: no voice"},
      {AppError::model("the assistant is not configured"),
       "model error: the assistant is not configured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.error.text(), c.want);
  }
  // Rate limiting reads like any translation failure but stays a kind of its own.
  EXPECT_NE(AppError::translation("x").kind(), AppError::translation_rate_limited("x").kind());
}

Result<int> half(int n) {
  if (n % 2 != 0) return AppError::invalid_input("odd: " + std::to_string(n));
  return n / 2;
}

// APP_ASSIGN either declares the variable with the value or returns the error from this function
// at once, so the second step runs only if the first succeeded.
Result<int> quarter(int n) {
  APP_ASSIGN(int h, half(n));
  APP_ASSIGN(int q, half(h));
  return q;
}

TEST(Result, PropagatesTheFirstError) {
  // 8 halves to 4 and then to 2.
  EXPECT_EQ(quarter(8).value(), 2);
  const Result<int> failed = quarter(6);
  ASSERT_FALSE(failed.ok());
  // 6 halves to 3, and the second step refuses 3. The error arrives unchanged, naming 3 and not
  // the original 6.
  EXPECT_EQ(failed.error().text(), "invalid input: odd: 3");
}

}  // namespace
}  // namespace app_lib
