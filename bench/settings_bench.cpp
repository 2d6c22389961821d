// Reading the stored settings: the cost of parsing a settings file of N keys,
// which must grow in step with N (one pass over the text). Prints the time per
// file and per key for 1 000 to 100 000 keys.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/settings/settings_json.h"

namespace {

std::string settingsText(std::int64_t keys) {
    std::string text = "{\n";
    for (std::int64_t i = 0; i < keys; ++i)
        text += "  \"key" + std::to_string(i) + "\": " + std::to_string(i) + (i + 1 < keys ? ",\n" : "\n");
    return text + "}\n";
}

void BM_ParseSettings(benchmark::State& state) {
    const std::string text = settingsText(state.range(0));
    for (auto _ : state) {
        auto parsed = engine::parseSettings(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["keys"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ParseSettings)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
