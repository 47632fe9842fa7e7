/*
 * Turns the JSON argument object of one call into typed values, checking each against the
 * command's specs. decode_args walks the specs, settles absent and null keys itself and passes the
 * remaining values to decode_value, which yields either a value or the detail of a failure. The
 * first failure ends the walk and is wrapped with the key and command name. The resulting Args
 * keeps one entry per declared key, and its accessors rely on the spec's type and the C++ type
 * they read being the same.
 */
#include "args.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace app_lib::commands {
namespace {

// A decoding failure's detail, kept apart from decoded string values.
struct Failure {
  std::string detail;
};

// For a value of the wrong JSON kind, such as a string where a number belongs; invalid_value
// covers the right kind with an unacceptable value.
Failure invalid_type(const Json& v, std::string_view expected) {
  return {invalid_type_message(v, expected)};
}

Failure invalid_value(const Json& v, std::string_view expected) {
  return {invalid_value_message(v, expected)};
}

// A record named `Foo` gives "struct Foo", and "a sequence of struct Foo" for a list.
std::string record_expectation(const ArgSpec& spec) {
  return "struct " + std::string(spec.record);
}

// Decodes one present, non-null value; returns the detail on failure.
std::variant<Args::Value, Failure> decode_value(const ArgSpec& spec, const Json& v) {
  switch (spec.type) {
    case ArgType::kString:
      if (!v.is_string()) return invalid_type(v, "a string");
      return Args::Value(v.get<std::string>());
    case ArgType::kBool:
      if (!v.is_boolean()) return invalid_type(v, "a boolean");
      return v.get<bool>();
    case ArgType::kInteger:
      if (v.is_number_unsigned()) {
        // Parsed non-negative integers are held as unsigned, so the range is tested before the
        // cast; 9223372036854775808 would otherwise turn negative.
        if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          return invalid_value(v, "a signed 64-bit integer");
        }
        return static_cast<int64_t>(v.get<uint64_t>());
      }
      // A number written with a fraction is refused even when whole: 3.0 is a float to the JSON
      // library.
      if (!v.is_number_integer()) return invalid_type(v, "an integer");
      return v.get<int64_t>();
    case ArgType::kI64:
      // This test has to come first, because is_number_integer is also true for unsigned values
      // and would let an oversized one through.
      if (v.is_number_unsigned() &&
          v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return invalid_value(v, "i64");
      }
      if (!v.is_number_integer()) return invalid_type(v, "i64");
      return v.get<int64_t>();
    case ArgType::kNumber:
      if (!v.is_number()) return invalid_type(v, "a number");
      return v.get<double>();
    case ArgType::kF64:
      if (!v.is_number()) return invalid_type(v, "f64");
      return v.get<double>();
    case ArgType::kFloat: {
      if (!v.is_number()) return invalid_type(v, "a number");
      const double d = v.get<double>();
      // Converting a finite double beyond float's range is undefined, so 1e39 is refused here.
      // Values within range are rounded to the nearest floats.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
        return invalid_value(v, "a single-precision number");
      }
      return static_cast<float>(d);
    }
    case ArgType::kUnsigned:
      if (v.is_number_unsigned()) return v.get<uint64_t>();
      // What is left among integers here is negative: -1 is a bad value, while 1.5 or "1" is a bad
      // type.
      if (v.is_number_integer()) return invalid_value(v, "a non-negative integer");
      return invalid_type(v, "a non-negative integer");
    case ArgType::kUnsignedI64:
      if (v.is_number_unsigned() &&
          v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return invalid_value(v, "a signed 64-bit integer");
      }
      if (v.is_number_integer() && !v.is_number_unsigned()) {
        return invalid_value(v, "a non-negative integer");
      }
      if (!v.is_number_integer()) return invalid_type(v, "a non-negative integer");
      // Stored as uint64_t although the range is that of int64_t, so it is read with the unsigned
      // accessors.
      return v.get<uint64_t>();
    case ArgType::kStrings: {
      if (!v.is_array()) return invalid_type(v, "a sequence of strings");
      std::vector<std::string> out;
      out.reserve(v.size());
      // An empty array gives an empty list; one bad element refuses the whole argument, and the
      // message describes that element.
      for (const Json& item : v) {
        if (!item.is_string()) return invalid_type(item, "a string");
        out.push_back(item.get<std::string>());
      }
      return Args::Value(std::move(out));
    }
    case ArgType::kBytes: {
      if (!v.is_array()) return invalid_type(v, "a sequence of bytes");
      std::vector<uint8_t> out;
      out.reserve(v.size());
      for (const Json& item : v) {
        if (item.is_number_unsigned()) {
          // 256 and -1 both fail as values, 1.5 as a type; the test precedes the narrowing cast,
          // which would make 256 a 0.
          if (item.get<uint64_t>() > 255) return invalid_value(item, "a byte (0 to 255)");
          out.push_back(static_cast<uint8_t>(item.get<uint64_t>()));
        } else if (item.is_number_integer()) {
          return invalid_value(item, "a byte (0 to 255)");
        } else {
          return invalid_type(item, "a byte (0 to 255)");
        }
      }
      return Args::Value(std::move(out));
    }
    case ArgType::kRecord:
      if (!v.is_object()) return invalid_type(v, record_expectation(spec));
      if (spec.check) {
        // The check runs only on objects, and its message becomes the detail unchanged.
        if (auto message = spec.check(v)) return Failure{*message};
      }
      return Args::Value(v);
    case ArgType::kRecords:
      if (!v.is_array()) return invalid_type(v, "a sequence of " + record_expectation(spec));
      for (const Json& item : v) {
        if (!item.is_object()) return invalid_type(item, record_expectation(spec));
        if (spec.check) {
          if (auto message = spec.check(item)) return Failure{*message};
        }
      }
      // The array is kept as JSON after its elements pass, so it is read back through the record
      // accessors.
      return Args::Value(v);
  }
  return Failure{"unsupported argument type"};
}

}  // namespace

