// The GPU demag kernel and module against the CPU ones: kernel arrays (both layouts, periodic
// images, a single cube's -1/3), the demag field of random magnetisations with holes in every
// convolution form (2D in both layouts, quasi-2D of every depth, 3D), on one sub-lattice and on
// two (the field of their average in both), the evaluation speed-up at every level, the
// configuration messages, and failed device allocations.

#include "test_units.h"
#include "gpu/meshes/gpu_mesh_test_support.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convolution/ConvolutionCUDA.h"
#include "core/ConfigChange.h"
#include "demag/Demag.h"
#include "demag/DemagCUDA.h"
#include "demag/DemagKernel.h"
#include "demag/DemagKernelCUDA.h"
#include "gpu/GpuFault.h"
#include "meshes/AFMesh.h"
#include "meshes/FMesh.h"

#if !defined(TAVIK_GPU_CUDA)
#include "platform/cuda_host/emulator.h"
#endif

using namespace gpumeshtest;

namespace {


class KernelOwnerCUDA : public ConvolutionCUDA<KernelOwnerCUDA, DemagKernelCUDA> {
public:
    static std::string type_name_text() { return "class KernelOwnerCUDA"; }
    KernelOwnerCUDA(cuSZ3 n, cuReal3 h) : ConvolutionCUDA(n, h) {}
};

// An owner with the speed-up's answers set by the test.
class SpeedupOwner : public fmeshtest::FMeshOwner {
public:
    bool complete = true;
    int level = 0;
    bool due = true;
    double t = 0.0;
    bool IsTimeStepComplete() const override { return complete; }
    int GetEvaluationSpeedup() const override { return level; }
    bool IsSpeedupUpdateDue() override { return due; }
    double GetSubStepTime() const override { return t; }
};

double largest_norm(const VEC<DBL3>& v)
{
    double m = 0.0;
    for (std::size_t i = 0; i < v.linear_size(); i++) m = std::max(m, v[i].norm());
    return m;
}

VEC<DBL3> difference(const VEC<DBL3>& a, const VEC<DBL3>& b)
{
    VEC<DBL3> d = a;
    for (std::size_t i = 0; i < d.linear_size(); i++) d[i] = a[i] - b[i];
    return d;
}

// every cell within tol of the largest magnitude of scale
void expect_close_to_scale(const VEC<DBL3>& expected, const VEC<DBL3>& actual, double scale, double tol, const std::string& what)
{
    ASSERT_EQ(expected.linear_size(), actual.linear_size()) << what;
    ASSERT_GT(scale, 0.0) << what;
    int bad = 0;
    for (std::size_t i = 0; i < expected.linear_size(); i++)
        if ((expected[i] - actual[i]).norm() > tol * scale && bad++ < 5)
            ADD_FAILURE() << what << ": cell " << i << " off by " << (expected[i] - actual[i]).norm() / scale << " of the largest";
    EXPECT_EQ(bad, 0) << what;
}

////////////////////////////////////////////////////////////////////////////////////////////////
// Kernel arrays

using DemagKernelCUDATest = GpuTest;

struct KernelCase {
    const char* name;
    cuSZ3 n;
    DBL3 h;
    INT3 pbc;
    bool transposed;
};

// The CPU kernel on its own convolution grid, which equals the GPU's for these sizes; the GPU
// arrays hold its values narrowed to float at the GPU layout's places.
TEST_F(DemagKernelCUDATest, KernelArraysAreTheCpuKernelsNarrowedToFloat)
{
    const KernelCase cases[] = {
        {"2D", cuSZ3(6, 5, 1), DBL3(5 * nm, 4 * nm, 3 * nm), INT3(), false},
        {"2D periodic", cuSZ3(5, 4, 1), DBL3(5 * nm, 4 * nm, 3 * nm), INT3(2, 1, 0), false},
        {"2D transposed (N.y 2048)", cuSZ3(3, 1024, 1), DBL3(5 * nm, 2 * nm, 4 * nm), INT3(), true},
        {"3D", cuSZ3(4, 3, 4), DBL3(3 * nm, 4 * nm, 5 * nm), INT3(), true},
        {"3D periodic z", cuSZ3(4, 3, 3), DBL3(4 * nm, 4 * nm, 2 * nm), INT3(0, 1, 2), true},
    };
    for (const KernelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SZ3 n(c.n.x, c.n.y, c.n.z);
        DemagKernel cpu;
        ASSERT_FALSE(cpu.SetConvolutionDimensions(n, c.h, true, c.pbc));
        ASSERT_FALSE(cpu.AllocateKernelMemory());
        ASSERT_FALSE(n.z == 1 ? cpu.Calculate_Demag_Kernels_2D(true) : cpu.Calculate_Demag_Kernels_3D(true));

        KernelOwnerCUDA gpu(c.n, cuReal3(c.h));
        ASSERT_FALSE(gpu.convolution_error_on_create);
        ASSERT_FALSE(gpu.SetDimensions(c.n, cuReal3(c.h), true, c.pbc));
        ASSERT_EQ(SZ3(gpu.N.x, gpu.N.y, gpu.N.z), cpu.N);
        EXPECT_EQ(gpu.transpose_xy, c.transposed);
        ASSERT_FALSE(n.z == 1 ? gpu.Calculate_Demag_Kernels_2D(true, true) : gpu.Calculate_Demag_Kernels_3D(true, true));

        const std::size_t Hx = cpu.N.x / 2 + 1, Hy = cpu.N.y / 2 + 1, Hz = n.z == 1 ? 1 : cpu.N.z / 2 + 1;
        VEC<DBL3> diag, odiag;
        VEC<double> xy;
        ASSERT_TRUE(cuVEC<cuReal3>::copy_all_to_cpu(gpu.Kdiag.dev(), diag));
        ASSERT_TRUE(cuVEC<cuReal3>::copy_all_to_cpu(gpu.Kodiag.dev(), odiag));
        ASSERT_TRUE(cuVEC<float>::copy_all_to_cpu(gpu.K2D_odiag.dev(), xy));
        const SZ3 size = c.transposed ? SZ3(Hy, Hx, Hz) : SZ3(Hx, Hy, Hz);
        ASSERT_EQ(diag.n, size);
        ASSERT_EQ(n.z == 1 ? xy.n : odiag.n, size);
        EXPECT_EQ(n.z == 1 ? odiag.linear_size() : xy.linear_size(), 0u);

        double scale = 0.0;
        for (const DBL3& v : cpu.Kdiag.get_vector()) scale = std::max({scale, std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
        // the float cell ratios and the narrowing: a few float roundings of the largest value
        const double tol = 1e-6 * scale;
        int bad = 0;
        for (std::size_t kz = 0; kz < Hz; kz++)
            for (std::size_t ky = 0; ky < Hy; ky++)
                for (std::size_t kx = 0; kx < Hx; kx++) {
                    const std::size_t from = kx + Hx * (ky + Hy * kz);
                    const std::size_t to = c.transposed ? ky + kx * Hy + kz * Hx * Hy : from;
                    const DBL3 d = diag[to] - cpu.Kdiag[from];
                    double off = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
                    if (n.z == 1) off = std::max(off, std::fabs(xy[to] - cpu.K2D_odiag[from]));
                    else {
                        const DBL3 o = odiag[to] - cpu.Kodiag[from];
                        off = std::max({off, std::fabs(o.x), std::fabs(o.y), std::fabs(o.z)});
                    }
                    if (off > tol && bad++ < 5) ADD_FAILURE() << "frequency " << kx << " " << ky << " " << kz << " off by " << off;
                }
        EXPECT_EQ(bad, 0);
    }
}

// A cube alone: its tensor is its self factor -1/3 at the origin, so every transformed value is
// -1/3 and the off-diagonal kernel vanishes.
TEST_F(DemagKernelCUDATest, ASingleCubeHasMinusOneThirdAtEveryFrequency)
{
    KernelOwnerCUDA gpu(cuSZ3(1, 1, 1), cuReal3(5e-9f));
    ASSERT_FALSE(gpu.convolution_error_on_create);
    ASSERT_FALSE(gpu.Calculate_Demag_Kernels_2D(true, true));
    VEC<DBL3> diag;
    VEC<double> xy;
    ASSERT_TRUE(cuVEC<cuReal3>::copy_all_to_cpu(gpu.Kdiag.dev(), diag));
    ASSERT_TRUE(cuVEC<float>::copy_all_to_cpu(gpu.K2D_odiag.dev(), xy));
    ASSERT_EQ(diag.n, SZ3(2, 2, 1));
    for (std::size_t i = 0; i < 4; i++) {
        for (double v : {diag[i].x, diag[i].y, diag[i].z}) EXPECT_FLOAT_EQ(static_cast<float>(v), -1.0f / 3.0f) << i;
        EXPECT_NEAR(xy[i], 0.0, 1e-7) << i;
    }
}

////////////////////////////////////////////////////////////////////////////////////////////////
// The module

// A ferromagnetic mesh, or with two_sublattices an antiferromagnetic one, with its demag module:
// random M (and M2, of other lengths) with holes, random start values of Heff (and Heff2).
struct DemagMesh {
    std::unique_ptr<Mesh> mesh;
    std::unique_ptr<Demag> demag;
    bool two_sublattices;
    VEC<DBL3> Heff_before, Heff2_before;

    DemagMesh(SpeedupOwner& owner, cuSZ3 n, DBL3 h, INT3 pbc, unsigned seed, bool two_sublattices_ = false)
        : two_sublattices(two_sublattices_)
    {
        const Rect rect(DBL3(), DBL3(h.x * n.x, h.y * n.y, h.z * n.z));
        if (two_sublattices) mesh = std::make_unique<AFMesh>(rect, h, &owner);
        else mesh = std::make_unique<FMesh>(rect, h, &owner);
        demag = std::make_unique<Demag>(mesh.get());
        EXPECT_FALSE(demag->error_on_create);
        EXPECT_FALSE(demag->Set_PBC(pbc));

        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0), len(0.6, 1.4);
        auto random = [&] { return DBL3(u(rng), u(rng), u(rng)).normalized() * (8e5 * len(rng)); };
        for (std::size_t i = 0; i < mesh->M.linear_size(); i++) mesh->M[i] = random();
        if (two_sublattices)
            for (std::size_t i = 0; i < mesh->M2.linear_size(); i++) mesh->M2[i] = random() * 0.5;
        // a hole through every plane, and one cell more
        const DBL3 size = rect.size();
        auto make_holes = [&](VEC_VC<DBL3>& M) {
            M.delrect(Rect(DBL3(h.x, 0, 0), DBL3(2 * h.x, 0.5 * size.y, size.z)));
            M.delrect(Rect(size - h, size));
        };
        make_holes(mesh->M);
        if (two_sublattices) make_holes(mesh->M2);
        Heff_before = mesh->Heff;
        for (std::size_t i = 0; i < Heff_before.linear_size(); i++) Heff_before[i] = DBL3(u(rng), u(rng), u(rng)) * 1e3;
        if (two_sublattices) {
            Heff2_before = mesh->Heff2;
            for (std::size_t i = 0; i < Heff2_before.linear_size(); i++) Heff2_before[i] = DBL3(u(rng), u(rng), u(rng)) * 1e3;
        }
    }
    ~DemagMesh()
    {
        // the module's twin goes before the mesh's
        demag.reset();
        mesh.reset();
    }

    // the CPU's field (Heff; Heff2 is left in the mesh); its energy into energy
    VEC<DBL3> cpu_update(double& energy)
    {
        mesh->Heff = Heff_before;
        if (two_sublattices) mesh->Heff2 = Heff2_before;
        energy = demag->UpdateField();
        return mesh->Heff;
    }
    void to_gpu()
    {
        const ErrorRecord e = mesh->SetGPUState(true);
        ASSERT_FALSE(e) << e.error_code << " " << e.info();
        ASSERT_FALSE(demag->SetGPUState(true));
        ASSERT_NE(demag->pModuleCUDA, nullptr);
    }
    DemagCUDA& twin() { return *dynamic_cast<DemagCUDA*>(demag->pModuleCUDA); }
    // the twin's Heff (Heff2 is left in the mesh twin)
    VEC<DBL3> gpu_update()
    {
        EXPECT_TRUE(cuVEC<cuReal3>::copy_from_cpu(mesh->pMeshCUDA->Heff.dev(), Heff_before));
        if (two_sublattices) {
            EXPECT_TRUE(cuVEC<cuReal3>::copy_from_cpu(mesh->pMeshCUDA->Heff2.dev(), Heff2_before));
        }
        twin().UpdateField();
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
        return gpu_copy(mesh->pMeshCUDA->Heff);
    }
    VEC<DBL3> gpu_Heff2() { return gpu_copy(mesh->pMeshCUDA->Heff2); }
    void to_cpu()
    {
        ASSERT_FALSE(demag->SetGPUState(false));
        ASSERT_FALSE(mesh->SetGPUState(false));
    }
};

class DemagCUDATest : public GpuMeshTest {
protected:
    SpeedupOwner speedup_owner;
};

struct FieldCase {
    const char* name;
    cuSZ3 n;
    DBL3 h;
    INT3 pbc;
    bool two_sublattices = false;
};

// Heff, the display arrays and the energy equal the CPU module's within 1e-5 of the largest
// demag field, in every form of the convolution; on two sub-lattices the field of their average
// is added to both, Heff and Heff2.
TEST_F(DemagCUDATest, FieldAndEnergyEqualTheCpuModule)
{
    emu_team_size(8);
    emu_shuffled_order();
    const FieldCase cases[] = {
        {"2D", cuSZ3(12, 6, 1), DBL3(5 * nm), INT3()},
        {"2D periodic x and y", cuSZ3(10, 6, 1), DBL3(5 * nm, 4 * nm, 3 * nm), INT3(2, 1, 0)},
        {"2D transposed", cuSZ3(2, 1024, 1), DBL3(5 * nm, 2 * nm, 5 * nm), INT3()},
        {"quasi-2D of 4", cuSZ3(8, 5, 2), DBL3(5 * nm, 5 * nm, 2 * nm), INT3()},
        {"quasi-2D of 8, periodic y", cuSZ3(6, 4, 3), DBL3(4 * nm, 5 * nm, 3 * nm), INT3(0, 2, 0)},
        {"quasi-2D of 16", cuSZ3(5, 4, 5), DBL3(5 * nm), INT3()},
        {"quasi-2D of 32", cuSZ3(4, 3, 9), DBL3(5 * nm, 5 * nm, 2 * nm), INT3()},
        {"3D, periodic z", cuSZ3(5, 4, 3), DBL3(5 * nm), INT3(0, 0, 2)},
        {"3D of 17 planes", cuSZ3(3, 2, 17), DBL3(5 * nm, 4 * nm, 2 * nm), INT3()},
        {"two sub-lattices, 2D", cuSZ3(12, 6, 1), DBL3(5 * nm), INT3(), true},
        {"two sub-lattices, quasi-2D of 4, periodic x", cuSZ3(8, 5, 2), DBL3(5 * nm, 5 * nm, 2 * nm), INT3(2, 0, 0), true},
        {"two sub-lattices, 3D, periodic z", cuSZ3(5, 4, 3), DBL3(5 * nm), INT3(0, 0, 2), true},
    };
    unsigned seed = 3;
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        DemagMesh dm(speedup_owner, c.n, c.h, c.pbc, seed++, c.two_sublattices);
        dm.mesh->Module_Heff_Display = MOD_DEMAG;
        dm.mesh->Module_Energy_Display = MOD_DEMAG;
        ASSERT_FALSE(dm.demag->Initialize());
        double cpu_energy = 0.0;
        const VEC<DBL3> cpu = dm.cpu_update(cpu_energy);
        const VEC<DBL3> cpu2 = dm.mesh->Heff2;
        const VEC<DBL3> cpu_field = difference(cpu, dm.Heff_before);
        const double scale = largest_norm(cpu_field);
        ASSERT_NE(cpu_energy, 0.0);
        const VEC<double> cpu_density = dm.demag->Module_energy;
        if (c.two_sublattices) {
            // one field for both sub-lattices
            expect_close_to_scale(cpu_field, difference(cpu2, dm.Heff2_before), scale, 1e-12, "the CPU's field of B");
            EXPECT_EQ(dm.demag->Module_Heff2.linear_size(), 0u);
        }

        dm.to_gpu();
        DemagCUDA& twin = dm.twin();
        ASSERT_FALSE(twin.Initialize());
        ASSERT_TRUE(twin.initialized);
        const VEC<DBL3> gpu = dm.gpu_update();
        expect_close_to_scale(cpu, gpu, scale, 1e-5, "Heff");
        if (c.two_sublattices) expect_close_to_scale(cpu2, dm.gpu_Heff2(), scale, 1e-5, "Heff2");
        expect_close_to_scale(dm.demag->Module_Heff, gpu_copy(twin.Module_Heff), scale, 1e-5, "display field");
        const VEC<double> gpu_density = gpu_copy(twin.Module_energy);
        ASSERT_EQ(gpu_density.linear_size(), cpu_density.linear_size());
        double density_scale = 0.0, density_off = 0.0;
        for (std::size_t i = 0; i < cpu_density.linear_size(); i++) {
            density_scale = std::max(density_scale, std::fabs(cpu_density[i]));
            density_off = std::max(density_off, std::fabs(cpu_density[i] - gpu_density[i]));
        }
        EXPECT_LE(density_off, 1e-5 * density_scale) << "display energy density";
        EXPECT_NEAR(dm.demag->GetEnergy(), cpu_energy, 1e-5 * std::fabs(cpu_energy));
        dm.to_cpu();
    }
}

// One evaluation transforms the three components together: one execution per direction each way
// (4), the z transform of the 3D form one per component (3 each way, 10 in all). The field still
// equals the CPU's, so the batched plans cover the right lines.
TEST_F(DemagCUDATest, AnEvaluationBatchesTheTransformsOfTheThreeComponents)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    struct CountCase {
        const char* name;
        cuSZ3 n;
        unsigned long long transforms;
    };
    const CountCase cases[] = {
        {"2D", cuSZ3(12, 6, 1), 4},
        {"2D transposed", cuSZ3(2, 1024, 1), 4},
        {"quasi-2D of 8", cuSZ3(6, 4, 3), 4},
        {"3D of 17 planes", cuSZ3(3, 2, 17), 10},
    };
    unsigned seed = 40;
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        DemagMesh dm(speedup_owner, c.n, DBL3(5 * nm, 4 * nm, 3 * nm), INT3(), seed++);
        ASSERT_FALSE(dm.demag->Initialize());
        double cpu_energy = 0.0;
        const VEC<DBL3> cpu = dm.cpu_update(cpu_energy);
        const double scale = largest_norm(difference(cpu, dm.Heff_before));
        dm.to_gpu();
        ASSERT_FALSE(dm.twin().Initialize());
        // the upload of Heff first, then the evaluation alone
        EXPECT_TRUE(cuVEC<cuReal3>::copy_from_cpu(dm.mesh->pMeshCUDA->Heff.dev(), dm.Heff_before));
        cuda_host::reset_call_counts();
        dm.twin().UpdateField();
        EXPECT_EQ(cuda_host::call_counts().transforms, c.transforms);
        expect_close_to_scale(cpu, gpu_copy(dm.mesh->pMeshCUDA->Heff), scale, 1e-5, "Heff");
        dm.to_cpu();
    }
