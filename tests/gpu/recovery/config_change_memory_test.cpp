// A configuration change with the GPU on whose device arrays cannot all be had (the k-th device
// allocation of the change failing, for every k the change makes, or for k spread over the many a
// load of a file makes): the change is refused as out of
// GPU memory, the set-up is as it was and on the device, the unsaved magnetisation is kept and the
// last saved file is not reloaded. A change that stays (a deletion, or a failure a host path made
// up for) is answered as done, and the device computes with it.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "atomistic/Atom_Mesh.h"
#include "gpu/supermesh/gpu_simulation_support.h"

#if !defined(TAVIK_GPU_CUDA)
#include "platform/cuda_host/emulator.h"
#endif

using namespace gpu_simulation_test;

namespace config_change_memory_test {

class ConfigChangeMemory : public KeptWorkOnGpu {
protected:
    // 16 x 16 x 1 cells of 5 nm with a different magnetisation in every cell, then on the GPU
    void SetUp() override
    {
        GpuSimulation::SetUp();
        if (IsSkipped()) return;
        if (!gpu_emulated) GTEST_SKIP() << "needs the emulator's failing allocations";
        start_on_gpu("0 0 0 80nm 80nm 5nm");
    }

    struct SetUpState {
        int equation = -1, method = -1;
        bool sdemag = false, demag = false, heat = false, transport = false;
        DBL3 h_fm;
        // every mesh's cell size, and an atomistic mesh's demagnetising cell size
        std::vector<DBL3> cellsizes;
        INT3 pbc;
        int meshes = 0, convolution_2d = 0;
        bool operator==(const SetUpState&) const = default;
    };
    SetUpState state()
    {
        SetUpState s;
        sim->SMesh.GetODEAndEvaluation(s.equation, s.method);
        s.sdemag = sim->SMesh.HasSuperMeshModule(MOD_SDEMAG);
        s.demag = mesh("permalloy").IsModuleSet(MOD_DEMAG);
        s.heat = mesh("permalloy").IsModuleSet(MOD_HEAT);
        s.transport = mesh("permalloy").IsModuleSet(MOD_TRANSPORT);
        s.h_fm = sim->SMesh.GetSuperMeshCellsize_FM();
        for (int i = 0; i < sim->SMesh.size(); i++) {
            const MeshBase* m = sim->SMesh.GetMesh(i);
            s.cellsizes.push_back(m->GetMeshCellsize());
            if (const Atom_Mesh* atoms = dynamic_cast<const Atom_Mesh*>(m)) s.cellsizes.push_back(atoms->Get_Demag_Cellsize());
        }
        s.pbc = mesh("permalloy").Get_Magnetic_PBC();
        s.meshes = sim->SMesh.size();
        if (s.sdemag) s.convolution_2d = SuperMesh::sdemagReaders.force_2d_convolution(*sim->SMesh.FindSuperMeshModule(MOD_SDEMAG));
        return s;
    }

