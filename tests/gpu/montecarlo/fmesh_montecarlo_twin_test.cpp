// The ferromagnetic Monte Carlo sweep on the device: the checkerboard, the energy change of each
// module against the CPU module, the moves (cone angle 0, above the Curie temperature, cells
// that take no move), the measuring rule of the acceptance rate, and a macrospin ensemble in an
// applied field against the Langevin function and the CPU sweep.

#include "gpu/modules/module_twin_test_support.h"

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "demag/Demag_N.h"
#include "gpu/cuRedBlackSweep.h"
#include "meshes/FMeshCUDA.h"
#include "meshes/FMeshCUDA_MonteCarlo.h"
#include "modules/Anisotropy_Biaxial.h"
#include "modules/Anisotropy_Cubic.h"
#include "modules/Anisotropy_Tensorial.h"
#include "modules/Anisotropy_Uniaxial.h"
#include "modules/DMExchange.h"
#include "modules/Exch_6ngbr_Neu.h"
#include "modules/LocalModules.h"
#include "modules/Zeeman.h"

using namespace gpumoduletest;

namespace {

// a device array filled from the host, freed with the object
template <typename T>
struct DeviceArray {
    T* p = nullptr;
    int count = 0;
    explicit DeviceArray(const std::vector<T>& v) : count(static_cast<int>(v.size()))
    {
        EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&p), std::max(count, 1) * sizeof(T)), cudaSuccess);
        if (count) {
            EXPECT_EQ(cudaMemcpy(p, v.data(), count * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
        }
    }
    ~DeviceArray() { cudaFree(p); }
    std::vector<T> read() const
    {
        std::vector<T> v(count);
        if (count) {
            EXPECT_EQ(cudaMemcpy(v.data(), p, count * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
        }
        return v;
    }
};

// the cells each colour's kernel takes: every cell once, red (0) where i + j + k is even
// (a fixture of the device tests: it launches kernels, so it skips without a device)
class GpuMonteCarloColours : public GpuTest {};

TEST_F(GpuMonteCarloColours, EachCellOnceAndFaceNeighboursOfOtherColour)
{
    for (const cuSZ3 n : {cuSZ3(3, 2, 2), cuSZ3(4, 3, 2), cuSZ3(3, 3, 3), cuSZ3(2, 2, 1), cuSZ3(5, 4, 3), cuSZ3(1, 1, 1)}) {
        const int dim = static_cast<int>(n.dim()), threads = (dim + 1) / 2;
        const std::string what = std::to_string(n.x) + "x" + std::to_string(n.y) + "x" + std::to_string(n.z);
        std::vector<int> colour_of(dim, -1);
        for (int colour = 0; colour < 2; colour++) {
            DeviceArray<int> out(std::vector<int>(threads, -2));
            ASSERT_EQ(fmesh_mc_cuda::launch_colour_cells(n, colour, out.p, threads), cudaSuccess);
            for (int idx : out.read()) {
                ASSERT_GE(idx, 0) << what;
                if (idx == dim) continue;
                ASSERT_LT(idx, dim) << what;
                EXPECT_EQ(colour_of[idx], -1) << what << ": cell " << idx << " taken twice";
                colour_of[idx] = colour;
            }
        }
        const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
        for (int k = 0; k < nz; k++)
            for (int j = 0; j < ny; j++)
                for (int i = 0; i < nx; i++) {
                    const int idx = i + (j + k * ny) * nx;
                    EXPECT_EQ(colour_of[idx], (i + j + k) % 2) << what << ": cell " << idx;
                    // every face neighbour of the other colour
                    if (i + 1 < nx) {
                        EXPECT_NE(colour_of[idx], colour_of[idx + 1]) << what;
                    }
                    if (j + 1 < ny) {
                        EXPECT_NE(colour_of[idx], colour_of[idx + nx]) << what;
                    }
                    if (k + 1 < nz) {
                        EXPECT_NE(colour_of[idx], colour_of[idx + nx * ny]) << what;
                    }
                }
    }
}

// The seam passes of odd periodic axes: together they take every seam cell once and no other
// cell, two per odd periodic axis, and no pass holds two face neighbours (across a periodic wrap
// too), so the cells of a pass may move side by side.
TEST_F(GpuMonteCarloColours, SeamPassesTakeEachSeamCellOnceAndNoFaceNeighboursTogether)
{
    struct Case {
        cuSZ3 n;
        INT3 pbc;
    };
    for (const Case& c : {Case{cuSZ3(3, 2, 2), INT3(1, 0, 0)}, Case{cuSZ3(3, 4, 2), INT3(1, 1, 1)}, Case{cuSZ3(5, 4, 3), INT3(1, 1, 1)},
                          Case{cuSZ3(3, 3, 3), INT3(1, 1, 1)}, Case{cuSZ3(4, 5, 3), INT3(0, 1, 1)}, Case{cuSZ3(1, 3, 2), INT3(1, 1, 0)},
                          Case{cuSZ3(5, 1, 1), INT3(1, 1, 1)}, Case{cuSZ3(7, 3, 1), INT3(1, 1, 0)}}) {
        const int nx = static_cast<int>(c.n.x), ny = static_cast<int>(c.n.y), nz = static_cast<int>(c.n.z), dim = nx * ny * nz;
        const std::string what = std::to_string(nx) + "x" + std::to_string(ny) + "x" + std::to_string(nz) + " pbc " +
                                 std::to_string(c.pbc.x) + std::to_string(c.pbc.y) + std::to_string(c.pbc.z);
        const int axes = red_black::odd_periodic_axes(c.n.x, c.n.y, c.n.z, c.pbc.x, c.pbc.y, c.pbc.z);
        const int odd = ((c.pbc.x && nx % 2) ? 1 : 0) + ((c.pbc.y && ny % 2) ? 1 : 0) + ((c.pbc.z && nz % 2) ? 1 : 0);
        ASSERT_EQ(red_black::seam_passes(axes), 2 * odd) << what;
        const int threads = static_cast<int>(red_black::seam_threads(c.n.x, c.n.y, c.n.z, axes));
        std::vector<int> pass_of(dim, -1);
        for (int p = 0; p < red_black::seam_passes(axes); p++) {
            DeviceArray<int> out(std::vector<int>(threads, -2));
            ASSERT_EQ(fmesh_mc_cuda::launch_seam_cells(c.n, axes, p, out.p, threads), cudaSuccess);
            for (int idx : out.read()) {
                ASSERT_GE(idx, 0) << what;
                if (idx == dim) continue;
                ASSERT_LT(idx, dim) << what;
                EXPECT_EQ(pass_of[idx], -1) << what << ": cell " << idx << " taken twice";
                pass_of[idx] = p;
            }
        }
        auto wrap = [](int v, int count) { return (v + count) % count; };
        for (int k = 0; k < nz; k++)
            for (int j = 0; j < ny; j++)
                for (int i = 0; i < nx; i++) {
                    const int idx = i + (j + k * ny) * nx;
                    const bool seam = ((axes & 1) && i == nx - 1) || ((axes & 2) && j == ny - 1) || ((axes & 4) && k == nz - 1);
                    EXPECT_EQ(pass_of[idx] >= 0, seam) << what << ": cell " << idx;
                    if (pass_of[idx] < 0) continue;
                    // the face neighbours above along each axis (the first layer past a periodic last one)
                    const int up[3][3] = {{i + 1, j, k}, {i, j + 1, k}, {i, j, k + 1}};
                    const int sizes[3] = {nx, ny, nz}, periodic[3] = {c.pbc.x, c.pbc.y, c.pbc.z};
                    for (int a = 0; a < 3; a++) {
                        int q[3] = {up[a][0], up[a][1], up[a][2]};
                        if (q[a] == sizes[a]) {
                            if (!periodic[a]) continue;
                            q[a] = wrap(q[a], sizes[a]);
                        }
                        const int other = q[0] + (q[1] + q[2] * ny) * nx;
                        if (other == idx) continue;
                        EXPECT_NE(pass_of[other], pass_of[idx]) << what << ": cells " << idx << " and " << other;
                    }
                }
    }
}

struct ModuleKind {
    const char* name;
    int id;
    Modules* (*make)(Mesh*);
};

const ModuleKind module_kinds[] = {
    {"exchange", MOD_EXCHANGE, [](Mesh* m) -> Modules* { return new Exch_6ngbr_Neu(m); }},
    {"bulk DMI", MOD_DMEXCHANGE, [](Mesh* m) -> Modules* { return new DMExchange(m); }},
    {"uniaxial", MOD_ANIUNI, [](Mesh* m) -> Modules* { return new Anisotropy_Uniaxial(m); }},
    {"cubic", MOD_ANICUBI, [](Mesh* m) -> Modules* { return new Anisotropy_Cubic(m); }},
    {"biaxial", MOD_ANIBI, [](Mesh* m) -> Modules* { return new Anisotropy_Biaxial(m); }},
    {"tensorial", MOD_ANITENS, [](Mesh* m) -> Modules* { return new Anisotropy_Tensorial(m); }},
    {"demag N", MOD_DEMAG_N, [](Mesh* m) -> Modules* { return new Demag_N(m); }},
    {"Zeeman", MOD_ZEEMAN, [](Mesh* m) -> Modules* {
         auto* z = new Zeeman(m);
         z->SetField(DBL3(3e4, -2e4, 5e4));
         return z;
     }},
};

class GpuMonteCarloEnergy : public GpuModuleTest {};

// Each module's device energy change, dispatched by its id, equals the CPU module's for the
// same trial moves on a mesh with holes, periodic axes and parameters varying in space and with
// temperature; the list of every id gives the sum of the CPU modules.
TEST_F(GpuMonteCarloEnergy, EachModuleEqualsTheCpuModuleAndTheListTheirSum)
{
    make_mesh();
    mesh->Kt = mesh->Kt2 = {DBL4(-1, 2, 0, 0), DBL4(0.5, 1, 1, 2), DBL4(3e3, 1, 0, 0)};
    mesh->A.value_at_0K = mesh->A.current_value = 1.3e-11;
    mesh->D.value_at_0K = mesh->D.current_value = -1.5e-3;
    mesh->Nxy.value_at_0K = mesh->Nxy.current_value = DBL2(0.2, 0.3);
    std::vector<std::unique_ptr<Modules>> modules;
    for (const ModuleKind& kind : module_kinds) modules.emplace_back(kind.make(mesh.get()));
    for (auto& m : modules) ASSERT_EQ(m->Initialize().error_code, 0);
    ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
    for (auto& m : modules) {
        ASSERT_EQ(m->SetGPUState(true).error_code, 0);
        ASSERT_EQ(m->pModuleCUDA->Initialize().error_code, 0);
    }
    MeshCUDA& twin = *mesh->pMeshCUDA;
    ASSERT_NE(twin.pZeemanField, nullptr);

    std::vector<int> cells;
    for (int idx = 0; idx < static_cast<int>(mesh->M.linear_size()); idx += 7) cells.push_back(idx);
    auto device_change = [&](const std::vector<int>& ids, int idx, const DBL3& Mnew) {
        DeviceArray<int> d_ids(ids), d_cell(std::vector<int>{idx});
        DeviceArray<cuReal3> d_trial(std::vector<cuReal3>{cuReal3(Mnew)});
        DeviceArray<float> d_out(std::vector<float>{0.0f});
        EXPECT_EQ(fmesh_mc_cuda::launch_energy_changes(twin.managed_mesh.dev(), d_ids.p, d_ids.count, twin.pZeemanField->dev(),
                                                       d_cell.p, d_trial.p, d_out.p, 1),
                  cudaSuccess);
        return static_cast<double>(d_out.read()[0]);
    };

    std::vector<int> all_ids;
    for (std::size_t k = 0; k < modules.size(); k++) {
        const ModuleKind& kind = module_kinds[k];
        all_ids.push_back(kind.id);
        expect_energy_changes_equal(
            *modules[k], *mesh, cells, [&](int idx, const DBL3& Mnew) { return device_change({kind.id}, idx, Mnew); }, kind.name);
    }
    // an id without an energy change adds nothing
    all_ids.push_back(MOD_HEAT);
    all_ids.push_back(-1);
    for (int idx : {cells[1], cells[5]}) {
        const DBL3 trial = DBL3(mesh->M[idx].z, 0.5 * mesh->M[idx].x, -mesh->M[idx].y);
        double expected = 0.0, scale = 0.0;
        for (auto& m : modules) {
            const double e = m->GetEnergyChange(idx, trial);
            expected += e;
            scale += std::fabs(e);
        }
        EXPECT_NEAR(device_change(all_ids, idx, trial), expected, 1e-4 * scale) << "cell " << idx;
    }
    // the device M is unchanged by the evaluations
    const VEC_VC<DBL3> M_gpu = gpumeshtest::gpu_copy(twin.M);
    for (std::size_t i = 0; i < M_gpu.linear_size(); i++) ASSERT_LT((M_gpu[i] - mesh->M[i]).norm(), 1e-6 * mesh->Ms.value_at_0K);

    for (auto& m : modules) ASSERT_EQ(m->SetGPUState(false).error_code, 0);
    ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
}

// A mesh of 8 x 8 x 2 cells with random directions, no modules, at T with Curie temperature Tc.
class GpuMonteCarloSweep : public gpumeshtest::GpuMeshTest {
protected:
    std::unique_ptr<FMesh> mesh;

    void make(double T, double Tc, double susrel, const DBL3& size = DBL3(40e-9, 40e-9, 10e-9), const INT3& pbc = INT3())
    {
        mesh = std::make_unique<FMesh>(Rect(DBL3(), size), DBL3(5e-9), &owner);
        ASSERT_EQ(mesh->Set_Magnetic_PBC(pbc).error_code, 0);
        mesh->Ms.value_at_0K = mesh->Ms.current_value = 8e5;
        mesh->susrel.value_at_0K = mesh->susrel.current_value = susrel;
        mesh->SetCurieTemperature(Tc, false);
        mesh->SetBaseTemperature(T);
        mesh->SetRandomMag(3);
        for (int id = 1; id < MOD_NUM; id++)
            if (mesh->IsModuleSet(id)) mesh->DelModule(id);
        to_gpu();
    }
    // the twin as the super-mesh's switch leaves it: told of the switch (module ids, a generator
    // state per cell)
    void to_gpu()
    {
        ASSERT_EQ(mesh->SetGPUState(true).error_code, 0);
        ASSERT_EQ(mesh->UpdateConfiguration(CONFIGCHANGE_GPUSTATE).error_code, 0);
    }
    void TearDown() override
    {
        if (mesh && mesh->pMeshCUDA) mesh->SetGPUState(false);
        mesh.reset();
        gpumeshtest::GpuMeshTest::TearDown();
    }
    FMeshCUDA& twin() { return *static_cast<FMeshCUDA*>(mesh->pMeshCUDA); }
    VEC_VC<DBL3> gpu_M() { return gpumeshtest::gpu_copy(twin().M); }
};

// A cone of 0 leaves every direction and moves lengths only; above the Curie temperature a move
// changes a length by at most 3 %.
TEST_F(GpuMonteCarloSweep, ConeZeroMovesLengthsOnlyAndAboveCurieAtMostThreePercent)
{
    emu_shuffled_order();
    struct Case {
        const char* name;
        double T, Tc, cone;
    };
    for (const Case& c : {Case{"cone 0", 300, 600, 0.0}, Case{"above Tc", 700, 600, 30.0}}) {
        SCOPED_TRACE(c.name);
        make(c.T, c.Tc, 0.05);
        const VEC_VC<DBL3> before = gpu_M();
        twin().Iterate_MonteCarloCUDA_Classic(static_cast<float>(c.cone), 0.5);
        const VEC_VC<DBL3> after = gpu_M();
        int moved = 0;
        for (std::size_t i = 0; i < before.linear_size(); i++) {
            const double ratio = after[i].norm() / before[i].norm();
            EXPECT_LE(std::fabs(ratio - 1.0), 0.03 + 1e-6) << "cell " << i;
            if (c.cone == 0.0) {
                EXPECT_LT((after[i].normalized() - before[i].normalized()).norm(), 1e-6) << "cell " << i;
            }
            moved += after[i] != before[i];
        }
        EXPECT_GT(moved, 0);
        if (c.cone > 0.0) {
            // directions move too
            int turned = 0;
            for (std::size_t i = 0; i < before.linear_size(); i++) turned += (after[i].normalized() - before[i].normalized()).norm() > 1e-3;
            EXPECT_GT(turned, 0);
        }
        ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
    }
}

// Every cell moves at most once per sweep and the measured rate is the share of the cells that
// moved, also on odd periodic axes, whose last layer has the colour of the first one across the
// seam (moved apart from the colours); the CPU sweep likewise.
TEST_F(GpuMonteCarloSweep, EachCellMovesOnceAndTheRateCountsThemOnPeriodicAxes)
{
    emu_shuffled_order();
    struct Case {
        const char* name;
        DBL3 size;
        INT3 pbc;
    };
    for (const Case& c : {Case{"odd, periodic x y z", DBL3(25e-9, 15e-9, 15e-9), INT3(1, 1, 1)},
                          Case{"even, periodic x y", DBL3(40e-9, 20e-9, 10e-9), INT3(1, 1, 0)},
                          Case{"odd, not periodic", DBL3(25e-9, 15e-9, 15e-9), INT3()}}) {
        for (bool gpu : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (gpu ? ", GPU" : ", CPU"));
            // above the Curie temperature the moves that shorten a cell are taken
            make(700, 600, 0.05, c.size, c.pbc);
            if (!gpu) {
                ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
            }
            const VEC_VC<DBL3> before = gpu ? gpu_M() : mesh->M;
            double rate = 0.0;
            if (gpu) rate = twin().Iterate_MonteCarloCUDA_Classic(30.0f, 5.0);
            else {
                mesh->Iterate_MonteCarlo_Classic_RedBlack();
                rate = mesh->mc_acceptance_rate;
            }
            const VEC_VC<DBL3> after = gpu ? gpu_M() : mesh->M;
            int moved = 0;
            for (std::size_t i = 0; i < before.linear_size(); i++) moved += after[i] != before[i];
            // The draws are seeded from the clock, so moved is random: each cell moves
            // independently with p = 0.515 to 0.52 (measured over 3,000 sweeps of each case), so
            // moved is binomial on 45 or 64 cells. Taking p = 0.5, P(moved <= 45/8 = 5) = 3.9e-8
            // and P(moved <= 64/8 = 8) = 2.8e-10: over the four 45-cell and two 64-cell checks a
            // false alarm has a chance of 1.6e-7 per run. A sweep that moves nothing (and a rate
            // of 0 that the next check would then pass) still fails it.
            EXPECT_GT(moved, static_cast<int>(before.linear_size()) / 8);
            EXPECT_NEAR(rate, static_cast<double>(moved) / before.linear_size(), 1e-6);
            if (mesh->pMeshCUDA) {
                ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
            }
        }
        // with a large susceptibility nearly every move is taken: in eight sweeps every cell
        // moved, the seam cells too (a cell that no pass takes never moves). A sweep refuses a
        // cell's move with a chance of 0.03 (one less the measured rate, 0.97): taking 0.06 for
        // the worst cell, a cell stays put through eight sweeps with a chance of 0.06^8 = 1.7e-10,
        // and one of the 154 cells of the three cases with 2.6e-8 per run.
        {
            SCOPED_TRACE(std::string(c.name) + ", every cell");
            make(300, 600, 1.0, c.size, c.pbc);
            const VEC_VC<DBL3> before = gpu_M();
            for (int s = 0; s < 8; s++) twin().Iterate_MonteCarloCUDA_Classic(30.0f, 5.0);
            const VEC_VC<DBL3> after = gpu_M();
            for (std::size_t i = 0; i < before.linear_size(); i++) EXPECT_NE(after[i], before[i]) << "cell " << i;
        }
    }
}

// A sweep of a grid with three odd periodic axes is its two colours and six seam passes, each
// seam pass a thread per seam face cell (not one thread walking the seam).
TEST_F(GpuMonteCarloSweep, SeamCellsMoveInParallelPasses)
{
    SKIP_ON_DEVICE();
    // 17 x 9 x 9 cells: 81 + 153 + 153 seam face cells
    make(700, 600, 0.05, DBL3(85e-9, 45e-9, 45e-9), INT3(1, 1, 1));
    const unsigned long long launches = emu_launch_count();
    twin().Iterate_MonteCarloCUDA_Classic(30.0f, 0.5);
    EXPECT_EQ(emu_launch_count() - launches, 2u + 6u);
#if !defined(TAVIK_GPU_CUDA)
    const cuda_host::LaunchShape shape = cuda_host::last_launch();
    EXPECT_NE(shape.kernel.find("move_kernel"), std::string::npos) << shape.kernel;
    EXPECT_EQ(static_cast<std::size_t>(shape.grid.x) * shape.block.x, (red_black::seam_threads(17, 9, 9, 7) + 127) / 128 * 128);
#endif
}

// Cells at 0 K (of the temperature array) or without susceptibility take no move, as on the CPU;
// the others do.
TEST_F(GpuMonteCarloSweep, CellsAtZeroKelvinOrWithoutSusceptibilityTakeNoMove)
{
    make(300, 600, 0.05);
    ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
    ASSERT_TRUE(mesh->Temp.assign(DBL3(5e-9), mesh->meshRect, 300.0));
    for (std::size_t i = 0; i < mesh->Temp.linear_size(); i++)
        if (i % 3 == 0) mesh->Temp[i] = 0.0;
    to_gpu();
    const VEC_VC<DBL3> before = gpu_M();
    for (int s = 0; s < 3; s++) twin().Iterate_MonteCarloCUDA_Classic(20.0f, 0.5);
    const VEC_VC<DBL3> after = gpu_M();
    int moved = 0;
    for (std::size_t i = 0; i < before.linear_size(); i++) {
        if (i % 3 == 0) {
            EXPECT_EQ(after[i], before[i]) << "cell " << i << " at 0 K";
        }
        else moved += after[i] != before[i];
    }
    EXPECT_GT(moved, 0);

    // no susceptibility: no cell is usable, nothing moves and the rate is 0
    make(300, 600, 0.0);
    const VEC_VC<DBL3> still = gpu_M();
    EXPECT_EQ(twin().Iterate_MonteCarloCUDA_Classic(20.0f, 0.5), 0.0f);
    const VEC_VC<DBL3> after0 = gpu_M();
    for (std::size_t i = 0; i < still.linear_size(); i++) EXPECT_EQ(after0[i], still[i]) << "cell " << i;
}

// The rate is measured on every sweep until it lies within 0.1 of the target; then the next 99
// sweeps return the target, still moving cells, and the 100th measures again.
TEST_F(GpuMonteCarloSweep, AcceptanceMeasuredUntilNearTheTargetThenOnceInAHundred)
{
    // without susceptibility every measured rate is exactly 0
    make(300, 600, 0.0);
    FMeshCUDA& t = twin();
    for (int s = 0; s < 3; s++) {
        EXPECT_EQ(t.Iterate_MonteCarloCUDA_Classic(20.0f, 0.5), 0.0f);
        EXPECT_EQ(t.mc_reduction_counter, 0);
    }
    t.mc_last_acceptance = -1.0;
    EXPECT_EQ(t.Iterate_MonteCarloCUDA_Classic(20.0f, 0.05), 0.0f);
    EXPECT_EQ(t.mc_last_acceptance, 0.0);
    EXPECT_EQ(t.mc_reduction_counter, 1);
    t.mc_last_acceptance = -1.0;
    for (int s = 0; s < 99; s++) ASSERT_EQ(t.Iterate_MonteCarloCUDA_Classic(20.0f, 0.05), 0.05f) << "sweep " << s;
    EXPECT_EQ(t.mc_last_acceptance, -1.0);
    EXPECT_EQ(t.mc_reduction_counter, 0);
    EXPECT_EQ(t.Iterate_MonteCarloCUDA_Classic(20.0f, 0.05), 0.0f);
    EXPECT_EQ(t.mc_last_acceptance, 0.0);

    // a sweep between measurements moves cells all the same; a measured rate lies in (0, 1]
    make(300, 600, 0.05);
    const float rate = twin().Iterate_MonteCarloCUDA_Classic(20.0f, 5.0);
    EXPECT_GT(rate, 0.0f);
    EXPECT_LE(rate, 1.0f + 1e-6f);
    twin().mc_reduction_counter = 1;
    const VEC_VC<DBL3> before = gpu_M();
    EXPECT_EQ(twin().Iterate_MonteCarloCUDA_Classic(20.0f, 0.3), 0.3f);
    EXPECT_EQ(twin().mc_reduction_counter, 2);
    const VEC_VC<DBL3> after = gpu_M();
    int moved = 0;
    for (std::size_t i = 0; i < before.linear_size(); i++) moved += after[i] != before[i];
    EXPECT_GT(moved, 0);
}

// Without an applied-field twin the sweeps read the zero field.
TEST_F(GpuMonteCarloSweep, WithoutZeemanTheFieldIsZero)
{
    make(300, 600, 0.05);
    ASSERT_EQ(twin().pZeemanField, nullptr);
    const cuReal3 H = get_gpu_value(twin().mc_zero_field.dev());
    EXPECT_EQ(H, cuReal3());
    EXPECT_TRUE(twin().MonteCarloOnDevice());
}

double langevin(double x) { return 1.0 / std::tanh(x) - 1.0 / x; }

// Independent macrospins (no exchange) at 300 K in 5e4 A/m along z relax to the Langevin mean
// <m_z> = L(mu0 Ms V H / (kB T)), on the device as on the CPU.
TEST_F(GpuModuleTest, MacrospinEnsembleFollowsTheLangevinFunction)
{
    register_module(MOD_ZEEMAN, "Zeeman", [](MeshBase* m) -> Modules* { return new Zeeman(dynamic_cast<Mesh*>(m)); });
    const double T = 300.0, H = 5e4, Ms = 8e5;
    const DBL3 h(5e-9);
    const double x = 1.256637061435916e-6 * Ms * h.x * h.y * h.z * H / (1.3806488e-23 * T);
    const double expected = langevin(x);

    for (bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "GPU" : "CPU");
        auto m = std::make_unique<FMesh>(Rect(DBL3(), DBL3(80e-9, 80e-9, 5e-9)), h, &owner);
        ASSERT_TRUE(m->IsModuleSet(MOD_ZEEMAN));
        // the applied field alone (the stand-ins of the other default modules go)
        for (int id = 1; id < MOD_NUM; id++)
            if (id != MOD_ZEEMAN && m->IsModuleSet(id)) m->DelModule(id);
        ASSERT_EQ(m->pMod.size(), 1);
        dynamic_cast<Zeeman*>(m->GetModule(MOD_ZEEMAN))->SetField(DBL3(0, 0, H));
        m->Ms.value_at_0K = m->Ms.current_value = Ms;
        m->susrel.value_at_0K = m->susrel.current_value = 1e-4;
        m->SetCurieTemperature(1000.0, false);
        m->SetBaseTemperature(T);
        m->SetRandomMag(11);
        if (gpu) {
            ASSERT_EQ(m->SetGPUState(true).error_code, 0);
            ASSERT_EQ(m->UpdateConfiguration(CONFIGCHANGE_GPUSTATE).error_code, 0);
            ASSERT_TRUE(static_cast<FMeshCUDA*>(m->pMeshCUDA)->MonteCarloOnDevice());
        }
        double sum = 0.0;
        int samples = 0;
        // 300 sweeps to forget the random start, then a sample every 10 sweeps. The draws are
        // seeded from the clock: over 400 repeats the mean spread by 0.0061 on the device and
        // 0.0036 on the CPU (the samples 10 sweeps apart are correlated), so the bound of 0.04 is
        // 6.3 spreads of the device's (taking it as 0.0063) and is passed with a chance of 3e-10
        // per run. A field twice or half as strong moves the mean by 0.2 or more.
        for (int s = 0; s < 1000; s++) {
            if (gpu) m->Iterate_MonteCarlo_CUDA(0.5);
            else m->Iterate_MonteCarlo(0.5);
            if (s >= 300 && s % 10 == 0) {
                const VEC_VC<DBL3> M = gpu ? gpumeshtest::gpu_copy(m->pMeshCUDA->M) : m->M;
                for (std::size_t i = 0; i < M.linear_size(); i++) sum += M[i].z / Ms;
                samples += static_cast<int>(M.linear_size());
            }
        }
        EXPECT_NEAR(sum / samples, expected, 0.04) << "x = " << x;
        if (gpu) {
            ASSERT_EQ(m->SetGPUState(false).error_code, 0);
        }
    }
}

