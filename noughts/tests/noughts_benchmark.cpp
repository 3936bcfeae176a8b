// The hit test's full scan of the offset lists, and the building of those lists.
#include <benchmark/benchmark.h>

#include "common/pc/pc.h"
#include "noughts/game.h"

namespace {

void BM_TryPlaceMarkOnATakenCell(benchmark::State& state) {
    pc::Pc machine;
    noughts::BuildCellTables();
    noughts::Board.fill(noughts::Cell::MarkOne);
    for (auto _ : state) benchmark::DoNotOptimize(noughts::TryPlaceMark(159 + 320 * 100, 1));
}
BENCHMARK(BM_TryPlaceMarkOnATakenCell);

void BM_BuildCellTables(benchmark::State& state) {
    for (auto _ : state) {
        noughts::BuildCellTables();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildCellTables);

}  // namespace

BENCHMARK_MAIN();
