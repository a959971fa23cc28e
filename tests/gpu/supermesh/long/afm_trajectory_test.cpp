// A ferromagnetic and an antiferromagnetic film side by side, each with demag, exchange, its
// anisotropy and the applied field, stepped 300 times by RKDP54 on the (emulated) device against
// the same simulation on the CPU.

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "meshes/AFMesh.h"

using namespace gpu_simulation_test;

namespace afm_trajectory_test {

constexpr int run_steps = 300;

class AFMRun : public GpuSimulation {
protected:
    // "permalloy" 20 x 10 x 5 nm and "afm" beside it along x (5 nm cells), both with demag,
    // exchange and uniaxial anisotropy in a field at an angle; random starts in every sublattice.
    void build()
    {
        ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(20 * nm, 10 * nm, 5 * nm)), {}));
        ASSERT_FALSE(sim->SMesh.AddMesh("afm", MESHTYPE_ANTIFERROMAGNETIC, Rect(DBL3(20 * nm, 0, 0), DBL3(40 * nm, 10 * nm, 5 * nm))));
        ASSERT_FALSE(sim->SMesh["afm"]->SetMeshCellsize(DBL3(5 * nm)));
        for (const char* name : {"permalloy", "afm"}) {
            const std::string m(name);
            for (int id : {MOD_DEMAG, MOD_EXCHANGE, MOD_ANIUNI, MOD_ZEEMAN})
                if (!sim->SMesh[m]->IsModuleSet(id)) {
                    ASSERT_FALSE(sim->SMesh.AddModule(m, id)) << m << " " << id;
                }
            ASSERT_EQ(code_of("exchangecoupledmeshes " + m + " 1"), 0);
        }
        // sublattice B differs from A; the sublattices couple homogeneously and non-homogeneously
        for (const std::string& line :
             {std::string("setparam afm Ms_AFM 6e5 4e5"), std::string("setparam afm damping_AFM 0.2 0.1"),
              std::string("setparam afm Ah -1e5 -1e5"), std::string("setparam afm Anh 1e-12 1e-12"), std::string("setparam permalloy damping 0.1"),
              std::string("setfield 5e4 60 30"), std::string("setode LLG RKDP54"), std::string("setdt 1e-13"),
              std::string("astepctrl 0.01 1.0 1e-13 1e-13")})
            ASSERT_EQ(code_of(line), 0) << line;
        std::mt19937 rng(23);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        Mesh& fm = mesh("permalloy");
        for (std::size_t i = 0; i < fm.M.linear_size(); i++) fm.M[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * Ms_permalloy;
        AFMesh& afm = dynamic_cast<AFMesh&>(mesh("afm"));
        for (std::size_t i = 0; i < afm.M.linear_size(); i++) {
            afm.M[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * 6e5;
            afm.M2[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * 4e5;
        }
    }

    void run(bool gpu)
    {
        ASSERT_FALSE(gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules());
        for (int s = 0; s < run_steps; s++) {
            if (gpu) sim->SMesh.AdvanceTimeCUDA();
            else sim->SMesh.AdvanceTime();
            ASSERT_FALSE(sim->SMesh.GetStepError()) << "step " << s;
        }
    }

    // the moments of both meshes, sublattice B last, each over its Ms
    std::vector<DBL3> directions()
    {
        std::vector<DBL3> all;
        const Mesh& fm = mesh("permalloy");
        for (std::size_t i = 0; i < fm.M.linear_size(); i++) all.push_back(fm.M[i] / Ms_permalloy);
        const AFMesh& afm = dynamic_cast<AFMesh&>(mesh("afm"));
        for (std::size_t i = 0; i < afm.M.linear_size(); i++) all.push_back(afm.M[i] / 6e5);
        for (std::size_t i = 0; i < afm.M2.linear_size(); i++) all.push_back(afm.M2[i] / 4e5);
        return all;
    }
};

TEST_F(AFMRun, FerromagnetBesideAntiferromagnetFollowsTheCpuRun)
{
    build();
    const std::vector<DBL3> start = directions();
    run(false);
    const std::vector<DBL3> cpu = directions();
    ASSERT_EQ(cpu.size(), 24u);

    make_simulation();
    build();
    const std::size_t bytes_before = device_bytes_in_use();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    for (int id : {MOD_DEMAG, MOD_EXCHANGE, MOD_ANIUNI, MOD_ZEEMAN}) ASSERT_NE(mesh("afm").GetModule(id)->pModuleCUDA, nullptr) << id;
    run(true);
    EXPECT_NEAR(sim->SMesh.GetTime(), run_steps * 1e-13, 1e-6 * run_steps * 1e-13);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_EQ(device_bytes_in_use(), bytes_before);

    const std::vector<DBL3> gpu = directions();
    ASSERT_EQ(gpu.size(), cpu.size());
    double moved = 0.0;
    for (std::size_t i = 0; i < cpu.size(); i++) {
        const DBL3 d = gpu[i] - cpu[i];
        EXPECT_LT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 1e-4) << "cell " << i;
        moved = std::max(moved, (cpu[i] - start[i]).norm());
    }
    EXPECT_GT(moved, 0.1) << "the moments moved";
}

} // namespace afm_trajectory_test
