// kelvo upload: one request from files, a page script run against a new Upload object, and
// a JSON report of the object afterwards.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "kelvo/command.h"
#include "kelvo/host_options.h"
#include "page/object_factory.h"
#include "page/page_report.h"
#include "page/page_run.h"
#include "page/page_script.h"
#include "platform/automation/failure.h"
#include "platform/codepage/codepage.h"
#include "platform/host/mapped_file.h"
#include "web/raw_request.h"

namespace kelvo::tool {

namespace {

using page::PageStep;

// Ends with the heading of the storing options because Run prints kNoSyncHelp next, under that
// heading, and kHelpSteps after it; the three read as one text only in that order.
constexpr const char* kHelp = R"(usage: kelvo upload [OPTIONS]

Plays a page: builds one request, creates an Upload object, binds it with OnStartPage,
runs the page's steps, calls OnEndPage and prints one JSON report on standard output.

Request:
  --body FILE           the request body (- for standard input)
  --content-type TEXT   the CONTENT_TYPE server variable
  --query TEXT          the raw query string (without "?")
  --http FILE           a whole raw HTTP/1.1 request instead of the three above
  --drive L=DIR         map drive letter L to a host directory (repeatable; also
                        KELVO_DRIVE_L=DIR in the environment)

Storing (a file at a stored name is replaced, as pages expect):
)";

constexpr const char* kHelpSteps = R"(Page steps, either:
  --script FILE         a JSON array of steps, run in order:
                          {"put": NAME, "value": V}   property put by name
                          {"get": NAME}               property get by name
                          {"call": NAME, "args": [V...]}  method call by name
                        V: string = text; integer = Integer (16-bit) when it fits,
                        else Long, else Double; other numbers Double; true/false =
                        Boolean -1/0; null = Null; {"currency": "12.3456"} = Currency.
                        Upload runs only where a step calls it.
or human flags, run in the order given, followed by one call of Upload:
  --set NAME=VALUE      property put with the value as text
  --call NAME[=A,B,...] method call with text arguments (none without "=")

Report: {"steps", "Form", "UploadedFileInfo", and every setting and result read back by
member name}. Exit status 0 when a report was printed, 2 for unusable flags or files.
)";

// What ParseOptions collects from the command line. An empty path or text means that the flag was
// not given or was given empty. A parsed result never has both script_path and human_steps filled;
// with neither, Run still adds its call of Upload.
struct Options {
  std::string body_path;
  std::string http_path;
  std::string content_type;
  std::string query;
  std::string script_path;
  std::vector<std::string> drives;
  fs::Durability durability = fs::Durability::kSynced;
  std::vector<PageStep> human_steps;
};

// Cuts at each comma and keeps empty pieces, so there is one argument more than there are commas:
// "a,,b" gives "a", "" and "b", and an empty list gives one empty text. A comma cannot be escaped,
// so a text that holds one needs --script.
std::vector<Variant> SplitArgs(const std::string& list) {
  std::vector<Variant> args;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string piece =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    Text text = FromUtf8(piece);
    args.push_back(Variant(std::move(text)));
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
  return args;
}