std::string_view arg_type_name(ArgType type) {
  switch (type) {
    case ArgType::kString:
      return "string";
    case ArgType::kBool:
      return "bool";
    case ArgType::kInteger:
      return "integer";
    case ArgType::kNumber:
      return "number";
    case ArgType::kFloat:
      return "float";
    case ArgType::kUnsigned:
      return "unsigned";
    case ArgType::kStrings:
      return "string[]";
    case ArgType::kBytes:
      return "bytes";
    case ArgType::kRecord:
      return "record";
    case ArgType::kRecords:
      return "record[]";
    case ArgType::kI64:
      return "i64";
    case ArgType::kF64:
      return "f64";
    case ArgType::kUnsignedI64:
      // Shares its name with kUnsigned, so a name does not identify one enumerator.
      return "unsigned";
  }
  return "unknown";
}

std::optional<std::string> value_misfit(ArgType type, const Json& value) {
  // The spec has no record name and no check, so a record type would be tested for shape only. A
  // null value is reported as a wrong type.
  auto decoded = decode_value(ArgSpec{"", type}, value);
  if (auto* failure = std::get_if<Failure>(&decoded)) return std::move(failure->detail);
  return std::nullopt;
}

bool Args::absent(std::string_view key) const {
  auto it = values_.find(key);
  // An undeclared key counts as absent too, whereas get throws for it.
  return it == values_.end() || std::holds_alternative<std::monostate>(it->second);
}

template <typename T>
const T& Args::get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) throw std::logic_error("undeclared argument " + std::string(key));
  // Throws std::bad_variant_access when the entry holds another type, including an optional key
  // that was absent. The reference points into the map and lasts until that key is set again or
  // the Args is destroyed.
  return std::get<T>(it->second);
}

// The template's body is visible only here, while the header's inline accessors use it from other
// sources; an accessor for a new type needs its own line or linking fails.
template const std::string& Args::get<std::string>(std::string_view) const;
template const bool& Args::get<bool>(std::string_view) const;
template const int64_t& Args::get<int64_t>(std::string_view) const;
template const double& Args::get<double>(std::string_view) const;
template const float& Args::get<float>(std::string_view) const;
template const uint64_t& Args::get<uint64_t>(std::string_view) const;
template const std::vector<std::string>& Args::get<std::vector<std::string>>(
    std::string_view) const;
template const std::vector<uint8_t>& Args::get<std::vector<uint8_t>>(std::string_view) const;
template const Json& Args::get<Json>(std::string_view) const;

std::variant<Args, std::string> decode_args(std::string_view command,
                                            std::span<const ArgSpec> specs, const Json& args) {
  Args out;
  for (const ArgSpec& spec : specs) {
    auto fail = [&](const std::string& detail) {
      return "invalid args `" + std::string(spec.key) + "` for command `" + std::string(command) +
             "`: " + detail;
    };
    // Keys in `args` that no spec names are ignored.
    const auto it = args.find(spec.key);
    const bool missing = it == args.end();
    if (spec.optional && (missing || it->is_null())) {
      // The empty entry keeps the key declared, so the opt accessors return nullopt. A null for a
      // required key goes on to decode_value and fails there as a wrong type.
      out.set(spec.key, std::monostate{});
      continue;
    }
    if (missing) {
      // Without `id`, get_document gives "invalid args `id` for command `get_document`: command
      // get_document missing required key id".
      return fail("command " + std::string(command) + " missing required key " +
                  std::string(spec.key));
    }
    auto decoded = decode_value(spec, *it);
    if (auto* failure = std::get_if<Failure>(&decoded)) return fail(failure->detail);
    out.set(spec.key, std::move(std::get<Args::Value>(decoded)));
  }
  return out;
}

}  // namespace app_lib::commands
