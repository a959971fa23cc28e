// A ferromagnetic film with two atomistic layers on it, coupled to each other by the surface
// exchange, each mesh with its field modules, 200 RKF45 steps on the CPU and on the (emulated)
// device from one start state: the moments of every mesh agree within 1e-4 per component. The time step is held fixed, so that both runs reach the same times
// (the device's float error estimate would choose other steps).

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "atomistic/Atom_MeshCUDA.h"
#include "atomistic/Atom_Mesh_Cubic.h"
#include "gpu/supermesh/gpu_simulation_support.h"
#include "meshes/ModulesCUDA.h"

using namespace gpu_simulation_test;

namespace {

class AtomMixedRun : public GpuSimulation {
protected:
    static constexpr double mu_s = 2.22;

    Atom_Mesh_Cubic& atoms(const char* name = "atoms") { return *dynamic_cast<Atom_Mesh_Cubic*>(sim->SMesh[name]); }

    // The default film (2 x 2 x 1 cells of 5 nm) with demag, exchange and the applied field, and
    // on top of it two layers of 4 x 4 x 2 moments of 0.3 nm, each with exchange, interfacial DMI,
    // uniaxial anisotropy, the applied field, demag and the surface exchange to the other;
    // textured start states
    void build()
    {
        ASSERT_FALSE(sim->SMesh.AddMesh("atoms", MESHTYPE_ATOMCUBIC, Rect(DBL3(0, 0, 5 * nm), DBL3(1.2 * nm, 1.2 * nm, 5.6 * nm))));
        ASSERT_FALSE(sim->SMesh.AddMesh("atoms2", MESHTYPE_ATOMCUBIC, Rect(DBL3(0, 0, 5.6 * nm), DBL3(1.2 * nm, 1.2 * nm, 6.2 * nm))));
        if (!mesh("permalloy").IsModuleSet(MOD_DEMAG)) {
            ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_DEMAG));
        }
        for (const char* name : {"atoms", "atoms2"}) {
            Atom_Mesh_Cubic& a = atoms(name);
            ASSERT_FALSE(a.SetMeshCellsize(DBL3(0.3 * nm)));
            for (int id : {MOD_IDMEXCHANGE, MOD_ANIUNI, MOD_DEMAG, MOD_SURFEXCHANGE})
                if (!a.IsModuleSet(id)) {
                    ASSERT_FALSE(sim->SMesh.AddModule(name, id)) << id;
                }
            a.K1.value_at_0K = a.K1.current_value = 5e-23;
            a.Js.value_at_0K = a.Js.current_value = 2e-21;
            VEC_VC<DBL3>& M1 = a.M1;
            const double phase = name[5] ? 1.0 : 0.0;
            for (std::size_t i = 0; i < M1.linear_size(); i++)
                M1[i] = DBL3(std::cos(0.3 * i + phase), std::sin(0.3 * i + phase), 0.5).normalized() * mu_s;
        }
        VEC_VC<DBL3>& M = mesh("permalloy").M;
        for (std::size_t i = 0; i < M.linear_size(); i++) M[i] = DBL3(std::sin(0.5 + 0.2 * i), 0, std::cos(0.5 + 0.2 * i)) * Ms_permalloy;
        ASSERT_EQ(code_of("setode LLG RKF45"), 0);
        // a fixed step that resolves the atomistic exchange precession, never repeated
        ASSERT_EQ(code_of("setdt 2e-16"), 0);
        ASSERT_EQ(code_of("astepctrl 0.01 1.0 2e-16 2e-16"), 0);
        ASSERT_EQ(code_of("setfield 5e4 30 20"), 0);
    }
};

// the largest difference of one component of the unit moments
double largest_difference(const VEC_VC<DBL3>& a, const VEC_VC<DBL3>& b, double length)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.linear_size(); i++) {
        const DBL3 d = (a[i] - b[i]) / length;
        worst = std::max({worst, std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    }
    return worst;
}

TEST_F(AtomMixedRun, TwoHundredStepsOnTheDeviceFollowTheCpu)
{
    constexpr int steps = 200;
    build();
    const VEC_VC<DBL3> start_M1 = atoms().M1;
    run(false, steps);
    const double cpu_time = sim->SMesh.GetTime();
    const VEC_VC<DBL3> cpu_M = mesh("permalloy").M;
    const VEC_VC<DBL3> cpu_M1 = atoms().M1, cpu_M1_top = atoms("atoms2").M1;
    // the run moved the moments well beyond the tolerance
    ASSERT_GT(largest_difference(cpu_M1, start_M1, mu_s), 1e-2);
    // the coupling's energy of the moments the run left
    sim->SMesh.ComputeFields();
    Rect whole;
    const double cpu_coupling = atoms().GetEnergyDensity(MOD_SURFEXCHANGE, whole);
    ASSERT_NE(cpu_coupling, 0.0);

    make_simulation();
    build();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_NE(atoms().paMeshCUDA, nullptr);
    for (const char* name : {"atoms", "atoms2"})
        for (int i = 0; i < atoms(name).pMod.size(); i++)
            ASSERT_NE(atoms(name).pMod[i]->pModuleCUDA, nullptr) << name << " " << atoms(name).pMod.get_id_from_index(i).x;
    run(true, steps);
    EXPECT_NEAR(sim->SMesh.GetTime(), cpu_time, 1e-9 * cpu_time);
    sim->SMesh.ComputeFieldsCUDA();
    EXPECT_NEAR(atoms().GetEnergyDensity(MOD_SURFEXCHANGE, whole) / cpu_coupling, 1.0, 1e-3);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_LT(largest_difference(mesh("permalloy").M, cpu_M, Ms_permalloy), 1e-4);
    EXPECT_LT(largest_difference(atoms().M1, cpu_M1, mu_s), 1e-4);
    EXPECT_LT(largest_difference(atoms("atoms2").M1, cpu_M1_top, mu_s), 1e-4);
}

}  // namespace