    // the bytes of the simulation as savesim writes it
    std::string saved_bytes()
    {
        if (code_of("savesim " + (dir / "state_now").string()) != 0) return "savesim failed";
        std::string bytes;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().stem() == "state_now") {
                std::ifstream in(entry.path(), std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        return bytes.empty() ? "nothing saved" : bytes;
    }

    void expect_as_before(const SetUpState& before, const std::string& when)
    {
        EXPECT_TRUE(state() == before) << when;
        EXPECT_NE(sim->SMesh.odeSolver.odeCUDA, nullptr) << when;
        expect_device_kept(when);
        // the set-up as it was still steps on the device
        run(true, 2);
        mesh("permalloy").M = M_before;
        mesh("permalloy").copy_magnetisation_to_twin();
    }
};

} // namespace config_change_memory_test

using namespace config_change_memory_test;

// The allocations of each change are counted as it takes place (and is undone); then each of
// them fails in turn.
TEST_F(ConfigChangeMemory, EachFailedAllocationOfAChangeRefusesItWithNoReload)
{
#if !defined(TAVIK_GPU_CUDA)
    struct Case {
        const char* line;
        const char* undo;
        // the set-up the change is made in, and its end (empty: none)
        std::vector<const char*> given = {};
        std::vector<const char*> after = {};
        // a refusal also compared with the whole state as savesim writes it (slower: for the
        // changes of the arrays the set-up above does not describe)
        bool saved_file = false;
        // a change of too many allocations to fail each in turn: this many of them fail, spread
        // from the first to the last (0: every one)
        unsigned long long spread = 0;
    };
    // an atomistic mesh of 4 x 4 x 2 cells of 0.5 nm beside the film: a quarter of the cell size
    // is 8 times the cells; the demagnetising grid of 1 nm cells halved as well
    const std::vector<const char*> atoms = {"addameshcubic a 100nm 0 0 102nm 2nm 1nm", "cellsize a 0.5nm"};
    const Case cases[] = {
        {"setode LLG RKDP54", "setode LLG RKF45"},
        {"setode sLLG RK4", "setode LLG RKF45"},
        {"addmodule supermesh sdemag", "delmodule supermesh sdemag"},
        {"fmscellsize 2.5nm", "fmscellsize 5nm", {"addmodule supermesh sdemag"}, {"delmodule supermesh sdemag"}},
        {"addmodule permalloy demag", "delmodule permalloy demag"},
        {"addmodule permalloy heat", "delmodule permalloy heat"},
        {"addmodule permalloy transport", "delmodule permalloy transport"},
        {"cellsize a 0.25nm", "cellsize a 0.5nm", atoms, {}, true},
        {"dmcellsize a 0.5nm", "dmcellsize a 1nm", {"dmcellsize a 1nm"}, {}, true},
        {"cellsize a 0.25nm", "cellsize a 0.5nm", {"setatomode sLLG RK4"}, {"delmesh a", "setode LLG RKF45"}, true},
        {"pbc permalloy x 5", "pbc permalloy x 0", {"addmodule permalloy demag"}, {"delmodule permalloy demag"}, true},
        {"delmodule permalloy demag", "addmodule permalloy demag", {"addmodule permalloy demag"}, {"delmodule permalloy demag"}},
        {"delmesh n", "addmesh n 100nm 0 0 180nm 80nm 5nm", {"addmesh n 100nm 0 0 180nm 80nm 5nm"}, {"delmesh n"}},
        {"2dmulticonvolution 2", "2dmulticonvolution 0", {"addmesh n 100nm 0 0 180nm 80nm 5nm", "addmodule supermesh sdemag"},
         {"delmodule supermesh sdemag", "delmesh n"}, true},
        // a file saved on the GPU, with a second mesh and the super-mesh demagnetising field,
        // loaded over the set-up as it was saved (also on the GPU)
        {"loadsim two_on_gpu", "loadsim one_on_gpu",
         {"addmesh n 100nm 0 0 180nm 80nm 5nm", "addmodule supermesh sdemag", "savesim two_on_gpu", "delmodule supermesh sdemag",
          "delmesh n", "savesim one_on_gpu"},
         {},
         false,
         16},
    };
    for (const Case& c : cases) {
        for (const char* line : c.given) {
            ASSERT_EQ(code_of(line), 0) << line;
        }
        const SetUpState before = state();
        auto whole = [&] { return c.saved_file ? saved_bytes() : std::string(); };
        // a save before the change as before each of its failures (a save names its file in the
        // next, and copies the twins back), so that the change is counted as it is then made
        whole();
        const unsigned long long start = cuda_host::allocation_count();
        ASSERT_EQ(code_of(c.line), 0) << c.line;
        const unsigned long long made = cuda_host::allocation_count() - start;
        EXPECT_FALSE(state() == before) << c.line;
        // (the fields of some set-ups cannot be computed alone: heat needs its equation run)
        const bool computes = code_of("computefields") == 0;
        ASSERT_EQ(code_of(c.undo), 0) << c.line;
        std::vector<unsigned long long> failing;
        if (c.spread < 2 || made <= c.spread)
            for (unsigned long long k = 1; k <= made; k++) failing.push_back(k);
        else
            for (unsigned long long i = 0; i < c.spread; i++) failing.push_back(1 + i * (made - 1) / (c.spread - 1));
        for (const unsigned long long k : failing) {
            const std::string when = std::string(c.line) + ", allocation " + std::to_string(k) + " of " + std::to_string(made);
            const std::string saved = whole();
            emu_fail_allocation(static_cast<int>(k));
            const std::string said = answer(c.line);
            emu_fail_allocation(0);
            EXPECT_FALSE(gpu_fault()) << when;
            if (said.rfind("ERROR : ", 0) != 0) {
                // a failure a host path answered, or a change that stays (a deletion): the change
                // took place, answered as done, and stands on the device; undone for the next k
                EXPECT_EQ(said.rfind("WARNING : ", 0), std::string::npos) << when << ": " << said;
                EXPECT_EQ(out.str().find("critical"), std::string::npos) << when << ": " << out.str();
                EXPECT_FALSE(state() == before) << when;
                EXPECT_TRUE(sim->cudaEnabled) << when;
                if (computes) {
                    EXPECT_EQ(code_of("computefields"), 0) << when;
                }
                ASSERT_EQ(code_of(c.undo), 0) << when;
                continue;
            }
            EXPECT_EQ(said.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFGPUMEMORY), 0), 0u) << when << ": " << said;
            // nothing of the change is kept
            EXPECT_TRUE(whole() == saved) << when;
            expect_as_before(before, when);
        }
        for (const char* line : c.after) {
            ASSERT_EQ(code_of(line), 0) << line;
        }
    }
#endif
}