#endif
}

// One evaluation of the speed-up sequence: whether it is due and its sub-step time.
struct Evaluation {
    bool due;
    double t;
};

// Due evaluations at 0, 1, 2, ... (in units of 0.1 ps; the steps of a run, stored at their
// start), each followed by one that is not due half a step later (a sub-step of the step that
// starts there); with repeat, one due time comes twice; with a trial, the step after the store is
// full first ends in a trial that is rejected at its due evaluation and taken again from its
// start, with a sub-step half-way.
std::vector<Evaluation> speedup_sequence(int level, bool repeat, bool trial = false)
{
    std::vector<Evaluation> seq;
    const double dt = 1e-13;
    double last = 0.0;
    for (int k = 0; k < 2 * level + 2; k++) {
        const double t = (repeat && k >= 2 ? k - 1 : k) * dt;
        if (trial && k == level + 1) {
            seq.push_back({true, t});
            seq.push_back({false, last});
            seq.push_back({false, 0.5 * (last + t)});
        }
        seq.push_back({true, t});
        seq.push_back({false, k == 0 ? t : t + 0.5 * (t - last)});
        last = t;
    }
    return seq;
}

// M turned about z by an angle that grows with each evaluation, so that every saved field
// differs
VEC_VC<DBL3> turned(const VEC_VC<DBL3>& M0, double angle)
{
    VEC_VC<DBL3> M = M0;
    const double c = std::cos(angle), s = std::sin(angle);
    for (std::size_t i = 0; i < M.linear_size(); i++) {
        const DBL3 m = M0[i];
        M[i] = DBL3(c * m.x - s * m.y, s * m.x + c * m.y, m.z);
    }
    return M;
}