// Reads the flags from args[1] on, keeping --set and --call in one list so that they run in the
// order typed. Repeated --drive flags add up, while for the other path and text flags the last one
// wins. Throws std::invalid_argument on a flag it does not know or a combination it refuses.
Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& { return FlagValue(args, i); };
    if (a == "--body") {
      o.body_path = value();
    } else if (a == "--http") {
      o.http_path = value();
    } else if (a == "--content-type") {
      o.content_type = value();
    } else if (a == "--query") {
      o.query = value();
    } else if (a == "--script") {
      o.script_path = value();
    } else if (a == "--drive") {
      o.drives.push_back(value());
    } else if (a == "--no-sync") {
      o.durability = fs::Durability::kUnsynced;
    } else if (a == "--set") {
      const std::string& kv = value();
      // The first "=" divides name from value: "A=b=c" puts "b=c" into A, and "A=" puts an empty
      // text. A missing "=" or an empty name is refused.
      size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) {
        throw std::invalid_argument("--set takes NAME=VALUE");
      }
      o.human_steps.push_back({PageStep::Kind::kPut,
                               FromUtf8(kv.substr(0, eq)),
                               {Variant(FromUtf8(kv.substr(eq + 1)))}});
    } else if (a == "--call") {
      const std::string& call = value();
      size_t eq = call.find('=');
      PageStep step{PageStep::Kind::kCall, FromUtf8(call.substr(0, eq)), {}};
      if (step.name.empty()) {
        throw std::invalid_argument("--call takes NAME[=A,B,...]");
      }
      // "--call X" passes no arguments, while "--call X=" passes one empty text, since SplitArgs
      // never returns an empty list.
      if (eq != std::string::npos) {
        step.args = SplitArgs(call.substr(eq + 1));
      }
      o.human_steps.push_back(std::move(step));
    } else {
      throw std::invalid_argument("unknown option " + a);
    }
  }
  // Checked after the loop, so the order in which the flags were given makes no difference.
  if (!o.script_path.empty() && !o.human_steps.empty()) {
    throw std::invalid_argument("--script and --set/--call do not go together");
  }
  if (!o.http_path.empty() &&
      (!o.body_path.empty() || !o.content_type.empty() || !o.query.empty())) {
    throw std::invalid_argument(
        "--http carries the whole request: no --body, --content-type or --query");
  }
  return o;
}

