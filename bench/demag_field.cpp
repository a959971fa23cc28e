// Demag::UpdateField on 256 x 256 x 4 and 128^3 cells with random M, beside its bound: a bare
// FFTW 3D r2c + c2r pair of the same padded grid (512 x 512 x 8, 256^3), three components,
// FFTW_MEASURE, one thread, planning not timed. Prints ms per evaluation on one thread and on
// all threads, the kernel calculation time, the one-thread ratio to the bound and the speed-up.

#include <fftw3.h>
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "demag/Demag.h"
#include "meshes/Mesh.h"
#include "meshes/MeshOwner.h"
#include "meshes/SimulationSharedData.h"

namespace {

class BenchOwner : public MeshOwner {
    vector_lut<Modules*> none;

public:
    int GetNumMeshes() const override { return 0; }
    MeshBase* GetMesh(int) const override { return nullptr; }
    std::string GetMeshName(int) const override { return ""; }
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    double GetStageTime() const override { return 0.0; }
    DBL2 Get_MonteCarlo_ConeAngleLimits() const override { return DBL2(); }
    void Set_Demag_MonteCarlo_Flag(bool) override {}
    int Get_dwpos_component() const override { return -1; }
    bool IsOutputDataSet(int, const MeshBase*) const override { return false; }
    bool IsOutputDataSet_withRect(int, const MeshBase*) const override { return false; }
    bool IsStageSet(int) const override { return false; }
    const vector_lut<Modules*>& GetSuperMeshModules() const override { return none; }
};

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

double time_field(Demag& d, int threads, int reps)
{
    omp_set_num_threads(threads);
    d.UpdateField();
    double t0 = now_ms();
    for (int r = 0; r < reps; r++) d.UpdateField();
    return (now_ms() - t0) / reps;
}

// bare 3D r2c + c2r of the padded grid, three interleaved components, one thread
double time_fftw_bound(SZ3 N, int reps)
{
    const int dims[3] = {(int)N.z, (int)N.y, (int)N.x};
    const size_t real_count = N.dim() * 3, complex_count = (N.x / 2 + 1) * N.y * N.z * 3;
    double* r = fftw_alloc_real(real_count);
    fftw_complex* c = fftw_alloc_complex(complex_count);
    fftw_plan fwd = fftw_plan_many_dft_r2c(3, dims, 3, r, nullptr, 3, 1, c, nullptr, 3, 1, FFTW_MEASURE);
    fftw_plan inv = fftw_plan_many_dft_c2r(3, dims, 3, c, nullptr, 3, 1, r, nullptr, 3, 1, FFTW_MEASURE);
    for (size_t i = 0; i < real_count; i++) r[i] = (double)(i % 17) - 8.0;
    fftw_execute(fwd);
    fftw_execute(inv);
    double t0 = now_ms();
    for (int k = 0; k < reps; k++) {
        fftw_execute(fwd);
        fftw_execute(inv);
    }
    double t = (now_ms() - t0) / reps;
    fftw_destroy_plan(fwd);
    fftw_destroy_plan(inv);
    fftw_free(r);
    fftw_free(c);
    return t;
}

}  // namespace

int main()
{
    static SimulationSharedData shared(true);
    (void)shared;
    const int all = omp_get_max_threads();
    struct Case {
        SZ3 n;
        int reps;
    } cases[] = {{SZ3(256, 256, 4), 10}, {SZ3(128, 128, 128), 5}};
    for (const Case& c : cases) {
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
        const double one = time_field(d, 1, c.reps);
        const double many = time_field(d, all, c.reps);
        const double bound = time_fftw_bound(d.N, c.reps);
        std::printf("%zux%zux%zu cells (padded %zux%zux%zu): kernel %.0f ms; UpdateField %.1f ms (1 thread), %.1f ms (%d threads); "
                    "FFTW bound %.1f ms; ratio %.2f; speed-up %.2f\n",
                    c.n.x, c.n.y, c.n.z, d.N.x, d.N.y, d.N.z, kernel_ms, one, many, all, bound, one / bound, one / many);
    }
    return 0;
}