// At every level the twin takes the CPU module's path at each evaluation (direct while filling,
// saved when due, extrapolated otherwise; a rejected trial's saved field dropped), fills and
// overwrites the same slots with the same fields, and gives the CPU's Heff (and on two sub-lattices Heff2) within 1e-5 of the largest
// field, and the CPU's energy (kept by the extrapolated evaluations).
TEST_F(DemagCUDATest, SpeedupLevelsFollowTheCpuModule)
{
    struct SpeedupCase {
        int level;
        bool repeat;
        bool two_sublattices = false;
        bool trial = false;
    };
    const SpeedupCase cases[] = {{1, false}, {2, false}, {3, false},       {4, false},       {5, false},       {6, false},
                                 {3, true},  {1, false, true}, {3, false, true}, {1, false, false, true}, {3, false, false, true}};
    for (const SpeedupCase& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + (c.repeat ? ", a due time repeated" : "") +
                     (c.two_sublattices ? ", two sub-lattices" : "") + (c.trial ? ", a trial rejected" : ""));
        speedup_owner.level = c.level;
        DemagMesh dm(speedup_owner, cuSZ3(10, 6, 2), DBL3(5 * nm, 5 * nm, 3 * nm), INT3(), 11, c.two_sublattices);
        const VEC_VC<DBL3> M0 = dm.mesh->M, M2_0 = dm.mesh->M2;
        const std::vector<Evaluation> seq = speedup_sequence(c.level, c.repeat, c.trial);
        // both sub-lattices turned, B the other way, so that their average changes
        auto turn = [&](std::size_t i) {
            dm.mesh->M = turned(M0, 0.05 * (double)(i + 1));
            if (c.two_sublattices) dm.mesh->M2 = turned(M2_0, -0.08 * (double)(i + 1));
        };

        ASSERT_FALSE(dm.demag->Initialize());
        std::vector<VEC<DBL3>> cpu, cpu2;
        std::vector<int> cpu_counts;
        std::vector<double> cpu_energies;
        for (std::size_t i = 0; i < seq.size(); i++) {
            speedup_owner.due = seq[i].due;
            speedup_owner.t = seq[i].t;
            turn(i);
            double energy = 0.0;
            cpu.push_back(dm.cpu_update(energy));
            cpu2.push_back(dm.mesh->Heff2);
            cpu_counts.push_back(dm.demag->saved_count);
            cpu_energies.push_back(energy);
        }
        EXPECT_EQ(dm.demag->saved_count, c.level);
        // only the rejected trial's field leaves the store
        bool dropped = false;
        for (std::size_t i = 1; i < cpu_counts.size(); i++) dropped = dropped || cpu_counts[i] < cpu_counts[i - 1];
        EXPECT_EQ(dropped, c.trial);
        const double scale = largest_norm(difference(cpu.back(), dm.Heff_before));

        dm.mesh->M = M0;
        dm.mesh->M2 = M2_0;
        dm.to_gpu();
        DemagCUDA& twin = dm.twin();
        ASSERT_FALSE(twin.Initialize());
        for (std::size_t i = 0; i < seq.size(); i++) {
            SCOPED_TRACE("evaluation " + std::to_string(i));
            speedup_owner.due = seq[i].due;
            speedup_owner.t = seq[i].t;
            turn(i);
            ASSERT_TRUE(dm.mesh->pMeshCUDA->copy_magnetisation_from_cpu());
            expect_close_to_scale(cpu[i], dm.gpu_update(), scale, 1e-5, "Heff");
            if (c.two_sublattices) expect_close_to_scale(cpu2[i], dm.gpu_Heff2(), scale, 1e-5, "Heff2");
            EXPECT_EQ(twin.saved_count(), cpu_counts[i]);
            EXPECT_NEAR(twin.GetEnergy(), cpu_energies[i], 1e-5 * std::fabs(cpu_energies[i]));
        }
        // the same fields in the same slots, at the same times
        for (int k = 0; k < c.level; k++) {
            SCOPED_TRACE("slot " + std::to_string(k + 1));
            EXPECT_EQ(twin.saved_times()[k], dm.demag->saved_times[k]);
            expect_close_to_scale(dm.demag->saved_fields[k], gpu_copy(twin.saved_fields[k]), scale, 1e-5, "saved field");
        }
        for (int k = c.level; k < DemagCUDA::MAX_SAVED_FIELDS; k++)
            EXPECT_EQ(get_gpu_value(twin.saved_fields[k].dev().member(&cuVEC<cuReal3>::n)).dim(), 0u);
        dm.to_cpu();
    }
    speedup_owner.level = 0;
}

