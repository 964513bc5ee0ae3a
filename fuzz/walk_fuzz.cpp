// Fuzzes whole uploads in disk mode on a temporary drive, behind a file system that fails one
// operation the input picks. The input: five setting bytes (flags, quota, the operation to
// fail, its error class), the query string up to the first "\n", the content type up to the
// next, then the body. Prefix, suffix and saved names come from a small fixed set (the
// page's own names are stored as they are); client names and ServerName values come from
// the input. After each upload it checks what a page and the disk must show: a status of the
// table; each stored name's last listed entry on disk with its length; after a rollback no
// file of the call left and every replaced file back; nothing outside the upload directory
// touched; no working file left.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "component/status.h"
#include "component/upload.h"
#include "platform/codepage/codepage.h"
#include "platform/filesystem/posix_file_system.h"
#include "platform/host/request.h"
#include "support/injecting_file_system.h"

using namespace kelvo;
namespace stdfs = std::filesystem;

namespace {

constexpr std::int32_t kClasses[] = {err::kPathFileAccess, err::kDiskFull, err::kDeviceIo,
                                     err::kFileNotFound};
const std::map<std::string, std::string> kBefore = {
    {"a.txt", "the old a"}, {"b.bin", "the old b"}, {"ro.txt", "read only"}};
const std::string kOutside = "outside the upload directory";

struct Drive {
  stdfs::path root;
  std::shared_ptr<fs::PosixFileSystem> fs;
};

Drive& TheDrive() {
  static Drive d = [] {
    char pattern[] = "/tmp/kelvo-walk-fuzz-XXXXXX";
    Drive drive;
    drive.root = mkdtemp(pattern);
    stdfs::create_directories(drive.root / "C");
    fs::DriveMap map;
    map.Map('C', (drive.root / "C").string());
    drive.fs = std::make_shared<fs::PosixFileSystem>(map);
    std::atexit([] {
      std::error_code ec;
      for (auto& e : stdfs::recursive_directory_iterator(TheDrive().root, ec)) {
        chmod(e.path().c_str(), 0700);
      }
      stdfs::remove_all(TheDrive().root, ec);
    });
    return drive;
  }();
  return d;
}

void Reset(const Drive& d) {
  std::error_code ec;
  const stdfs::path up = d.root / "C" / "up";
  if (stdfs::exists(up / "ro.txt", ec)) chmod((up / "ro.txt").c_str(), 0600);
  stdfs::remove_all(d.root / "C", ec);
  stdfs::create_directories(up / "dir");
  std::ofstream(d.root / "C" / "outside.txt", std::ios::binary) << kOutside;
  for (const auto& [name, data] : kBefore) std::ofstream(up / name, std::ios::binary) << data;
  chmod((up / "ro.txt").c_str(), 0400);
}

std::string Read(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An invariant that does not hold names itself before the fuzzer reports the input.
#define CHECK(condition)                                                                     \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "walk_fuzz: %s does not hold (line %d)\n", #condition, __LINE__); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)

std::string Line(const std::uint8_t*& data, std::size_t& size) {
  const auto* nl = static_cast<const std::uint8_t*>(std::memchr(data, '\n', size));
  const std::size_t n = nl ? static_cast<std::size_t>(nl - data) : size;
  std::string line(reinterpret_cast<const char*>(data), n);
  const std::size_t taken = nl ? n + 1 : n;
  data += taken;
  size -= taken;
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint8_t flags = data[0];
  const std::int32_t quota = data[1] * 16;
  const std::uint32_t fail_at = data[2] | ((data[3] & 0x0F) << 8);
  const std::int32_t number = kClasses[data[4] % 4];
  data += 5;
  size -= 5;
  const std::string query = Line(data, size);
  const std::string content_type = Line(data, size);

  Drive& d = TheDrive();
  Reset(d);
  auto faulty =
      std::make_shared<testing::InjectingFileSystem>(d.fs, testing::FailNth(fail_at, number));

  auto record = std::make_shared<host::RequestRecord>();
  record->SetContentType(codepage::BytesToText(
      {reinterpret_cast<const std::uint8_t*>(content_type.data()), content_type.size()}));
  record->body = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  record->query_string =
      codepage::BytesToText({reinterpret_cast<const std::uint8_t*>(query.data()), query.size()});
  auto upload = std::make_shared<component::Upload>(faulty);
  auto context = std::make_shared<host::ScriptingContext>(std::make_shared<host::Request>(record));
  upload->Call(u"OnStartPage", {Variant(DispatchRef(context))});
  upload->Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  if (flags & 1) {
    upload->Call(u"FileExtensionList", {Variant(u"txt"), Variant(u"bin")});
  } else {
    upload->Call(u"FileExtensionList");
  }
  if (flags & 2) upload->Put(u"UserDiskQuota", Variant::Long(quota + 1));
  const bool rollback = !(flags & 4);
  if (!rollback) upload->Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
  if (flags & 8) upload->Put(u"SaveFileWithPrefix", Variant(Text(u"p_")));
  if (flags & 16) upload->Put(u"SaveFileWithSuffix", Variant(Text(u"_s")));
  if (flags & 32) upload->Call(u"SaveUploadedFilesAs", {Variant(u"a.txt"), Variant(u"")});
  if (flags & 64) upload->Put(u"RejectEmptyExtension", Variant::Boolean(false));

  const std::int16_t status = upload->Call(u"Upload").ToInteger();
  const std::int32_t error = upload->Get(u"GetLastErrNum").ToLong();
  std::map<std::string, std::int32_t> listed;  // the last listed entry of each name
  for (const auto& item : EnumerateAll(upload->Get(u"UploadedFileInfo").ToObject())) {
    auto o = item.ToObject();
    listed[codepage::TextToBytes(o->Get(u"FileName").ToText())] = o->Get(u"FileLen").ToLong();
  }
  upload->Call(u"OnEndPage");

  CHECK(component::IsUploadStatus(status));
  // A fault in a step that passes failures over may leave a working file or a file of the
  // call; the other invariants hold whatever failed.
  const bool passed_over = !faulty->failed_op().empty() && error != number;
  const stdfs::path up = d.root / "C" / "up";
  std::size_t outside = 0;
  for (const auto& e : stdfs::directory_iterator(d.root / "C")) {
    ++outside;
    const std::string name = e.path().filename().string();
    CHECK(name == "up" || (name == "outside.txt" && Read(e.path()) == kOutside));
  }
  CHECK(outside == 2);
  std::map<std::string, std::string> after;
  for (const auto& e : stdfs::directory_iterator(up)) {
    const std::string name = e.path().filename().string();
    if (e.is_directory()) {
      CHECK(name == "dir");
      continue;
    }
    after[name] = Read(e.path());
    CHECK(passed_over || !name.starts_with("~kelvo-"));
  }
  // Without a rollback, the file of a part whose listing was refused (457) stays where it
  // was written, over a listed file of the same stored name too.
  const bool unlisted_stays = error == err::kKeyExists && !rollback;
  for (const auto& [name, length] : listed) {
    if (unlisted_stays) {
      CHECK(after.contains(name));
      continue;
    }
    auto it = after.find(name);
    CHECK(it != after.end() && it->second.size() == static_cast<std::size_t>(length));
  }
  // Every status but success ends in the rollback when it is on (a refusal before the walk
  // has written nothing to take back).
  if (rollback && status != component::kSuccess && !passed_over) {
    CHECK(listed.empty());
    // No file of the call left, every replaced file back.
    const std::map<std::string, std::string> before(kBefore.begin(), kBefore.end());
    CHECK(after == before);
  }
  for (const auto& [name, old] : kBefore) {
    if (name == "ro.txt") CHECK(after.count(name) && after[name] == old);
  }
  return 0;
}