// A whole raw HTTP/1.1 request read from a file. Throws std::runtime_error.
std::shared_ptr<host::RequestRecord> ReadHttpRequestFile(const std::string& path) {
  try {
    return std::make_shared<host::RequestRecord>(web::ParseRawHttpRequest(ReadWholeFile(path)));
  } catch (const web::HttpRequestError& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

// A raw request is taken whole from its file; otherwise the record is put together from body,
// content type and query, with the method fixed as POST. Without --body, neither shared_body nor
// body is set here.
std::shared_ptr<host::RequestRecord> BuildRequest(const Options& o) {
  if (!o.http_path.empty()) {
    return ReadHttpRequestFile(o.http_path);
  }
  auto record = std::make_shared<host::RequestRecord>();
  if (!o.body_path.empty()) {
    // A regular file is mapped, not read: the body is then held once, by the page cache.
    RefuseDirectory(o.body_path);
    // Standard input is not mapped, and a mapping that comes back null leaves shared_body empty;
    // both cases end in the read below, so one of the two body fields gets filled.
    if (o.body_path != "-") {
      record->shared_body = host::MapWholeFile(o.body_path);
    }
    if (!record->shared_body) {
      record->body = std::make_shared<const std::vector<std::uint8_t>>(ReadWholeFile(o.body_path));
    }
  }
  // Header text arrives as bytes: the code page makes them the host's text.
  record->SetContentType(codepage::BytesToText(
      {reinterpret_cast<const std::uint8_t*>(o.content_type.data()), o.content_type.size()}));
  record->query_string = codepage::BytesToText(
      {reinterpret_cast<const std::uint8_t*>(o.query.data()), o.query.size()});
  record->server_variables[u"REQUEST_METHOD"] = u"POST";
  return record;
}

const char* KindName(PageStep::Kind kind) {
  switch (kind) {
    case PageStep::Kind::kPut:
      return "put";
    case PageStep::Kind::kGet:
      return "get";
    case PageStep::Kind::kCall:
      return "call";
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets a
  // compiler point out a new kind that is not handled here.
  return "step";
}

// What the page's steps leave unsaid that a person would want to hear before the run: a
// member the object does not have, an upload path on a drive nothing maps, or an upload
// without any upload path (the component then stores under the host's root, "\").
void WarnAboutSteps(const std::vector<PageStep>& steps, Dispatch& upload,
                    const fs::DriveMap& drives) {
  // has_path turns true for a put of UpLoadPath whatever the type of its value; only a text value
  // has its drive looked up.
  bool has_path = false;
  bool uploads = false;
  for (const auto& step : steps) {
    uploads = uploads || page::CallsUpload(step);
    // Only a warning: the step stays in the list and is still handed to the run.
    if (!upload.IdOfName(step.name)) {
      std::cerr << "kelvo upload: warning: Upload has no member " << ToUtf8(step.name) << " (the "
                << KindName(step.kind) << " raises 438)\n";
      continue;
    }
    if (step.kind != PageStep::Kind::kPut || !EqualsIgnoreCase(step.name, u"UpLoadPath") ||
        step.args.empty()) {
      continue;
    }
    has_path = true;
    if (step.args[0].IsText()) {
      const std::string path = ToUtf8(step.args[0].ToText());
      if (char letter = UnmappedDrive(path, drives)) {
        std::cerr << "kelvo upload: warning: UpLoadPath " << path << " is on drive " << letter
                  << ":, which no --drive " << letter << "=DIR (or KELVO_DRIVE_" << letter
                  << ") maps: it does not exist\n";
      } else if (const std::string* dir = MappedDirectory(path, drives)) {
        std::error_code ec;
        // The error_code form does not throw; a directory that cannot be examined counts as
        // missing here.
        if (!std::filesystem::is_directory(*dir, ec)) {
          std::cerr << "kelvo upload: warning: UpLoadPath " << path << " is on drive "
                    << path.substr(0, 2) << ", whose directory " << *dir
                    << " does not exist: a drive is never made, so it does not exist either\n";
        }
      }
    }
  }
  if (uploads && !has_path) {
    std::cerr << "kelvo upload: warning: no UpLoadPath is set: files are stored in the host's "
                 "root directory (/); set one with --set UpLoadPath=DIR\n";
  }
}

// Works in three stages: read flags and files, where an exception ends with status 2 before an
// object exists; warn about the steps, which needs the object to look names up; then run the page
// and print. Warnings and errors go to standard error, which leaves standard output to the JSON
// report.
int Run(const std::vector<std::string>& args) {
  // Searched before parsing, so --help works even beside flags that ParseOptions would refuse.
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << kHelp << kNoSyncHelp << "\n" << kHelpSteps;
      return 0;
    }
  }
  Options o;
  std::shared_ptr<host::RequestRecord> record;
  std::vector<PageStep> steps;
  fs::DriveMap drives;
  try {
    o = ParseOptions(args);
    drives = ApplyDriveMappings(o.drives, o.durability);
    record = BuildRequest(o);
    if (!o.script_path.empty()) {
      auto text = ReadWholeFile(o.script_path);
      steps = page::ParsePageScript(std::string(text.begin(), text.end()));
    } else {
      steps = std::move(o.human_steps);
      // With human flags the call of Upload is added after the last step; a script has to call it
      // itself.
      steps.push_back({PageStep::Kind::kCall, u"Upload", {}});
    }
  } catch (const std::exception& e) {
    std::cerr << "kelvo upload: " << e.what() << "\n";
    return 2;
  }

  DispatchRef upload = page::CreateUploadObject();
  WarnAboutSteps(steps, *upload, drives);
  page::JsonArray results;
  try {
    results = page::RunPage(*upload, record, steps);
  } catch (const Failure& f) {
    std::cerr << "kelvo upload: the page failed: " << f.what() << "\n";
    return 2;
  }
  // Written while the collections are read, so that a report of many fields is never held
  // whole.
  auto write = [](const std::string& text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  };
  // A large value is escaped a piece at a time, each piece written as it is made.
  auto large = [&write](const std::shared_ptr<const Text>& value) {
    constexpr size_t kPiece = 1 << 16;
    // The opening quote goes out with the first piece. An empty value skips the loop and comes out
    // as two quotes. The loop ends only if JsonPieceEnd returns an index past `at` each time.
    std::string piece = "\"";
    for (size_t at = 0; at < value->size();) {
      const size_t end = page::JsonPieceEnd(*value, at, kPiece);
      page::AppendJsonChars(piece, TextView(*value).substr(at, end - at));
      write(piece);
      piece.clear();
      at = end;
    }
    piece.push_back('"');
    write(piece);
  };
  // WriteReport gets this string as well as the two writers; what it leaves in it goes out last,
  // with the newline that ends the report.
  std::string report;
  page::WriteReport(*upload, results, report, {write, large});
  report.push_back('\n');
  write(report);
  return 0;
}

}  // namespace

KELVO_COMMAND("upload", "play a page: one request, a page script, a JSON report", Run);

}  // namespace kelvo::tool
