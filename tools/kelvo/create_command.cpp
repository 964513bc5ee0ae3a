// kelvo create: creates one object by programmatic identifier, as a page's CreateObject
// does, and prints its interface and the values of its properties as it starts out.
#include <iostream>

#include "kelvo/command.h"
#include "page/json_writer.h"
#include "page/object_factory.h"
#include "platform/automation/create_object.h"
#include "platform/automation/failure.h"

namespace kelvo::tool {

namespace {

using page::JsonDecimal;
using page::JsonObject;
using page::JsonValue;

// ValueOf and Properties turn the new object into JSON, and CreateMain parses the arguments and
// prints the report.
constexpr const char* kHelp = R"(usage: kelvo create [--registry-only] PROGID

Creates one object of the class PROGID (e.g. Kelvo.Upload, Kelvo.clsFileItem) and prints
a JSON object: "progid", "interface" (the name of its interface) and "properties" (every
property that reads without arguments, with its value). Classes come from the server
library that the registry names for them; the component's classes that the registry does
not know come from the server library this tool was built with.

  --registry-only   no fallback: a class the registry does not know cannot be created

Exit status: 0 created, 2 unusable arguments, 4 the object cannot be created.
)";

// Integers, longs and booleans share one path through ToLong, so a boolean shows up in the report
// as a number, not as true or false.
JsonValue ValueOf(const Variant& v) {
  switch (v.type()) {
    case VarType::kEmpty:
      return nullptr;
    case VarType::kInteger:
    case VarType::kLong:
    case VarType::kBoolean:
      return static_cast<std::int64_t>(v.ToLong());
    // Currency travels as decimal text because a double cannot hold every decimal fraction
    // exactly.
    case VarType::kCurrency:
      return JsonDecimal{ToUtf8(v.ToText())};
    case VarType::kDouble:
      return v.double_value();
    case VarType::kString:
      return v.text();
    case VarType::kObject:
      // An object property may hold no object, and asking that for its interface would dereference
      // null. A held object is reported by interface name alone, without descending into it, so
      // objects that refer to each other cannot make the report endless.
      if (!v.object()) {
        return JsonObject{{"interface", nullptr}};
      }
      return JsonObject{{"interface", Text(v.object()->Interface().name)}};
    default:
      return Text(u"(unprintable)");
  }
}

JsonObject Properties(Dispatch& object) {
  JsonObject out;
  for (const auto& m : object.Interface().members) {
    // Only a getter without parameters can be read by its name alone; methods, property writes and
    // indexed properties are passed over.
    if (m.kind != kInvokeGet || !m.params.empty()) {
      continue;
    }
    // The try sits inside the loop so that a getter that raises costs only its own value: its
    // entry becomes {"error": number} and the properties after it are still read.
    try {
      out.emplace_back(ToUtf8(m.name), ValueOf(object.Get(m.name)));
    } catch (const Failure& f) {
      out.emplace_back(ToUtf8(m.name),
                       JsonObject{{"error", static_cast<std::int64_t>(f.number())}});
    }
  }
  return out;
}

int CreateMain(std::vector<std::string> args) {
  bool registry_only = false;
  std::string progid;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::cout << kHelp;
      return 0;
    }
    if (args[i] == "--registry-only") {
      registry_only = true;
    } else if (progid.empty() && !args[i].empty() && args[i][0] != '-') {
      // PROGID is taken once. A second one, an empty argument or an unknown flag falls to the
      // branch below and ends with status 2.
      progid = args[i];
    } else {
      std::cerr << "kelvo create: unusable argument '" << args[i] << "'\n" << kHelp;
      return 2;
    }
  }
  if (progid.empty()) {
    std::cerr << kHelp;
    return 2;
  }
  // Only Failure gives status 4; another standard exception passes to RunCommand in main.cpp,
  // which answers 2. The report is built in full before it is printed, so a failed creation leaves
  // standard output empty.
  try {
    const Text name = FromUtf8(progid);
    DispatchRef object = registry_only ? CreateObject(name) : page::CreateComponentObject(name);
    JsonObject report{{"progid", name},
                      {"interface", Text(object->Interface().name)},
                      {"properties", Properties(*object)}};
    std::cout << page::WriteJson(report, 2) << "\n";
    return 0;
  } catch (const Failure& f) {
    std::cerr << "kelvo create: " << progid << ": error " << f.number() << ": "
              << ToUtf8(f.description()) << "\n";
    return 4;
  }
}

}  // namespace

KELVO_COMMAND("create", "create one object by programmatic identifier", CreateMain);

}  // namespace kelvo::tool
