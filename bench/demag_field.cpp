// Demag::UpdateField on 200 x 50 x 1 (the standard-problem-4 film), 256 x 256 x 4, 32^3 and 128^3
// cells with random M, beside its reference: a bare FFTW r2c + c2r pair of the same padded grid
// (400 x 100, 512 x 512 x 8, 64^3, 256^3), three interleaved
// components, planned outside the timed loop, on one thread and on all threads (FFTW's threaded
// planner when libfftw3_omp is there). The reference is planned with FFTW_MEASURE (the patient
// planner takes many minutes on these grids and the estimating one picks plans several times
// slower), or with the convolution's own planner flag (TAVIK_FFTW_PLANNER) when the program's
// argument is "same". Prints the kernel calculation time, the fastest evaluation of several
// (the least disturbed measure on a shared machine) on one thread and on all threads
// (OMP_NUM_THREADS), each measured in turn with the reference of the same thread count, their
// ratios and the speed-up from one thread to all. Further arguments "film", "thin", "small",
// "cube" run only those cases; "profile" runs only evaluations (no reference) on all threads, for a
// profiler.

#include <fftw3.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>

#include "bench_support.h"
#include "fftw_reference.h"
#include "demag/Demag.h"
#include "meshes/Mesh.h"
#include "meshes/MeshOwner.h"
#include "meshes/SimulationSharedData.h"

namespace {

using bench_support::BenchOwner;

// a ferromagnetic mesh holding just M and Heff
class BenchMesh : public Mesh {
public:
    BenchMesh(SZ3 n_, DBL3 h_, MeshOwner* owner) : Mesh(MESHTYPE_FERROMAGNETIC, owner)
    {
        h = h_;
        n = n_;
        meshRect = Rect(DBL3(), DBL3(n.x * h.x, n.y * h.y, n.z * h.z));
        M.assign(h, meshRect, DBL3());
        Heff.assign(h, meshRect, DBL3());
        std::mt19937 gen(1);
        std::uniform_real_distribution<double> u(-8e5, 8e5);
        for (size_t i = 0; i < M.linear_size(); i++) M[i] = DBL3(u(gen), u(gen), u(gen));
    }
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    ErrorRecord SetGPUState(bool) override { return ErrorRecord(); }
    void PrepareNewIteration() override {}
    void PrepareNewIterationCUDA() override {}
    double CheckMoveMesh() override { return 0.0; }
};

double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The fastest of reps evaluations and the fastest of reps bare 3D r2c + c2r pairs of the padded
// grid on this many threads, measured in turn (evaluation, pair, evaluation, ...) so that both
// see the same load of a shared machine; the pair is planned before the timed loop.
struct SideBySide {
    double field = 1e300, reference = 1e300;
};

SideBySide time_side_by_side(Demag& d, int threads, int reps, unsigned flag)
{
    const SZ3 N = d.N;
    const int dims[3] = {(int)N.z, (int)N.y, (int)N.x};
    const size_t real_count = N.dim() * 3, complex_count = (N.x / 2 + 1) * N.y * N.z * 3;
    double* r = fftw_alloc_real(real_count);
    fftw_complex* c = fftw_alloc_complex(complex_count);
    fftw_plan fwd = nullptr, inv = nullptr;
    {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        bench_fftw::ThreadedFFTW& threaded = bench_fftw::threaded_fftw();
        if (threaded.available) threaded.plan_with_nthreads(threads);
        fwd = fftw_plan_many_dft_r2c(3, dims, 3, r, nullptr, 3, 1, c, nullptr, 3, 1, flag);
        inv = fftw_plan_many_dft_c2r(3, dims, 3, c, nullptr, 3, 1, r, nullptr, 3, 1, flag);
        if (threaded.available) threaded.plan_with_nthreads(1);
    }
    if (threads > 1 && !bench_fftw::threaded_fftw().available) std::printf("(no threaded FFTW: one-thread reference)\n");
    for (size_t i = 0; i < real_count; i++) r[i] = (double)(i % 17) - 8.0;

    omp_set_num_threads(threads);
    d.UpdateField();
    fftw_execute(fwd);
    fftw_execute(inv);
    SideBySide fastest;
    for (int k = 0; k < reps; k++) {
        double t0 = now_ms();
        d.UpdateField();
        fastest.field = std::min(fastest.field, now_ms() - t0);
        t0 = now_ms();
        fftw_execute(fwd);
        fftw_execute(inv);
        fastest.reference = std::min(fastest.reference, now_ms() - t0);
    }
    {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        fftw_destroy_plan(fwd);
        fftw_destroy_plan(inv);
    }
    fftw_free(r);
    fftw_free(c);
    return fastest;
}

const char* flag_name(unsigned flag)
{
    if (flag == (unsigned)FFTW_ESTIMATE) return "estimate";
    if (flag == (unsigned)FFTW_MEASURE) return "measure";
    return "patient";
}

}  // namespace

