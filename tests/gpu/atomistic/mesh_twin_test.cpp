// The atomistic mesh twin: the parameter mirrors, the arrays it copies both ways, its answers to
// configuration messages, and the switch's failures.

#include "atom_gpu_support.h"

#include <cstring>

#include "atomistic/Atom_Mesh_CubicCUDA.h"

namespace atom_gpu_test {
namespace {

class AtomMeshTwin : public AtomGpuTest {};

// every mirror of the set in member order: (name, CPU parameter's mirror pointer)
std::vector<std::pair<const char*, void*>> mirrors_of(Atom_MeshParams& p)
{
    std::vector<std::pair<const char*, void*>> out;
#define TAVIK_LIST_MIRROR(name) out.emplace_back(#name, p.name.cuda_mirror);
    TAVIK_ATOM_MESHPARAMS_CUDA_ALL(TAVIK_LIST_MIRROR)
#undef TAVIK_LIST_MIRROR
    return out;
}

TEST_F(AtomMeshTwin, MirrorsAttachAndDetachWithTheTwin)
{
    Atom_Mesh_Cubic& m = add_mesh(SZ3(4, 4, 2), 0.3 * nm, DBL3(1, 0, 0), DBL3());
    m.SetBaseTemperature(273.3);
    ASSERT_EQ(mirrors_of(m).size(), 24u);
    const std::size_t before = device_bytes_in_use();
    {
        Atom_MeshParamsCUDA params(&m);
        EXPECT_EQ(params.error_on_create, 0);
        for (const auto& [name, mirror] : mirrors_of(m)) EXPECT_NE(mirror, nullptr) << name;
        EXPECT_EQ(get_gpu_value(params.base_temperature.dev()), 273.3f);
        EXPECT_EQ(get_gpu_value(params.Kt.dev().member(&cuVEC<cuVAL4<float>>::n)).dim(), 0u);
        // a CPU change reaches the mirror
        m.mu_s.set_value(3.5);
        using Mirror = decltype(params.mu_s)::Mirror;
        EXPECT_EQ(get_gpu_value(params.mu_s.dev().member(&Mirror::current_value)), 3.5f);
    }
    for (const auto& [name, mirror] : mirrors_of(m)) EXPECT_EQ(mirror, nullptr) << name;
    EXPECT_EQ(device_bytes_in_use(), before);
}

// A mesh of 32 x 32 x 8 moments, a hole cut and filled again on the device: the moments come back
// to float rounding and the flags exactly as the CPU mesh that made the same edits has them.
TEST_F(AtomMeshTwin, MomentsAndFlagsSurviveTheRoundTripWithHoles)
{
    const SZ3 n(32, 32, 8);
    const double h = 0.25 * nm;
    Atom_Mesh_Cubic& gpu = add_mesh(n, h, DBL3(1, 0, 0), DBL3(1e4, -2e3, 5e2));
    Atom_Mesh_Cubic& cpu = add_mesh(n, h, DBL3(1, 0, 0), DBL3(1e4, -2e3, 5e2));
    for (Atom_Mesh_Cubic* m : {&gpu, &cpu}) {
        for (size_t i = 0; i < m->M1.linear_size(); i++) {
            const double a = 0.37 * static_cast<double>(i);
            m->M1[i] = DBL3(std::cos(a), std::sin(a), 0.3 * std::cos(3 * a)).normalized() * 2.0;
        }
    }
    const Rect hole(DBL3(2 * nm, 2 * nm, 0), DBL3(5 * nm, 4 * nm, 2 * nm));
    ASSERT_FALSE(gpu.delrect(hole));
    ASSERT_FALSE(cpu.delrect(hole));

    ASSERT_FALSE(gpu_on());
    ASSERT_NE(gpu.paMeshCUDA, nullptr);
    // the hole filled again while the twin holds the live moments
    ASSERT_FALSE(gpu.setrect(Rect(DBL3(2 * nm, 2 * nm, 0), DBL3(3 * nm, 4 * nm, 2 * nm))));
    ASSERT_FALSE(cpu.setrect(Rect(DBL3(2 * nm, 2 * nm, 0), DBL3(3 * nm, 4 * nm, 2 * nm))));
    // the CPU copy is stale while the twin exists: overwritten, it must come back from the device
    for (size_t i = 0; i < gpu.M1.linear_size(); i++) gpu.M1[i] = DBL3(9, 9, 9);
    ASSERT_FALSE(gpu.SetGPUState(false));
    ASSERT_EQ(gpu.paMeshCUDA, nullptr);

    ASSERT_EQ(gpu.M1.linear_size(), cpu.M1.linear_size());
    EXPECT_EQ(gpu.M1.ngbrFlags, cpu.M1.ngbrFlags);
    EXPECT_EQ(gpu.M1.get_nonempty_cells(), cpu.M1.get_nonempty_cells());
    double worst = 0.0;
    for (size_t i = 0; i < cpu.M1.linear_size(); i++)
        worst = std::max(worst, (gpu.M1[i] - cpu.M1[i]).norm() / 2.0);
    EXPECT_LT(worst, 1e-7);
    for (size_t i = 0; i < cpu.Heff1.linear_size(); i++) ASSERT_LT((gpu.Heff1[i] - cpu.Heff1[i]).norm(), 1e-3) << i;
}

TEST_F(AtomMeshTwin, ConfigurationResizesAndModuleIdsFollowTheModules)
{
    Atom_Mesh_Cubic& m = add_mesh(SZ3(8, 4, 2), 0.3 * nm, DBL3(0, 0, 1), DBL3());
    ASSERT_FALSE(gpu_on());
    auto* twin = dynamic_cast<Atom_Mesh_CubicCUDA*>(m.paMeshCUDA);
    ASSERT_NE(twin, nullptr);
    auto gpu_n = [&] { return get_gpu_value(twin->M1.dev().member(&cuVEC<cuReal3>::n)); };
    auto module_count = [&] { return get_gpu_value(twin->num_modules.dev()); };
    EXPECT_EQ(module_count(), 0);
    EXPECT_EQ(twin->module_ids.size(), 1u) << "an empty list keeps one element";

    // a new cell size: the twin's arrays have the CPU's cells, the moments kept along z
    ASSERT_FALSE(m.SetMeshCellsize(DBL3(0.6 * nm)));
    ASSERT_FALSE(m.UpdateConfiguration(CONFIGCHANGE_MESHRECT));
    EXPECT_EQ(gpu_n(), cuSZ3(m.n.x, m.n.y, m.n.z));
    EXPECT_EQ(get_gpu_value(twin->Heff1.dev().member(&cuVEC<cuReal3>::n)), cuSZ3(m.n.x, m.n.y, m.n.z));
    // fewer than 128 moments: one generator state
    EXPECT_EQ(get_gpu_value(twin->prng.dev().member(&cuTavikRand::states_size)), 1u);
    const DBL3 avg = m.GetAverageMoment(Rect());
    EXPECT_NEAR(avg.z, 2.0, 1e-6);

    ASSERT_FALSE(m.AddModule(MOD_ZEEMAN));
    ASSERT_FALSE(m.UpdateConfiguration(CONFIGCHANGE_MODULEADDED));
    EXPECT_EQ(module_count(), 1);
    std::vector<int> ids(1);
    ASSERT_EQ(gpu_detail::checked_copy(ids.data(), twin->module_ids.data().device_address(), sizeof(int), cudaMemcpyDeviceToHost),
              cudaSuccess);
    EXPECT_EQ(ids[0], MOD_ZEEMAN);
    m.DelModule(MOD_ZEEMAN);
    ASSERT_FALSE(m.UpdateConfiguration(CONFIGCHANGE_MODULEDELETED));
    EXPECT_EQ(module_count(), 0);

    // the base temperature and the constraint direction reach the device
    m.SetBaseTemperature(12.5);
    EXPECT_EQ(get_gpu_value(twin->base_temperature.dev()), 12.5f);
    m.Set_MonteCarlo_Constrained(DBL3(0, 1, 0));
    const cuReal3 c = get_gpu_value(twin->cmc_n.dev());
    EXPECT_EQ(c.y, 1.0f);
}

// Every device allocation of the switch can fail: the mesh then stays on the CPU with code 6,
// its moments untouched, and no device memory is left behind.
TEST_F(AtomMeshTwin, AFailedAllocationLeavesTheMeshOnTheCpu)
{
    if (!gpu_emulated) GTEST_SKIP() << "allocation failures are set on the emulated device";
    Atom_Mesh_Cubic& m = add_mesh(SZ3(4, 4, 2), 0.3 * nm, DBL3(0, 1, 0), DBL3());
    // the solvers' state first, as the super-mesh switches it
    ASSERT_FALSE(ode.SetGPUState(true));
    ASSERT_FALSE(atom->SetGPUState(true));
    const std::size_t before = device_bytes_in_use();
    for (int k : {1, 2, 5, 17, 40, 60, 75, 90}) {
        SCOPED_TRACE(k);
        emu_fail_allocation(k);
        const ErrorRecord e = m.SetGPUState(true);
        emu_fail_allocation(0);
        if (!e) {
            // the k-th allocation lay beyond the switch: it went through
            ASSERT_NE(m.paMeshCUDA, nullptr);
            ASSERT_FALSE(m.SetGPUState(false));
            continue;
        }
        EXPECT_EQ(e.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT);
        EXPECT_EQ(m.paMeshCUDA, nullptr);
        EXPECT_EQ(m.pMeshBaseCUDA, nullptr);
        EXPECT_NEAR(m.M1[0].y, 2.0, 1e-12);
        for (const auto& [name, mirror] : mirrors_of(m)) EXPECT_EQ(mirror, nullptr) << name;
        EXPECT_EQ(device_bytes_in_use(), before);
    }
}

} // namespace
} // namespace atom_gpu_test