// An applied field given by an equation has no device form: the CPU mesh sweeps on a copy of the
// twin's arrays instead, and the device sweep takes over again once the field is uniform.
TEST_F(GpuModuleTest, AnEquationFieldSweepsOnTheCpuCopy)
{
    // the modules' own registrations, which also tell the sweep of the equation
    register_local_modules();
    auto m = std::make_unique<FMesh>(Rect(DBL3(), DBL3(40e-9, 40e-9, 5e-9)), DBL3(5e-9), &owner);
    for (int id = 1; id < MOD_NUM; id++)
        if (id != MOD_ZEEMAN && m->IsModuleSet(id)) m->DelModule(id);
    auto* zeeman = dynamic_cast<Zeeman*>(m->GetModule(MOD_ZEEMAN));
    ASSERT_NE(zeeman, nullptr);
    ASSERT_EQ(zeeman->SetFieldEquation("0, 0, 5e4", 0).error_code, 0);
    m->susrel.value_at_0K = m->susrel.current_value = 1e-4;
    m->SetCurieTemperature(1000.0, false);
    m->SetBaseTemperature(300.0);
    m->SetRandomMag(5);
    ASSERT_EQ(m->SetGPUState(true).error_code, 0);
    ASSERT_EQ(m->UpdateConfiguration(CONFIGCHANGE_GPUSTATE).error_code, 0);
    auto& twin = *static_cast<FMeshCUDA*>(m->pMeshCUDA);
    EXPECT_FALSE(twin.MonteCarloOnDevice());
    const VEC_VC<DBL3> before = gpumeshtest::gpu_copy(twin.M);
    m->Iterate_MonteCarlo_CUDA(0.5);
    const VEC_VC<DBL3> after = gpumeshtest::gpu_copy(twin.M);
    int moved = 0;
    for (std::size_t i = 0; i < before.linear_size(); i++) moved += (after[i] - before[i]).norm() > 1e-3 * m->Ms.value_at_0K;
    EXPECT_GT(moved, 0);

    zeeman->SetField(DBL3(0, 0, 5e4));
    EXPECT_TRUE(twin.MonteCarloOnDevice());
    ASSERT_EQ(m->SetGPUState(false).error_code, 0);
}

} // namespace