int main(int argc, char** argv)
{
    // arguments: "same" (the reference takes the convolution's planner flag) and the cases to run
    // ("film", "thin", "cube"; all when none is named)
    bool same = false, profile = false;
    std::string only;
    for (int a = 1; a < argc; a++) {
        if (std::string(argv[a]) == "same") same = true;
        else if (std::string(argv[a]) == "profile") profile = true;
        else only += std::string(" ") + argv[a] + " ";
    }
    const unsigned reference_flag = same ? fftw_planner_flag() : (unsigned)FFTW_MEASURE;
    static SimulationSharedData shared(true);
    (void)shared;
    const int all = omp_get_max_threads();
    struct Case {
        const char* name;
        SZ3 n;
        int reps;
    } cases[] = {{"film", SZ3(200, 50, 1), 200}, {"thin", SZ3(256, 256, 4), 20}, {"small", SZ3(32, 32, 32), 100},
                   {"cube", SZ3(128, 128, 128), 8}};
    for (const Case& c : cases) {
        if (!only.empty() && only.find(std::string(" ") + c.name + " ") == std::string::npos) continue;
        BenchOwner owner;
        BenchMesh mesh(c.n, DBL3(2e-9), &owner);
        Demag d(&mesh);
        if (d.error_on_create) {
            std::printf("sizing failed\n");
            return 1;
        }
        double t0 = now_ms();
        ErrorRecord e = d.Initialize();
        const double kernel_ms = now_ms() - t0;
        if (e) {
            std::printf("initialisation failed\n");
            return 1;
        }
        if (profile) {
            double fastest = 1e300;
            for (int k = 0; k < 5 * c.reps; k++) {
                const double t = now_ms();
                d.UpdateField();
                fastest = std::min(fastest, now_ms() - t);
            }
            std::printf("%zux%zux%zu cells, %d threads: UpdateField %.3f ms\n", c.n.x, c.n.y, c.n.z, all, fastest);

            continue;
        }
        const SideBySide single = time_side_by_side(d, 1, c.reps, reference_flag);
        const SideBySide threaded = time_side_by_side(d, all, c.reps, reference_flag);
        const double one = single.field, many = threaded.field;
        const double ref_one = single.reference, ref_many = threaded.reference;
        std::printf("%zux%zux%zu cells (padded %zux%zux%zu), planner %s, reference planner %s: kernel %.0f ms\n"
                    "  1 thread:   UpdateField %.2f ms, FFTW pair %.2f ms, ratio %.3f\n"
                    "  %d threads: UpdateField %.2f ms, FFTW pair %.2f ms, ratio %.3f\n"
                    "  UpdateField speed-up from 1 to %d threads %.2f (FFTW pair %.2f)\n",
                    c.n.x, c.n.y, c.n.z, d.N.x, d.N.y, d.N.z,
                    flag_name(fftw_planner_flag()), flag_name(reference_flag), kernel_ms, one, ref_one,
                    one / ref_one, all, many, ref_many, many / ref_many, all, one / many, ref_one / ref_many);
    }
    return 0;
}
