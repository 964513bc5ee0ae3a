// kelvo delete-file / kelvo delete-dir: the page's two utility methods, called by member
// name on a new Upload object, with the status and, after a failure, the error record.
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "kelvo/command.h"
#include "kelvo/host_options.h"
#include "page/object_factory.h"
#include "platform/automation/failure.h"
#include "platform/filesystem/file_system.h"

namespace kelvo::tool {

namespace {

// This text is a printf format: RunDelete fills the first %s with the subcommand and the second
// with the method name. A literal percent sign added here would have to be written twice.
constexpr const char* kHelp = R"(usage: kelvo %s [--drive L=DIR]... PATH

Calls %s on a new Upload object with the Windows path PATH (drive letters as
mapped by --drive L=DIR or KELVO_DRIVE_L=DIR; a path without a drive is a host path)
and prints

  status: 1 | 0 | -1     done | nothing of that name (hidden and system files are
                         left alone; a note on stderr names them) | failed

and after a failure the error record (GetLastErrNum, GetLastErrSource,
GetLastErrDescription), one per line. Exit status 0 for 1 and 0, 1 for -1, 2 for
unusable flags.
)";

// The drive mappings are kept as typed; ApplyDriveMappings checks their form later.
struct Options {
  std::vector<std::string> drives;
  std::string path;
};

// Exactly one PATH must come out of this, and a missing or second one throws. The have_path flag,
// not an empty string, records that it was given, so an empty argument counts as a PATH too.
Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  bool have_path = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--drive") {
      if (i + 1 >= args.size()) {
        throw std::invalid_argument("--drive needs a value");
      }
      o.drives.push_back(args[++i]);
    } else if (a == "--") {
      // The argument after "--" is the PATH even when it starts with two dashes, as in "--
      // --old.txt". Parsing then goes on, so a --drive after it still counts.
      if (i + 1 >= args.size() || have_path) {
        throw std::invalid_argument("one PATH, please");
      }
      o.path = args[++i];
      have_path = true;
    } else if (a.rfind("--", 0) == 0) {
      throw std::invalid_argument("unknown option " + a);
    } else {
      if (have_path) {
        throw std::invalid_argument("one PATH, please");
      }
      o.path = a;
      have_path = true;
    }
  }
  if (!have_path) {
    throw std::invalid_argument("PATH is missing");
  }
  return o;
}

// DeleteFile passes over hidden and system files, so "nothing of that name" can mean that
// the only match is hidden: say so, or the person looks for a typing mistake.
void NoteHiddenMatches(const Text& pattern) {
  // Names are gathered first and printed after the enumeration has closed; if it fails half way,
  // the names found so far are dropped and no note appears.
  std::vector<std::string> hidden;
  try {
    auto entries = fs::DefaultFileSystem()->Enumerate(pattern);
    while (auto e = entries->Next()) {
      // Directories are left out, because the note is about files that DeleteFile passed over.
      if (!(e->attributes & fs::kDirectory) && (e->attributes & (fs::kHidden | fs::kSystem))) {
        hidden.push_back(ToUtf8(e->name));
      }
    }
    entries->Close();
  } catch (const Failure&) {
    return;  // nothing there at all: the status said it
  }
  for (const auto& h : hidden) {
    std::cerr << "kelvo delete-file: " << h
              << " matches but is hidden or system, and DeleteFile leaves those alone (clear the "
                 "bits with kelvo attrib -h -s)\n";
  }
}

// Help is looked for before any parsing, so --help works even beside arguments that ParseOptions
// would refuse.
int RunDelete(const char* name, const char16_t* method, const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::string m = ToUtf8(method);
      std::printf(kHelp, name, m.c_str());
      return 0;
    }
  }
  Options o;
  try {
    o = ParseOptions(args);
    // The mappings must be in force before the Upload object is created below, since they replace
    // the default file system. An unmapped drive only earns a warning: the call still runs and
    // reports its own status.
    if (char letter = UnmappedDrive(o.path, ApplyDriveMappings(o.drives))) {
      std::cerr << "kelvo " << name << ": warning: no --drive " << letter << "=DIR (or KELVO_DRIVE_"
                << letter << ") maps drive " << letter << ":, so " << o.path << " does not exist\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "kelvo " << name << ": " << e.what() << "\n";
    return 2;
  }
  // One object serves the call and the reads after it, because the error record is read back from
  // the object that failed.
  DispatchRef upload = page::CreateUploadObject();
  const Text path = FromUtf8(o.path);
  const std::int16_t status = upload->Call(method, {Variant(path)}).ToInteger();
  std::cout << "status: " << status << "\n";
  // The view makes this a comparison of characters; comparing the bare pointers would compare
  // addresses. DeleteDir gets no such note.
  if (status == 0 && std::u16string_view(method) == u"DeleteFile") {
    NoteHiddenMatches(path);
  }
  // Both 1 and 0 end here with exit status 0, so a script that must tell "deleted" from "nothing
  // there" has to read the status line.
  if (status != -1) {
    return 0;
  }
  std::cout << "GetLastErrNum: " << upload->Get(u"GetLastErrNum").ToLong() << "\n"
            << "GetLastErrSource: " << ToUtf8(upload->Get(u"GetLastErrSource").ToText()) << "\n"
            << "GetLastErrDescription: " << ToUtf8(upload->Get(u"GetLastErrDescription").ToText())
            << "\n";
  return 1;
}

// These two wrappers only bind the names, giving RunDelete the signature that KELVO_COMMAND
// registers.
int RunDeleteFile(std::vector<std::string> args) {  // NOLINT(performance-unnecessary-value-param)
  return RunDelete("delete-file", u"DeleteFile", args);
}
int RunDeleteDir(std::vector<std::string> args) {  // NOLINT(performance-unnecessary-value-param)
  return RunDelete("delete-dir", u"DeleteDir", args);
}

}  // namespace

KELVO_COMMAND("delete-file", "DeleteFile of a path or name pattern: status and error record",
              RunDeleteFile);
KELVO_COMMAND("delete-dir", "DeleteDir of a directory tree: status and error record", RunDeleteDir);

}  // namespace kelvo::tool
