// A finished file of 16 and 256 MiB handed to an Upload object on the real file system, the
// two ways a host can: its bytes in memory (StoreFinishedFile writes them into a new working
// file, then renames it), or already in a working file the host reserved and filled
// (ReserveFinishedFile; StoreFinishedFile renames that file into place, nothing copied).
// Each with the data synced before the rename and without (a host that chose speed). What a
// host spends filling its working file piece by piece is outside the measured time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "component/finished_file.h"
#include "component/status.h"
#include "component/upload.h"
#include "platform/filesystem/posix_file_system.h"

namespace kelvo::bench {
namespace {

class Drive {
 public:
  explicit Drive(fs::Durability durability) {
    std::random_device rd;
    root_ =
        std::filesystem::temp_directory_path() / ("kelvo-finished-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(root_ / "up");
    fs::DriveMap drives;
    drives.Map('C', root_.string());
    fs_ = std::make_shared<fs::PosixFileSystem>(drives, durability);
  }
  ~Drive() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  std::shared_ptr<component::Upload> NewUpload() const {
    auto upload = std::make_shared<component::Upload>(fs_);
    upload->Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
    upload->Call(u"FileExtensionList");
    return upload;
  }
  fs::PosixFileSystem& fs() const { return *fs_; }

 private:
  std::filesystem::path root_;
  std::shared_ptr<fs::PosixFileSystem> fs_;
};

fs::Durability DurabilityOf(const benchmark::State& state) {
  return state.range(1) != 0 ? fs::Durability::kSynced : fs::Durability::kUnsynced;
}

component::FinishedFile FileOf(std::int64_t length) {
  return {.field_name = u"file",
          .client_name = u"large.bin",
          .file_part_number = 1,
          .raw_query = {},
          .data = {},
          .working_file = {},
          .length = length};
}

void Count(benchmark::State& state, std::int64_t length) {
  state.SetBytesProcessed(state.iterations() * length);
}

// Stores `file` (the measured part), then removes it, unmeasured, for the next round.
// False, with the run marked failed, when it was not stored.
bool StoreOnce(benchmark::State& state, const Drive& drive, const component::FinishedFile& file) {
  if (drive.NewUpload()->StoreFinishedFile(file) != component::kSuccess) {
    state.SkipWithError("not stored");
    return false;
  }
  state.PauseTiming();
  drive.fs().RemoveFile(u"C:\\up\\large.bin");
  state.ResumeTiming();
  return true;
}

void BM_StoreFromMemory(benchmark::State& state) {
  Drive drive(DurabilityOf(state));
  const auto length = static_cast<std::size_t>(state.range(0));
  const ByteArray bytes = ByteArray::Copy(std::vector<std::uint8_t>(length, 'x'));
  for (auto _ : state) {
    component::FinishedFile file = FileOf(static_cast<std::int64_t>(length));
    file.data = bytes;
    if (!StoreOnce(state, drive, file)) {
      break;
    }
  }
  Count(state, static_cast<std::int64_t>(length));
}

void BM_StoreFromWorkingFile(benchmark::State& state) {
  Drive drive(DurabilityOf(state));
  const auto length = static_cast<std::int64_t>(state.range(0));
  const std::vector<std::uint8_t> piece(std::size_t{1} << 20, 'x');
  for (auto _ : state) {
    state.PauseTiming();
    component::FinishedFile file = FileOf(length);
    if (drive.NewUpload()->ReserveFinishedFile(file, file.working_file) != component::kSuccess) {
      state.SkipWithError("not reserved");
      break;
    }
    {
      auto working = drive.fs().OpenForUpdate(file.working_file);
      for (std::int64_t at = 0; at < length; at += std::ssize(piece)) {
        working->WriteAt(static_cast<std::uint64_t>(at), piece);
      }
      working->Close();
    }
    state.ResumeTiming();
    if (!StoreOnce(state, drive, file)) {
      break;
    }
  }
  Count(state, length);
}

// {length, synced}
void Sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t synced : {0, 1}) {
    for (std::int64_t mib : {16, 256}) {
      b->Args({mib << 20, synced});
    }
  }
  b->ArgNames({"bytes", "synced"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_StoreFromMemory)->Apply(Sizes);
BENCHMARK(BM_StoreFromWorkingFile)->Apply(Sizes);

}  // namespace
}  // namespace kelvo::bench

BENCHMARK_MAIN();
