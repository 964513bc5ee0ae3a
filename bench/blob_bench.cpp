// One 64 MiB file stored into a database field by an upload in BLOB-only mode: into a
// SQLite file and into the PostgreSQL server named by KELVO_PG, into a long binary and a
// long text field. Besides the time, each run reports the resident memory the upload added
// at its peak over what the process held before (the body already in memory), in MiB:
// "peak_extra_MiB". Each iteration is one page over the same body bytes, the target row
// set back to empty data first.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "component/upload.h"
#include "platform/filesystem/file_system.h"
#include "platform/host/request.h"

namespace kelvo::bench {
namespace {

constexpr size_t kFileSize = 64u << 20;
const Text kContentType = u"multipart/form-data; boundary=KelvoBlobBench";

// The body: one file part. Binary data is random bytes; text data is printable ASCII, which
// every text column accepts.
std::shared_ptr<const std::vector<std::uint8_t>> Body(bool text) {
  std::mt19937_64 rng(7);
  std::string data(kFileSize, '\0');
  for (size_t i = 0; i < kFileSize; i += 8) {
    std::uint64_t x = rng();
    for (size_t k = 0; k < 8; ++k) {
      const auto b = static_cast<std::uint8_t>(x >> (8 * k));
      data[i + k] = static_cast<char>(text ? 0x20 + b % 95 : b);
    }
  }
  std::string body =
      "--KelvoBlobBench\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"big.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
      data + "\r\n--KelvoBlobBench--\r\n";
  return std::make_shared<const std::vector<std::uint8_t>>(body.begin(), body.end());
}

long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return 0;
}

// Resets the peak resident size to the current one (Linux).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Target {
  Text connection_string;
  std::function<void(const std::string&)> exec;
  std::string table;
};

Target SQLiteTarget() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / "kelvo-blob-bench.db").string();
  static sqlite3* db = [] {
    std::filesystem::remove(path);
    sqlite3* d = nullptr;
    sqlite3_open(path.c_str(), &d);
    return d;
  }();
  return {FromUtf8("Provider=SQLite;Data Source=" + path),
          [](const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); },
          "blob_bench"};
}

Target PostgreSQLTarget() {
  const char* env = std::getenv("KELVO_PG");
  if (!env) return {};
  static PGconn* conn = PQconnectdb(env);
  return {FromUtf8(std::string("Provider=PostgreSQL;") + env),
          [](const std::string& sql) { PQclear(PQexec(conn, sql.c_str())); }, "blob_bench"};
}

void StoreLargeFile(benchmark::State& state, Target target, bool text) {
  if (target.connection_string.empty()) {
    state.SkipWithError("KELVO_PG is not set");
    return;
  }
  const bool sqlite = target.connection_string.find(u"SQLite") != Text::npos;
  target.exec("DROP TABLE IF EXISTS blob_bench");
  target.exec(std::string("CREATE TABLE blob_bench (id INTEGER PRIMARY KEY, data ") +
              (text ? "TEXT" : (sqlite ? "BLOB" : "bytea")) + ")");
  auto record = std::make_shared<host::RequestRecord>();
  record->body = Body(text);
  record->SetContentType(kContentType);
  long peak_extra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    target.exec("DELETE FROM blob_bench");
    target.exec("INSERT INTO blob_bench VALUES (1, '')");
    auto request = std::make_shared<host::Request>(record);
    auto context = std::make_shared<host::ScriptingContext>(request);
    auto upload = std::make_shared<component::Upload>(fs::DefaultFileSystem());
    upload->Call(u"OnStartPage", {Variant(DispatchRef(context))});
    upload->Call(u"FileExtensionList");
    upload->Put(u"ConnectionString", target.connection_string);
    upload->Put(u"BLOBSQL", Text(u"SELECT id, data FROM blob_bench WHERE id = 1"));
    upload->Put(u"BLOBFieldName", Text(u"data"));
    upload->Put(u"LoadintoBLOBOnly", Variant::Boolean(true));
    const long before = StatusKiB("VmRSS:");
    ResetPeak();
    state.ResumeTiming();

    const std::int16_t status = upload->Call(u"Upload").ToInteger();

    state.PauseTiming();
    peak_extra = std::max(peak_extra, StatusKiB("VmHWM:") - before);
    if (status != 1)
      state.SkipWithError(ToUtf8(upload->Get(u"GetLastErrDescription").ToText()).c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  state.counters["peak_extra_MiB"] = static_cast<double>(peak_extra) / 1024.0;
}

BENCHMARK_CAPTURE(StoreLargeFile, sqlite_binary, SQLiteTarget(), false)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreLargeFile, sqlite_text, SQLiteTarget(), true)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreLargeFile, postgresql_binary, PostgreSQLTarget(), false)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreLargeFile, postgresql_text, PostgreSQLTarget(), true)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvo::bench

BENCHMARK_MAIN();
