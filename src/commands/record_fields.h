#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "../json.h"
#include "args.h"

// Shape checks of record arguments, for the `check` of a record's ArgSpec.
namespace app_lib::commands {

struct FieldSpec {
  std::string_view key;
  ArgType type;  // a scalar type: kString, kBool, kUnsigned, kUnsignedI64, kNumber, kI64 or kF64
  bool required = true;   // false: the key may be absent
  bool nullable = false;  // true: null stands for no value
  // For a string field: the only texts it may hold, or empty for any text.
  std::span<const std::string_view> variants = {};
};

// Checks an object's members the way the reader decodes them: members in the order they come,
// a known key whose value does not fit failing with "invalid type: string \"a\", expected a
// number for field `sortOrder`" (a string outside its variants with "unknown variant `x`,
// expected `a` or `b`"); then the first required field that is absent, in declaration order,
// with "missing field `id`". Unknown keys are ignored.
std::optional<std::string> check_fields(const Json& object, std::span<const FieldSpec> fields);

// One field of a record type R: how it is checked and the member it is read into. An
// optional member takes an absent or null value as none.
template <typename R>
struct RecordField {
  using Member =
      std::variant<std::string R::*, std::optional<std::string> R::*, int64_t R::*,
                   std::optional<int64_t> R::*, double R::*, std::optional<double> R::*, bool R::*>;
  FieldSpec spec;
  Member member;
};

// The record's check: check_fields over the table's specs.
template <typename R, size_t N>
std::optional<std::string> check_record(const Json& object, const RecordField<R> (&fields)[N]) {
  std::array<FieldSpec, N> specs;
  for (size_t i = 0; i < N; ++i) specs[i] = fields[i].spec;
  return check_fields(object, specs);
}

template <typename T>
struct ValueOf {
  using type = T;
};
template <typename T>
struct ValueOf<std::optional<T>> {
  using type = T;
};

// Reads a record that check_record accepted with the same table; absent fields keep the
// record's defaults.
template <typename R, size_t N>
R read_record(const Json& object, const RecordField<R> (&fields)[N]) {
  R out;
  for (const RecordField<R>& field : fields) {
    const auto it = object.find(field.spec.key);
    if (it == object.end() || it->is_null()) continue;
    std::visit(
        [&](auto member) {
          using Value = std::remove_reference_t<decltype(out.*member)>;
          out.*member = it->template get<typename ValueOf<Value>::type>();
        },
        field.member);
  }
  return out;
}

}  // namespace app_lib::commands
