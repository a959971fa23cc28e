// The long-range fields of an atomistic mesh beside their FFT bound, and the extrapolated
// evaluation of the speed-up beside one pass over its arrays:
// - Atom_DipoleDipole::UpdateField on 128 x 128 x 16 moments (the moment grid, padded 256 x 256 x 32);
// - Atom_Demag::UpdateField on 256 x 256 x 16 moments with 4 x 4 x 4 macrocells (64 x 64 x 4,
//   padded 128 x 128 x 8);
// each beside three r2c plus three c2r FFTW transforms of its padded grid (bench/fftw_reference.h:
// the plan cache's planner flag, all threads), timed in the same run. Then Atom_Demag at
// speed-up level 3 with all slots filled: the extrapolated evaluation (moments into macrocells,
// the weighted slots plus the self part, macrocells into the moments) beside a loop reading the
// moments and the three slots and adding into the field once.
// Prints ms per call and the ratios. Run with OMP_NUM_THREADS set to the thread count to measure.

#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

#include "bench_support.h"
#include "atomistic/Atom_Demag.h"
#include "atomistic/Atom_DipoleDipole.h"
#include "atomistic/Atom_Mesh_Cubic.h"
#include "fftw_reference.h"
#include "core/CellThreads.h"
#include "core/ConfigChange.h"
#include "meshes/MeshOwner.h"
#include "meshes/SimulationSharedData.h"

namespace {

using bench_support::BenchOwner;

double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<Atom_Mesh_Cubic> make_mesh(BenchOwner& owner, SZ3 n)
{
    const double a = 0.25e-9;
    auto mesh = std::make_unique<Atom_Mesh_Cubic>(Rect(DBL3(), DBL3(n.x * a, n.y * a, n.z * a)), DBL3(a), &owner);
    mesh->pMod.clear_delete();
    std::mt19937 gen(1);
    std::normal_distribution<double> g;
    const double mu = mesh->mu_s.current_value;
    for (size_t i = 0; i < mesh->M1.linear_size(); i++) mesh->M1[i] = DBL3(g(gen), g(gen), g(gen)).normalized() * mu;
    return mesh;
}

template <typename Fn>
double time_ms(Fn&& fn, int reps)
{
    fn();
    const double t0 = now_ms();
    for (int r = 0; r < reps; r++) fn();
    return (now_ms() - t0) / reps;
}

double time_reference(const SZ3& N, int reps)
{
    bench_fftw::ReferencePair p(N);
    return time_ms(
        [&] {
            fftw_execute(p.forward);
            fftw_execute(p.inverse);
        },
        reps);
}

template <typename Module>
bool prepare(Module& m)
{
    if (m.error_on_create || m.UpdateConfiguration(CONFIGCHANGE_MESHRECT) || m.Initialize()) {
        std::printf("set-up failed\n");
        return false;
    }
    return true;
}

}  // namespace

int main()
{
    static SimulationSharedData shared(true);
    (void)shared;
    const int reps = 10;

    {
        BenchOwner owner;
        auto mesh = make_mesh(owner, SZ3(128, 128, 16));
        mesh->h_dm = mesh->h;
        mesh->n_dm = mesh->n;
        Atom_DipoleDipole dd(mesh.get());
        if (!prepare(dd)) return 1;
        const double t = time_ms([&] { dd.UpdateField(); }, reps);
        const double ref = time_reference(dd.N, reps);
        std::printf("Atom_DipoleDipole 128x128x16 (padded %zux%zux%zu): %.2f ms, FFTW pair %.2f ms, ratio %.2f\n", dd.N.x, dd.N.y,
                    dd.N.z, t, ref, t / ref);
    }

    BenchOwner owner;
    auto mesh = make_mesh(owner, SZ3(256, 256, 16));
    if (mesh->Set_Demag_Cellsize(mesh->h * 4.0)) return 1;
    Atom_Demag dm(mesh.get());
    if (!prepare(dm)) return 1;
    const double t = time_ms([&] { dm.UpdateField(); }, reps);
    const double ref = time_reference(dm.N, reps);
    std::printf("Atom_Demag 256x256x16, macrocells 4x4x4 (padded %zux%zux%zu): %.2f ms, FFTW pair %.2f ms, ratio %.2f\n", dm.N.x,
                dm.N.y, dm.N.z, t, ref, t / ref);

    // speed-up level 3: three stored evaluations, then extrapolations
    owner.speedup_level = 3;
    dm.UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS);
    if (!prepare(dm)) return 1;
    for (int k = 1; k <= 3; k++) {
        owner.substep_time = k;
        dm.UpdateField();
    }
    owner.speedup_due = false;
    owner.substep_time = 4.0;
    const double t_extra = time_ms([&] { dm.UpdateField(); }, 5 * reps);

    // one pass: the moments read, three slot-sized arrays read, the field added to once
    const VEC<DBL3>& Hm = dm.macrocell_field();
    std::vector<DBL3> s1(Hm.linear_size(), DBL3(1)), s2 = s1, s3 = s1;
    const int macro = (int)Hm.linear_size(), cells = (int)mesh->M1.linear_size();
    DBL3* heff = mesh->Heff1.data();
    const DBL3* M1 = mesh->M1.data();
    std::vector<DBL3> h(macro);
    const double t_pass = time_ms(
        [&] {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(macro))
            for (int c = 0; c < macro; c++) h[c] = s1[c] * 0.3 + s2[c] * -1.0 + s3[c] * 1.7;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells))
            for (int i = 0; i < cells; i++) heff[i] += M1[i] * 1e-3 + h[i % macro];
        },
        5 * reps);
    std::printf("Atom_Demag extrapolated evaluation: %.3f ms, one pass %.3f ms, ratio %.2f\n", t_extra, t_pass, t_extra / t_pass);
    return 0;
}
