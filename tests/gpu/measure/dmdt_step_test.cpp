// The dm/dt averages of a mesh stepped on the (emulated) device equal those of the same step on
// the CPU, for a ferromagnetic and an antiferromagnetic film under RK4.

#include <cmath>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "meshes/AFMesh.h"

using namespace gpu_simulation_test;

namespace {

class GpuDmdtStep : public GpuSimulation {
protected:
    // a twisted state of every magnetisation of the mesh (both sub-lattices)
    void twist(Mesh& m)
    {
        for (VEC_VC<DBL3>* M : {&m.M, &m.M2}) {
            const double sign = M == &m.M ? 1.0 : -1.0;
            for (std::size_t i = 0; i < M->linear_size(); i++) {
                const DBL3 r = M->cellidx_to_position((int)i);
                const double theta = 0.4 + r.x / (30 * nm), phi = r.y / (15 * nm);
                (*M)[i] = DBL3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)) * sign *
                          Ms_permalloy;
            }
        }
    }

    // dm/dt and m x dm/dt of each sub-lattice, over the whole mesh and a part
    struct Averages {
        std::vector<DBL3> values;
    };

    // one RK4 step of 0.1 ps from the twisted state, then the averages over the mesh and a part
    Averages step_and_measure(const std::string& name, bool gpu, bool antiferromagnetic)
    {
        Averages a;
        Mesh& m = mesh(name);
        twist(m);
        if (gpu) {
            EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
            EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
            sim->SMesh.AdvanceTimeCUDA();
        }
        else {
            EXPECT_FALSE(sim->SMesh.InitializeAllModules());
            sim->SMesh.AdvanceTime();
        }
        EXPECT_FALSE(sim->SMesh.GetStepError());
        const Rect part(DBL3(5 * nm, 0, 0), DBL3(30 * nm, 15 * nm, 5 * nm));
        for (const Rect& r : {Rect(), part}) {
            a.values.push_back(m.Average_dmdt(r));
            a.values.push_back(m.Average_mxdmdt(r));
            if (antiferromagnetic) {
                AFMesh& af = dynamic_cast<AFMesh&>(m);
                a.values.push_back(af.Average_dmdt2(r));
                a.values.push_back(af.Average_mxdmdt2(r));
            }
        }
        if (gpu) {
            EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
        }
        return a;
    }

    // dm/dt is the difference of two magnetisations of one step stored in single precision over
    // the step: each cell's value is known to a few float roundings of |M| over dT
    void expect_same(const Averages& cpu, const Averages& gpu)
    {
        const double rounding = 4.0 * 1.1920929e-7 / 1e-13;
        ASSERT_EQ(cpu.values.size(), gpu.values.size());
        for (std::size_t i = 0; i < cpu.values.size(); i++) {
            EXPECT_GT(cpu.values[i].norm(), 100 * rounding) << i;
            EXPECT_NEAR((gpu.values[i] - cpu.values[i]).norm(), 0.0, rounding) << i;
        }
    }
};

TEST_F(GpuDmdtStep, FerromagneticAveragesEqualTheCpuAfterOneStep)
{
    ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(40 * nm, 20 * nm, 5 * nm)), {}));
    ASSERT_EQ(code_of("setode LLG RK4"), 0);
    ASSERT_EQ(code_of("setdt 1e-13"), 0);
    ASSERT_EQ(code_of("setfield 5e4 60 30"), 0);
    const Averages cpu = step_and_measure("permalloy", false, false);
    const Averages gpu = step_and_measure("permalloy", true, false);
    expect_same(cpu, gpu);
}

TEST_F(GpuDmdtStep, AntiferromagneticAveragesEqualTheCpuAfterOneStep)
{
    add_mesh("af", MESHTYPE_ANTIFERROMAGNETIC, Rect(DBL3(0, 0, 20 * nm), DBL3(40 * nm, 20 * nm, 25 * nm)), DBL3(5 * nm));
    ASSERT_EQ(code_of("delmesh permalloy"), 0);
    ASSERT_EQ(code_of("setode LLG RK4"), 0);
    ASSERT_EQ(code_of("setdt 1e-13"), 0);
    ASSERT_EQ(code_of("setfield 5e4 60 30"), 0);
    const Averages cpu = step_and_measure("af", false, true);
    const Averages gpu = step_and_measure("af", true, true);
    expect_same(cpu, gpu);
}

} // namespace