// Every message empties the store, so evaluations are direct again until the level's due
// evaluations are saved; a message that leaves the sizes keeps the convolution and the sized
// slots, except message 17, which sizes the convolution anew and empties the slots.
TEST_F(DemagCUDATest, MessagesResetTheStoreAndMessage17Redimensions)
{
    speedup_owner.level = 2;
    DemagMesh dm(speedup_owner, cuSZ3(8, 4, 1), DBL3(5 * nm), INT3(), 5);
    dm.to_gpu();
    DemagCUDA& twin = dm.twin();
    ASSERT_FALSE(twin.Initialize());
    const std::size_t cells = dm.mesh->M.linear_size();
    auto slot_cells = [&](int k) { return get_gpu_value(twin.saved_fields[k].dev().member(&cuVEC<cuReal3>::n)).dim(); };
    auto evaluate = [&](bool due, double t) {
        speedup_owner.due = due;
        speedup_owner.t = t;
        dm.gpu_update();
    };
    evaluate(true, 0.0);
    evaluate(true, 1e-13);
    ASSERT_EQ(twin.saved_count(), 2);

    for (int message : {CONFIGCHANGE_PARAMVALUE, CONFIGCHANGE_MAGNETISATION}) {
        SCOPED_TRACE("message " + std::to_string(message));
        ASSERT_FALSE(dm.demag->UpdateConfiguration(message));
        EXPECT_EQ(twin.saved_count(), 0);
        EXPECT_TRUE(twin.initialized);
        EXPECT_EQ(slot_cells(0), cells);
        EXPECT_EQ(slot_cells(1), cells);
        // direct until two due evaluations are saved again
        evaluate(false, 1.5e-13);
        EXPECT_EQ(twin.saved_count(), 0);
        evaluate(true, 2e-13);
        EXPECT_EQ(twin.saved_count(), 1);
        evaluate(true, 3e-13);
        EXPECT_EQ(twin.saved_count(), 2);
    }

    ASSERT_FALSE(dm.demag->UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS));
    EXPECT_FALSE(twin.initialized);
    EXPECT_EQ(twin.saved_count(), 0);
    EXPECT_EQ(slot_cells(0), 0u);
    EXPECT_EQ(slot_cells(1), 0u);
    EXPECT_EQ(SZ3(twin.n.x, twin.n.y, twin.n.z), dm.mesh->n);
    // initialised again: the kernel recalculated, the slots sized, the field the CPU's
    ASSERT_FALSE(twin.Initialize());
    EXPECT_TRUE(twin.initialized);
    EXPECT_EQ(slot_cells(1), cells);
    speedup_owner.level = 0;
    ASSERT_FALSE(dm.demag->Initialize());
    double energy = 0.0;
    const VEC<DBL3> cpu = dm.cpu_update(energy);
    speedup_owner.level = 2;
    evaluate(true, 4e-13);
    expect_close_to_scale(cpu, gpu_copy(dm.mesh->pMeshCUDA->Heff), largest_norm(difference(cpu, dm.Heff_before)), 1e-5, "Heff");
    dm.to_cpu();
    speedup_owner.level = 0;
}

