/*
 * Prepares and serves the data directory that page requests work on, and reads the options that
 * configure it. TakeHostOption fills a PageHostOptions one flag at a time, and PageHost then makes
 * the directories, opens the database table and installs the process-wide file system, in that
 * order. After that, ListUploads and UploadedFile look at the directory afresh on each call,
 * keeping no list in memory. SettingsFor combines the operator's settings with the query of one
 * request.
 */
#include "kelvo/page_host.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "kelvo/host_options.h"
#include "platform/filesystem/file_system.h"

namespace kelvo::tool {

namespace {

// The upload directory as the component names it: a host path without a drive, with "\"
// as the separator and a trailing "\".
Text WindowsPath(const std::filesystem::path& dir) {
  std::string p = dir.string();
  std::replace(p.begin(), p.end(), '/', '\\');
  if (p.empty() || p.back() != '\\') {
    p += '\\';
  }
  return BytesText(p);
}

}  // namespace

// A false answer leaves i untouched, so the caller can try the same argument against its own
// flags.
bool TakeHostOption(PageHostOptions& o, const std::vector<std::string>& args, size_t& i) {
  const std::string& a = args[i];
  // Calling this moves i on to the value, while `a` stays bound to the flag itself. That is why
  // `a` can still be passed next to value() below.
  auto value = [&]() -> const std::string& { return FlagValue(args, i); };
  if (a == "--data") {
    o.data_dir = value();
  } else if (a == "--lock-settings") {
    o.lock_settings = true;
  } else if (a == "--script") {
    // The script is read and parsed while the options are taken, so a bad one stops the start and
    // not a later request.
    auto text = ReadWholeFile(value());
    o.script = ParsePageScript(std::string(text.begin(), text.end()));
  } else if (IsSettingFlag(a)) {
    ApplySettingFlag(o.settings, a, value());
  } else {
    return false;
  }
  return true;
}

const char* HostOptionsHelp() {
  return R"(Data:
  --data DIR            the data directory (default ./var): DIR/uploads holds the
                        uploaded files, DIR/kelvo.db (SQLite) the database store
  --lock-settings       ignore the settings form of the page: only these options count
  --script FILE         a page script (JSON steps, as for `kelvo upload`) run after the
                        settings; Upload is called after it unless the script calls it
)";
}

PageHost::PageHost(const std::string& data_dir) {
  std::error_code ec;
  // A relative directory is fixed against the current directory once, here, so that a later change
  // of directory does not move the store.
  std::filesystem::path data = std::filesystem::absolute(data_dir, ec).lexically_normal();
  if (ec) {
    throw std::runtime_error("cannot use the data directory " + data_dir + ": " + ec.message());
  }
  uploads_ = data / "uploads";
  database_ = data / "kelvo.db";
  // This makes the data directory too, as the parent of uploads, so it must come before the table
  // opens its database file there. Directories that already exist are no error.
  std::filesystem::create_directories(uploads_, ec);
  if (ec) {
    throw std::runtime_error("cannot make the upload directory " + uploads_.string() + ": " +
                             ec.message());
  }
  table_ = std::make_unique<database::BlobTable>(database_.string());
  upload_path_ = WindowsPath(uploads_);
  // The component's file system is one for the whole process: hand it over now, before any
  // request thread asks for it.
  ApplyDriveMappings({});
}

// A directory that cannot be opened gives an empty list, not an exception.
std::vector<DiskFile> PageHost::ListUploads() const {
  std::vector<DiskFile> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(uploads_, ec)) {
    std::error_code fe;
    if (!e.is_regular_file(fe)) {
      continue;
    }
    // If the file vanishes after the check above, file_size answers its error value, which this
    // cast turns into -1.
    out.push_back({e.path().filename().string(), static_cast<std::int64_t>(e.file_size(fe))});
  }
  // Directory order is unspecified; sorting by name keeps the listing steady between requests.
  std::sort(out.begin(), out.end(),
            [](const DiskFile& a, const DiskFile& b) { return a.name < b.name; });
  return out;
}

std::filesystem::path PageHost::UploadedFile(const std::string& name) const {
  // The name must be a single path component, or joining it to uploads_ could lead out of the
  // directory. A NUL is refused because system calls would end the name there and look up a
  // different file.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return {};
  }
  std::filesystem::path p = uploads_ / name;
  std::error_code ec;
  // Only a plain file right there: no link that points elsewhere.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec))) {
    return {};
  }
  return p;
}

PageSettings SettingsFor(const PageHostOptions& o, std::string_view raw_query) {
  // With locked settings the query is not even parsed, so a malformed one cannot throw.
  if (o.lock_settings) {
    return o.settings;
  }
  return SettingsFromQuery(o.settings, raw_query);
}

}  // namespace kelvo::tool
