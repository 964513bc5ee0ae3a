// kelvo attrib: shows and sets the read-only, hidden and system attributes of a file or
// directory as the component's file system sees them.
#include <cstdint>
#include <iostream>
#include <stdexcept>

#include "kelvo/command.h"
#include "kelvo/host_options.h"
#include "platform/automation/failure.h"
#include "platform/filesystem/file_system.h"

namespace kelvo::tool {

namespace {

constexpr const char* kHelp = R"(usage: kelvo attrib [--drive L=DIR]... [+r|-r|+h|-h|+s|-s]... PATH

Sets (+) or clears (-) read-only (r), hidden (h) and system (s) on the Windows path
PATH, then prints its attributes as four columns and the path:

  R H S D  C:\up\a.txt      (a "-" for each attribute not set; D: a directory)

Read-only is the owner's write permission; hidden and system are kept in the extended
attribute user.kelvo.attrib. Exit status 0 when done, 1 when the file system refused,
2 for unusable flags.
)";

// Bits collected from the flags until the path has been checked. Both masks can hold the same bit,
// as with "+r -r"; Run applies clear after set, so such a bit ends up cleared in whichever order
// the flags came.
struct Change {
  std::uint32_t set = 0;
  std::uint32_t clear = 0;
};

// Answers 0 for any other letter, which Run's parser reads as "not an attribute flag".
std::uint32_t BitOf(char letter) {
  switch (letter) {
    case 'r':
    case 'R':
      return fs::kReadOnly;
    case 'h':
    case 'H':
      return fs::kHidden;
    case 's':
    case 'S':
      return fs::kSystem;
    default:
      return 0;
  }
}

std::string Columns(std::uint32_t attributes) {
  std::string out;
  out += (attributes & fs::kReadOnly) ? "R " : "- ";
  out += (attributes & fs::kHidden) ? "H " : "- ";
  out += (attributes & fs::kSystem) ? "S " : "- ";
  out += (attributes & fs::kDirectory) ? "D" : "-";
  return out;
}

// Works in two stages with separate exit codes: anything thrown while reading the arguments gives
// 2 before the target is touched, and a Failure from the file system gives 1.
int Run(std::vector<std::string> args) {
  std::vector<std::string> drives;
  std::string path;
  bool have_path = false;
  Change change;
  try {
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--help") {  // "-h" clears the hidden bit
        std::cout << kHelp;
        return 0;
      }
      if (a == "--drive") {
        if (i + 1 >= args.size()) {
          throw std::invalid_argument("--drive needs a value");
        }
        // The increment consumes the value, so the loop does not go on to parse it as a flag or as
        // PATH.
        drives.push_back(args[++i]);
      } else if (a.size() == 2 && (a[0] == '+' || a[0] == '-') && BitOf(a[1])) {
        (a[0] == '+' ? change.set : change.clear) |= BitOf(a[1]);
      } else if (a.size() == 2 && (a[0] == '+' || a[0] == '-') && a[1] != '-') {
        throw std::invalid_argument("unknown attribute flag " + a +
                                    " (use +r -r for read-only, +h -h for hidden, +s -s for "
                                    "system)");
      } else if (a.rfind("--", 0) == 0 || have_path) {
        // Reached by an unknown long option and by a second path.
        throw std::invalid_argument("unexpected " + a);
      } else {
        path = a;
        have_path = true;
      }
    }
    if (!have_path) {
      throw std::invalid_argument("PATH is missing");
    }
    // Only a warning: the run goes on, and the file system's own answer decides the exit status.
    if (char letter = UnmappedDrive(path, ApplyDriveMappings(drives))) {
      std::cerr << "kelvo attrib: warning: no --drive " << letter << "=DIR (or KELVO_DRIVE_"
                << letter << ") maps drive " << letter << ":, so " << path << " does not exist\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "kelvo attrib: " << e.what() << "\n";
    return 2;
  }

  const Text target = FromUtf8(path);
  try {
    auto fs = fs::DefaultFileSystem();
    std::uint32_t attributes = fs->GetAttributes(target);
    if (change.set || change.clear) {
      constexpr std::uint32_t kSettable = fs::kReadOnly | fs::kHidden | fs::kSystem;
      // Starts from the current bits so that attributes not named keep their state, and masks out
      // the rest, such as the directory bit. With R and D set, "+h -r" goes from R (D masked) to
      // R|H, then to H.
      fs->SetAttributes(target, ((attributes & kSettable) | change.set) & ~change.clear);
      // Read again so that the line printed shows what the file system now reports, not what was
      // asked for.
      attributes = fs->GetAttributes(target);
    }
    std::cout << Columns(attributes) << "  " << path << "\n";
    return 0;
  } catch (const Failure& f) {
    std::cerr << "kelvo attrib: " << path << ": " << ToUtf8(f.description()) << " (" << f.number()
              << ")\n";
    return 1;
  }
}

}  // namespace

KELVO_COMMAND("attrib", "show or set read-only, hidden and system (+r -h ...) of a path", Run);

}  // namespace kelvo::tool