// Whichever device allocation of the twin fails, the module stays on the CPU with code 6 and no
// device memory is left in use; with enough allocations the twin is built.
TEST_F(DemagCUDATest, AFailedDeviceAllocationLeavesTheModuleOnTheCpu)
{
    if (!gpu_emulated) GTEST_SKIP() << "emulator check";
    DemagMesh dm(speedup_owner, cuSZ3(6, 4, 2), DBL3(5 * nm), INT3(), 9);
    ASSERT_FALSE(dm.mesh->SetGPUState(true));
    const std::size_t bytes = device_bytes_in_use();
    bool built = false, refused = false;
    for (int k = 1; k < 400 && !built; k++) {
        emu_fail_allocation(k);
        const ErrorRecord e = dm.demag->SetGPUState(true);
        emu_fail_allocation(0);
        if (e.error_code) {
            refused = true;
            EXPECT_EQ(e.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT) << "allocation " << k;
            EXPECT_EQ(dm.demag->pModuleCUDA, nullptr) << "allocation " << k;
            // an FFT plan the library refused is also recorded as the device fault, naming it
            if (const std::optional<GpuFault> fault = gpu_fault()) {
                EXPECT_EQ(fault->where.rfind("cufftPlanMany ", 0), 0u) << "allocation " << k << ": " << gpu_fault_text(*fault);
                clear_gpu_fault();
            }
        }
        else {
            built = dm.demag->pModuleCUDA != nullptr;
            ASSERT_FALSE(dm.demag->SetGPUState(false));
        }
        EXPECT_EQ(device_bytes_in_use(), bytes) << "allocation " << k;
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(built);
    ASSERT_FALSE(dm.mesh->SetGPUState(false));
}

} // namespace
