// The keyed collection at 1k, 10k and 100k entries: adding under a key, finding by key and
// by position, removing by key and by position (front, back and anywhere). Each figure is
// the cost of one operation ("per_op"); it should stay flat as the collection grows.
// Keys are field-like names in mixed case, looked up in another case, in a shuffled order
// so that no run is helped by the order the entries were added in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/automation/collection.h"

namespace kelvo::bench {
namespace {

std::vector<Text> Keys(std::int64_t n, bool upper) {
  std::vector<Text> keys;
  keys.reserve(static_cast<size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    std::string k = (upper ? "FIELD_" : "Field_") + std::to_string(i * 7919 % 1000003);
    keys.push_back(TextFromAscii(k));
  }
  return keys;
}

std::vector<Text> Shuffled(std::vector<Text> keys) {
  std::mt19937 rng(42);
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

void Fill(Collection& c, const std::vector<Text>& keys) {
  std::int32_t i = 0;
  for (const auto& k : keys) c.Add(Variant::Long(++i), k);
}

void PerOp(benchmark::State& state, std::int64_t ops_per_iteration) {
  const auto ops = static_cast<double>(ops_per_iteration * state.iterations());
  state.counters["per_op"] =
      benchmark::Counter(ops, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AddByKey(benchmark::State& state) {
  const auto keys = Keys(state.range(0), false);
  for (auto _ : state) {
    auto c = std::make_unique<Collection>();
    Fill(*c, keys);
    benchmark::DoNotOptimize(c->Count());
    state.PauseTiming();  // the teardown is not adding
    c.reset();
    state.ResumeTiming();
  }
  PerOp(state, state.range(0));
}

void BM_AddRepeatedKey(benchmark::State& state) {
  // Every key already taken, in another case: what joining a repeated field name in Form
  // asks (AddIfNew, which answers without raising 457).
  const auto keys = Keys(state.range(0), false);
  const auto repeats = Shuffled(Keys(state.range(0), true));
  Collection c;
  Fill(c, keys);
  for (auto _ : state) {
    for (const auto& k : repeats) benchmark::DoNotOptimize(c.AddIfNew(Variant(), k));
  }
  PerOp(state, state.range(0));
}

void BM_FindByKey(benchmark::State& state) {
  const auto keys = Keys(state.range(0), false);
  const auto lookups = Shuffled(Keys(state.range(0), true));
  Collection c;
  Fill(c, keys);
  std::vector<Variant> index(lookups.begin(), lookups.end());
  for (auto _ : state) {
    for (const auto& i : index) benchmark::DoNotOptimize(c.Item(i));
  }
  PerOp(state, state.range(0));
}

// For reference: the standard library's hash map over the same keys, folded beforehand,
// in the same shuffled order. Where it grows with size too, the growth is the memory
// hierarchy (the entries no longer fit the caches), not the algorithm.
void BM_ReferenceUnorderedMapFind(benchmark::State& state) {
  std::unordered_map<Text, std::int32_t> map;
  std::int32_t n = 0;
  for (const auto& k : Keys(state.range(0), true)) map.emplace(k, ++n);
  const auto lookups = Shuffled(Keys(state.range(0), true));
  for (auto _ : state) {
    for (const auto& k : lookups) benchmark::DoNotOptimize(map.find(k));
  }
  PerOp(state, state.range(0));
}

void BM_FindByPosition(benchmark::State& state) {
  const auto n = state.range(0);
  Collection c;
  Fill(c, Keys(n, false));
  std::vector<Variant> index;
  std::mt19937 rng(7);
  for (std::int64_t i = 0; i < n; ++i)
    index.push_back(Variant::Long(1 + static_cast<std::int32_t>(rng() % n)));
  for (auto _ : state) {
    for (const auto& i : index) benchmark::DoNotOptimize(c.Item(i));
  }
  PerOp(state, n);
}

void BM_RemoveByKey(benchmark::State& state) {
  const auto keys = Keys(state.range(0), false);
  std::vector<Variant> index;
  for (const auto& k : Shuffled(Keys(state.range(0), true))) index.emplace_back(k);
  for (auto _ : state) {
    state.PauseTiming();
    Collection c;
    Fill(c, keys);
    state.ResumeTiming();
    for (const auto& i : index) c.Remove(i);
    benchmark::DoNotOptimize(c.Count());
  }
  PerOp(state, state.range(0));
}

enum class Where { kFront, kBack, kAnywhere };

template <Where where>
void BM_RemoveByPosition(benchmark::State& state) {
  const auto n = state.range(0);
  const auto keys = Keys(n, false);
  // Positions chosen beforehand for each remaining count, so the timing holds no random
  // number generation.
  std::vector<Variant> index;
  std::mt19937 rng(11);
  for (std::int64_t left = n; left > 0; --left) {
    const auto p = where == Where::kFront  ? 1
                   : where == Where::kBack ? left
                                           : 1 + static_cast<std::int64_t>(rng() % left);
    index.push_back(Variant::Long(static_cast<std::int32_t>(p)));
  }
  for (auto _ : state) {
    state.PauseTiming();
    Collection c;
    Fill(c, keys);
    state.ResumeTiming();
    for (const auto& i : index) c.Remove(i);
    benchmark::DoNotOptimize(c.Count());
  }
  PerOp(state, n);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_AddByKey)->Apply(Sizes);
BENCHMARK(BM_AddRepeatedKey)->Apply(Sizes);
BENCHMARK(BM_FindByKey)->Apply(Sizes);
BENCHMARK(BM_ReferenceUnorderedMapFind)->Apply(Sizes);
BENCHMARK(BM_FindByPosition)->Apply(Sizes);
BENCHMARK(BM_RemoveByKey)->Apply(Sizes);
BENCHMARK(BM_RemoveByPosition<Where::kFront>)->Apply(Sizes);
BENCHMARK(BM_RemoveByPosition<Where::kBack>)->Apply(Sizes);
BENCHMARK(BM_RemoveByPosition<Where::kAnywhere>)->Apply(Sizes);

}  // namespace
}  // namespace kelvo::bench

BENCHMARK_MAIN();
