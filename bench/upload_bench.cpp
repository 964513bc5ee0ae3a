// Upload on in-memory requests and an in-memory drive, in body bytes per second: one large
// file, many small fields, many small files, and bodies that pile up fallback delimiters.
// Each iteration is one page: a new Upload object bound to a new request over the same
// body bytes, UpLoadPath set, FileExtensionList called, Upload called once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "component/upload.h"
#include "platform/filesystem/memory_file_system.h"
#include "platform/host/request.h"

namespace kelvo::bench {
namespace {

const Text kContentType = u"multipart/form-data; boundary=----KelvoBenchBoundary7MA4YWxkTrZu0gW";
const std::string kDelimiter = "------KelvoBenchBoundary7MA4YWxkTrZu0gW";

std::string Random(size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i += 8) {
    std::uint64_t x = rng();
    for (size_t k = 0; k < 8 && i + k < n; ++k) s[i + k] = static_cast<char>(x >> (8 * k));
  }
  return s;
}

std::string FieldPart(const std::string& name, const std::string& value) {
  return kDelimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
         "\r\n";
}

std::string FilePart(const std::string& name, const std::string& file, const std::string& data) {
  return kDelimiter + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"; filename=\"C:\\docs\\" + file +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}

std::string Close() { return kDelimiter + "--\r\n"; }

std::string OneLargeFile(size_t size) {
  return FilePart("file1", "big.bin", Random(size, 1)) + Close();
}

std::string SmallFields(int count, size_t value_size) {
  std::string body, value = std::string(value_size, 'v');
  for (int i = 0; i < count; ++i) body += FieldPart("field" + std::to_string(i), value);
  return body + Close();
}

std::string SmallFiles(int count, size_t size) {
  std::string body, data = Random(size, 2);
  for (int i = 0; i < count; ++i) {
    std::string number = std::to_string(i);
    body += FilePart(std::string("file").append(number),
                     std::string("f").append(number).append(".bin"), data);
  }
  return body + Close();
}

// Parts under a delimiter the content type does not announce, every one a "----" line of
// its own that never occurs again: each part is a fallback, and each search for its
// delimiter fails over the whole rest of the body.
std::string FallbackLines(int count, size_t data_size) {
  std::string body, data = std::string(data_size, 'd');
  char id[32];
  for (int i = 0; i < count; ++i) {
    std::uint64_t x = static_cast<std::uint64_t>(i + 1) * 0x9E3779B97F4A7C15ULL;  // one per i
    x = (x ^ (x >> 31)) * 0xBF58476D1CE4E5B9ULL;
    std::snprintf(id, sizeof id, "----%016llx", static_cast<unsigned long long>(x ^ (x >> 29)));
    body +=
        std::string(id) + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n" + data + "\r\n";
  }
  return body;
}

// The same with every "----" line a run of dashes: the places of "----" are too dense for
// the cheap index, so the full suffix-array index answers (the worst case of the bound).
std::string DashRunLines(int count, size_t data_size) {
  std::string body, data = std::string(data_size, 'd'), dashes(32, '-');
  for (int i = 0; i < count; ++i) {
    body += dashes + std::to_string(1000000 + i) +
            "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n";
    body += data + "\r\n";
  }
  return body;
}

void RunUploads(benchmark::State& state, const std::string& body_text, std::int16_t expected) {
  auto fs = std::make_shared<fs::MemoryFileSystem>(std::vector<Text>{u"C:\\up"});
  auto record = std::make_shared<host::RequestRecord>();
  record->body =
      std::make_shared<const std::vector<std::uint8_t>>(body_text.begin(), body_text.end());
  record->SetContentType(kContentType);
  for (auto _ : state) {
    auto upload = std::make_shared<component::Upload>(fs);
    auto request = std::make_shared<host::Request>(record);
    auto context = std::make_shared<host::ScriptingContext>(request);
    upload->Call(u"OnStartPage", {Variant(DispatchRef(context))});
    upload->Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
    upload->Call(u"FileExtensionList");
    std::int16_t result = upload->Call(u"Upload").ToInteger();
    if (result != expected) {
      state.SkipWithError(("Upload answered " + std::to_string(result)).c_str());
      break;
    }
    upload->Call(u"OnEndPage");
    benchmark::DoNotOptimize(upload);
    state.PauseTiming();
    upload.reset();
    fs->Clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body_text.size()));
  state.counters["body_MiB"] = static_cast<double>(body_text.size()) / (1 << 20);
}

void BM_OneFile64MiB(benchmark::State& state) { RunUploads(state, OneLargeFile(64u << 20), 1); }
void BM_SmallFields10000(benchmark::State& state) {
  RunUploads(state, SmallFields(10000, state.range(0)), 1);
}
void BM_SmallFiles1000(benchmark::State& state) {
  RunUploads(state, SmallFiles(1000, state.range(0)), 1);
}
// Without a closing line the walk ends when the body is used up: -7 by design.
void BM_FallbackLines(benchmark::State& state) {
  RunUploads(state, FallbackLines(state.range(0), state.range(1)), -7);
}

void BM_DashRunLines(benchmark::State& state) {
  RunUploads(state, DashRunLines(static_cast<int>(state.range(0)), state.range(1)), -7);
}

BENCHMARK(BM_OneFile64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallFields10000)->Arg(16)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallFiles1000)
    ->Arg(1024)
    ->Arg(64 << 10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FallbackLines)
    ->Args({100000, 16})
    ->Args({20000, 1024})
    ->Args({1000, 64 << 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_DashRunLines)
    ->Args({20000, 16})
    ->Args({2000, 4096})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kelvo::bench

BENCHMARK_MAIN();
