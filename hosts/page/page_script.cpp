/*
 * Turns JSON text into Variants and page steps, runs the steps on an object by member name, and
 * turns what they answer back into JSON values. A script is parsed whole before it can run, so an
 * unusable one throws std::invalid_argument with no step made. Once running, a Failure becomes the
 * entry of the step that raised it and the next step follows.
 */
#include "page/page_script.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/automation/failure.h"

namespace kelvo::page {

namespace {

using nlohmann::json;

// Calls itself for nested arrays with no depth check of its own; it relies on its callers passing
// documents that came through ParseBounded.
Variant FromJson(const json& j) {
  switch (j.type()) {
    case json::value_t::string:
      return Variant(FromUtf8(j.get<std::string>()));
    case json::value_t::boolean:
      return Variant::Boolean(j.get<bool>());
    case json::value_t::null:
      return Variant::Null();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: {
      // An unsigned value above the signed 64-bit maximum would wrap if read as int64, so it
      // becomes a Double first: 9223372036854775808 takes this path, 9223372036854775807 goes on
      // below.
      if (j.type() == json::value_t::number_unsigned &&
          j.get<std::uint64_t>() >
              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Variant::Double(j.get<double>());
      }
      auto n = j.get<std::int64_t>();
      // The smallest type that holds the number wins: 32767 is an Integer, 32768 a Long,
      // 2147483648 a Double. As a Double, a whole number beyond 2^53 may lose its last digits.
      if (n >= INT16_MIN && n <= INT16_MAX) {
        return Variant::Integer(static_cast<std::int16_t>(n));
      }
      if (n >= INT32_MIN && n <= INT32_MAX) {
        return Variant::Long(static_cast<std::int32_t>(n));
      }
      return Variant::Double(static_cast<double>(n));
    }
    case json::value_t::number_float:
      return Variant::Double(j.get<double>());
    case json::value_t::array: {
      std::vector<Variant> items;
      for (const auto& e : j) {
        items.push_back(FromJson(e));
      }
      return Variant::Array(std::move(items));
    }
    case json::value_t::object: {
      // Exactly one key is accepted, so an object with anything beside "currency" is refused. The
      // amount may be a string, parsed as written, or a bare JSON number, which is first dumped
      // back to text; only the string form avoids a trip through floating point.
      if (j.size() == 1 && j.contains("currency")) {
        const auto& c = j["currency"];
        std::string text = c.is_string() ? c.get<std::string>() : c.dump();
        auto value = Currency::ParseDecimal(text);
        if (!value) {
          throw std::invalid_argument("not a currency amount: " + text);
        }
        return Variant::Money(*value);
      }
      throw std::invalid_argument("a value object must be {\"currency\": \"...\"}");
    }
    default:
      throw std::invalid_argument("unusable value " + j.dump());
  }
}

// A page script nests no deeper than this (the script's own array is the first level):
// every level costs the reader and the value a frame of the stack, and a page never needs
// more.
constexpr int kMaxNesting = 64;

// The JSON document, refused once it nests deeper than kMaxNesting, before the deeper
// levels are built. Throws std::invalid_argument.
json ParseBounded(const std::string& text) {
  try {
    return json::parse(text, [](int depth, json::parse_event_t event, json&) {
      // The parser reports the outermost array or object at depth 0, so depth 63 is the 64th level
      // and passes, while depth 64 is refused as it opens. Scalars at that depth are not counted.
      if (depth >= kMaxNesting && (event == json::parse_event_t::array_start ||
                                   event == json::parse_event_t::object_start)) {
        throw std::invalid_argument("the page script nests deeper than " +
                                    std::to_string(kMaxNesting) + " levels");
      }
      return true;
    });
  } catch (const json::exception& e) {
    // Only the library's own exceptions are reworded here; the nesting error thrown from the
    // callback is not one of them and passes through with its own message.
    throw std::invalid_argument(std::string("the page script is not JSON: ") + e.what());
  }
}

// Callers check that the key is present first; at() on a missing key would throw the library's
// exception, not std::invalid_argument.
Text NameOf(const json& step, const char* key) {
  const auto& n = step.at(key);
  if (!n.is_string()) {
    throw std::invalid_argument(std::string("\"") + key + "\" takes a member name");
  }
  return FromUtf8(n.get<std::string>());
}

}  // namespace

Variant VariantFromJson(const std::string& text) { return FromJson(ParseBounded(text)); }

std::vector<PageStep> ParsePageScript(const std::string& text) {
  json doc = ParseBounded(text);
  if (!doc.is_array()) {
    throw std::invalid_argument("the page script must be a JSON array of steps");
  }
  std::vector<PageStep> steps;
  for (const auto& s : doc) {
    if (!s.is_object()) {
      throw std::invalid_argument("each step must be an object");
    }
    PageStep step{};
    // The keys are tried in the order put, get, call, and the first one found decides: a step
    // holding both "put" and "call" is a put, and its "call" is ignored.
    if (s.contains("put")) {
      step.kind = PageStep::Kind::kPut;
      step.name = NameOf(s, "put");
      if (!s.contains("value")) {
        throw std::invalid_argument("a put step needs a \"value\"");
      }
      step.args.push_back(FromJson(s["value"]));
    } else if (s.contains("get")) {
      step.kind = PageStep::Kind::kGet;
      step.name = NameOf(s, "get");
      if (s.contains("args")) {
        for (const auto& a : s["args"]) {
          step.args.push_back(FromJson(a));
        }
      }
    } else if (s.contains("call")) {
      step.kind = PageStep::Kind::kCall;
      step.name = NameOf(s, "call");
      if (s.contains("args")) {
        if (!s["args"].is_array()) {
          throw std::invalid_argument("\"args\" must be an array");
        }
        for (const auto& a : s["args"]) {
          step.args.push_back(FromJson(a));
        }
      }
    } else {
      throw std::invalid_argument("a step needs \"put\", \"get\" or \"call\"");
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// Looks through a reference first, then calls itself for each array element, so elements that are
// references are resolved too.
JsonValue VariantToJson(const Variant& value) {
  const Variant& v = value.Deref();
  switch (v.type()) {
    case VarType::kInteger:
      return static_cast<std::int64_t>(v.integer());
    case VarType::kLong:
      return static_cast<std::int64_t>(v.long_value());
    case VarType::kBoolean:
      return static_cast<std::int64_t>(v.boolean());
    case VarType::kDouble:
      return v.double_value();
    case VarType::kCurrency:
      return JsonDecimal{v.currency().ToDecimal()};
    case VarType::kString:
      return v.text();
    case VarType::kObject: {
      JsonObject o;
      // An object variant that holds no object is written as "Nothing", which also avoids asking a
      // null pointer for its interface.
      o.emplace_back("object", v.object() ? Text(v.object()->Interface().name) : Text(u"Nothing"));
      return o;
    }
    case VarType::kArray: {
      JsonArray a;
      for (const auto& e : v.array()) {
        a.push_back(VariantToJson(e));
      }
      return a;
    }
    case VarType::kByteArray: {
      JsonArray a;
      for (auto b : v.byte_array().bytes()) {
        a.emplace_back(static_cast<std::int64_t>(b));
      }
      return a;
    }
    // Types without a case of their own end up here and are written as null, not refused.
    default:
      return nullptr;
  }
}

// Adds exactly one entry per step, raised or not, so that entry i belongs to step i; UploadStatus
// depends on this.
JsonArray RunPageScript(Dispatch& object, std::vector<PageStep>& steps) {
  JsonArray out;
  for (auto& step : steps) {
    JsonObject entry;
    try {
      Variant result;
      switch (step.kind) {
        case PageStep::Kind::kPut:
          // ParsePageScript gives every put its one argument. A put built elsewhere without one
          // makes at(0) throw std::out_of_range, which is not caught below and ends the whole run.
          object.Put(step.name, step.args.at(0));
          break;
        case PageStep::Kind::kGet:
          result = object.Get(step.name, step.args);
          break;
        case PageStep::Kind::kCall:
          result = object.Call(step.name, step.args);
          break;
      }
      // The conversion stays inside the try block, so a Failure raised while reading the result is
      // also recorded as the step's own.
      entry.emplace_back("result", VariantToJson(result));
    } catch (const Failure& f) {
      JsonObject raised;
      raised.emplace_back("number", static_cast<std::int64_t>(f.number()));
      raised.emplace_back("source", f.source());
      raised.emplace_back("description", f.description());
      entry.emplace_back("raised", std::move(raised));
    }
    out.emplace_back(std::move(entry));
  }
  return out;
}

}  // namespace kelvo::page
