// The representation of the mesh view: one record per cell of a 128 x 128 x 32 vector mesh at
// full detail (arrows turned, coloured and faded), beside a plain copy of the same records'
// bytes, the least any rebuild of them could cost.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ui/DisplayRecords.h"

namespace {

struct Scene {
    VEC<DBL3> m;
    PhysQRep rep;
    Scene()
    {
        m.assign(DBL3(5e-9), Rect(DBL3(), DBL3(128 * 5e-9, 128 * 5e-9, 32 * 5e-9)), DBL3());
        for (size_t i = 0; i < m.linear_size(); i++) {
            const double a = 0.001 * i, b = 0.0007 * i;
            m[i] = DBL3(std::sin(a) * std::cos(b), std::sin(a) * std::sin(b), std::cos(a)) * 8e5;
        }
        rep.m_to_l = 1e8;
        rep.focusRect = m.rect;
        // every mesh cell shown
        rep.detail_level = 1e-10;
    }
    void build() { rep.CalculateRepresentation({PhysQ(&m, 1, 0).set_focus(true, "m")}); }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_Representation128x128x32(benchmark::State& state)
{
    Scene& s = scene();
    s.build();
    for (auto _ : state) {
        s.build();
        benchmark::DoNotOptimize(s.rep.physQRep[0].transform.records.data());
    }
    state.counters["records"] = (double)s.rep.physQRep[0].transform.linear_size();
}

void BM_CopyOfTheRecordsBytes(benchmark::State& state)
{
    Scene& s = scene();
    s.build();
    const auto& records = s.rep.physQRep[0].transform.records;
    const size_t bytes = records.size() * sizeof(CBObjectTransform);
    std::vector<unsigned char> copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), records.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.counters["MB"] = bytes / 1e6;
}

} // namespace

BENCHMARK(BM_Representation128x128x32)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CopyOfTheRecordsBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();
