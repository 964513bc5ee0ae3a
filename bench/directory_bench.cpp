// The upload directory on the real file system, at 1k and 10k files: DirectorySize (the
// one listing an upload with a quota makes), a name-pattern lookup that matches nothing
// (DeleteFile's existence test over the whole directory), and DeleteDir of a tree of that
// many files. "per_file" is the cost of one directory entry; it should stay flat as the
// directory grows.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "platform/automation/failure.h"
#include "platform/filesystem/posix_file_system.h"
#include "storage/delete_methods.h"
#include "storage/directory.h"

namespace kelvo::bench {
namespace {

class Drive {
 public:
  Drive() {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("kelvo-dir-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(root_);
    fs::DriveMap drives;
    drives.Map('C', root_.string());
    fs_ = std::make_shared<fs::PosixFileSystem>(drives);
  }
  ~Drive() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void Fill(const std::string& dir, int files) const {
    std::filesystem::create_directories(root_ / dir);
    for (int i = 0; i < files; ++i) {
      std::ofstream(root_ / dir / ("file" + std::to_string(i) + ".dat")) << "0123456789";
    }
  }
  fs::PosixFileSystem& fs() const { return *fs_; }

 private:
  std::filesystem::path root_;
  std::shared_ptr<fs::PosixFileSystem> fs_;
};

void BM_DirectorySize(benchmark::State& state) {
  Drive drive;
  const int files = static_cast<int>(state.range(0));
  drive.Fill("up", files);
  for (auto _ : state) {
    benchmark::DoNotOptimize(storage::DirectorySize(drive.fs(), u"C:\\up\\"));
  }
  state.counters["per_file"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_PatternWithoutMatch(benchmark::State& state) {
  Drive drive;
  const int files = static_cast<int>(state.range(0));
  drive.Fill("up", files);
  std::optional<Failure> record;
  for (auto _ : state) {
    benchmark::DoNotOptimize(storage::DeleteFileMember(drive.fs(), u"C:\\up\\*.tmp", record));
  }
  state.counters["per_file"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_DeleteDir(benchmark::State& state) {
  Drive drive;
  const int files = static_cast<int>(state.range(0));
  std::optional<Failure> record;
  for (auto _ : state) {
    state.PauseTiming();
    drive.Fill("t/a", files / 2);
    drive.Fill("t/b/c", files - files / 2);
    state.ResumeTiming();
    if (storage::DeleteDirMember(drive.fs(), u"C:\\t", record) != 1)
      state.SkipWithError("not deleted");
  }
  state.counters["per_file"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

BENCHMARK(BM_DirectorySize)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternWithoutMatch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteDir)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kelvo::bench

BENCHMARK_MAIN();
