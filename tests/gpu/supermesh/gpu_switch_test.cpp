// The GPU switch of a whole simulation on the (emulated) device, through the "cuda" and
// "selectcudadevice" commands and the super-mesh: twins made in order and released with their
// data brought back, refused switches that change nothing, a failing mesh that leaves everything
// on the CPU, and the display served through the super-mesh's twin while the GPU is on.

#include <optional>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "gpu/twinless_module_support.h"

using namespace gpu_simulation_test;

namespace {

using GpuSwitch = GpuSimulation;

TEST_F(GpuSwitch, OnAndOffSwitchEveryTwinAndBringTheDataBack)
{
    add_film("second", 20 * nm);
    ASSERT_TRUE(sim->cudaAvailable);
    ASSERT_FALSE(sim->SMesh.Set_MonteCarlo_Serial(true, "second"));
    const std::size_t bytes_before = device_bytes_in_use();

    EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_TRUE(sim->cudaEnabled);
    ASSERT_NE(sim->SMesh.pSuperMeshCUDA, nullptr);
    EXPECT_NE(sim->SMesh.odeSolver.odeCUDA, nullptr);
    for (const char* name : {"permalloy", "second"}) {
        ASSERT_NE(mesh(name).pMeshCUDA, nullptr) << name;
        EXPECT_TRUE(mesh(name).mc_parallel) << name << ": serial Monte Carlo has no GPU form";
    }
    EXPECT_GT(device_bytes_in_use(), bytes_before);

    // on again: nothing changes
    SuperMeshCUDA* twin = sim->SMesh.pSuperMeshCUDA;
    MeshCUDA* first_twin = mesh("permalloy").pMeshCUDA;
    EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
    EXPECT_EQ(sim->SMesh.pSuperMeshCUDA, twin);
    EXPECT_EQ(mesh("permalloy").pMeshCUDA, first_twin);

    // the live data are the twins': what they hold comes back to the CPU when switching off
    const VEC_VC<DBL3> first = pattern_of(mesh("permalloy"), 0.1), second = pattern_of(mesh("second"), 2.0);
    ASSERT_TRUE(cuVEC_VC<cuReal3>::set_from_cpu(mesh("permalloy").pMeshCUDA->M.dev(), first));
    ASSERT_TRUE(cuVEC_VC<cuReal3>::set_from_cpu(mesh("second").pMeshCUDA->M.dev(), second));

    EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
    expect_all_on_cpu("after cuda 0");
    EXPECT_EQ(device_bytes_in_use(), bytes_before);
    for (auto [name, expected] : {std::pair{"permalloy", &first}, std::pair{"second", &second}}) {
        const VEC_VC<DBL3>& M = mesh(name).M;
        ASSERT_EQ(M.linear_size(), expected->linear_size()) << name;
        for (std::size_t i = 0; i < M.linear_size(); i++)
            EXPECT_LT((M[i] - (*expected)[i]).norm(), 1e-6 * 8e5) << name << " cell " << i;
    }
    EXPECT_TRUE(mesh("second").mc_parallel);

    // and once more on and off: the same bytes
    EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
    EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_EQ(device_bytes_in_use(), bytes_before);
}

TEST_F(GpuSwitch, RefusedSwitchesChangeNothing)
{
    const std::size_t bytes_before = device_bytes_in_use();

    // a device index beyond the list (as a simulation file may ask): code 9, nothing made
    for (int device : {1, -1, 7}) {
        EXPECT_EQ(sim->SMesh.SetGPUState(true, device).error_code, ERRCODE_GPU_VERSIONMISMATCH) << device;
        sim->cudaDeviceSelect = device;
        EXPECT_EQ(code_of("cuda 1"), ERRCODE_GPU_VERSIONMISMATCH) << device;
        expect_all_on_cpu("device " + std::to_string(device));
        EXPECT_EQ(device_bytes_in_use(), bytes_before) << device;
    }
    sim->cudaDeviceSelect = 0;

    // a device of another compute capability
    SimulationSharedData::cudaDeviceList[0].compute_capability = 700;
    EXPECT_EQ(code_of("cuda 1"), ERRCODE_GPU_VERSIONMISMATCH);
    expect_all_on_cpu("compute capability 7");

    // a simulation made without the emulated device has no GPU at all
    if (gpu_emulated) {
        emulation.set("TAVIK_GPU_EMULATION", nullptr);
        make_simulation();
        EXPECT_FALSE(sim->cudaAvailable);
        EXPECT_EQ(code_of("cuda 1"), ERRCODE_HARDWARE_UNAVAILABLE);
        EXPECT_EQ(code_of("selectcudadevice 0"), ERRCODE_HARDWARE_UNAVAILABLE);
        expect_all_on_cpu("no device");
        EXPECT_EQ(device_bytes_in_use(), bytes_before);
    }
}

// A mesh that cannot go to the GPU, second of three: on the super-mesh's own switch the first
// mesh is switched and the third is not reached; "cuda 1" then leaves the whole simulation on the
// CPU with the error shown.
TEST_F(GpuSwitch, AFailingMeshLeavesTheWholeSimulationOnTheCpu)
{
    struct Case {
        const char* what;
        int type;
        Rect rect;
        DBL3 h;
        int code;
        const char* context;
    };
    const std::vector<Case> cases = {
        // an atomistic mesh whose moments do not fit into the device memory left
        {"atomistic out of memory", MESHTYPE_ATOMCUBIC, Rect(DBL3(20 * nm, 0, 0), DBL3(60 * nm, 40 * nm, 5 * nm)),
         DBL3(1 * nm), ERRCODE_OUTOFGPUMEMORY_CRIT, nullptr},
        // a ferromagnetic mesh whose twin does not fit into the device memory left
        {"out of memory", MESHTYPE_FERROMAGNETIC, Rect(DBL3(20 * nm, 0, 0), DBL3(520 * nm, 500 * nm, 5 * nm)), DBL3(5 * nm),
         ERRCODE_OUTOFGPUMEMORY_CRIT, nullptr},
    };
    const std::size_t bytes_before = device_bytes_in_use();
    // the device memory the default mesh takes on the GPU
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    const std::size_t one_mesh = device_bytes_in_use() - bytes_before;
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.code == ERRCODE_OUTOFGPUMEMORY_CRIT && !gpu_emulated) continue;
        make_simulation();
        add_mesh("failing", c.type, c.rect, c.h);
        add_film("third", 2000 * nm);
        // room for the default mesh and a little more, far from the large mesh's arrays
        if (c.code == ERRCODE_OUTOFGPUMEMORY_CRIT) emu_memory_budget(bytes_before + 2 * one_mesh);

        const ErrorRecord error = sim->SMesh.SetGPUState(true, 0);
        EXPECT_EQ(error.error_code, c.code);
        ASSERT_FALSE(error.context_texts.empty());
        EXPECT_EQ(error.context_texts.front(), "SuperMesh");
        if (c.context) {
            bool named = false;
            for (const std::string& text : error.context_texts) named = named || text == c.context;
            EXPECT_TRUE(named) << "the failing mesh's class is named";
        }
        EXPECT_NE(mesh("permalloy").pMeshCUDA, nullptr);
        EXPECT_EQ(sim->SMesh["failing"]->pMeshBaseCUDA, nullptr);
        EXPECT_EQ(mesh("third").pMeshCUDA, nullptr) << "switching stops at the failing mesh";
        ASSERT_FALSE(sim->SMesh.SetGPUState(false, 0));
        expect_all_on_cpu("after switching off");
        EXPECT_EQ(device_bytes_in_use(), bytes_before);

        // the command: all back on the CPU, the error shown
        const std::string printed = console("cuda 1");
        EXPECT_NE(printed.find(ErrorReporter::error_message(c.code)), std::string::npos) << printed;
        expect_all_on_cpu("after cuda 1");
        EXPECT_EQ(script("*cuda"), Strings({"0"}));
        EXPECT_EQ(device_bytes_in_use(), bytes_before);
    }
}

// While the GPU is on, a mesh kind that cannot go to the GPU is not added at all.
// Every mesh kind has a twin: an atomistic mesh added while on the GPU goes to the device with
// its modules, and deleting it gives its device memory back.
TEST_F(GpuSwitch, MeshesAddedWhileOnTheGpuGetTheirTwins)
{
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    const std::size_t bytes_on = device_bytes_in_use();
    ASSERT_EQ(sim->SMesh.AddMesh("atoms", MESHTYPE_ATOMCUBIC, Rect(DBL3(20 * nm, 0, 0), DBL3(22 * nm, 2 * nm, 2 * nm))).error_code, 0);
    ASSERT_TRUE(sim->SMesh.contains("atoms"));
    EXPECT_TRUE(sim->cudaEnabled);
    EXPECT_NE(sim->SMesh["atoms"]->pMeshBaseCUDA, nullptr);
    EXPECT_NE(mesh("permalloy").pMeshCUDA, nullptr);
    EXPECT_GT(device_bytes_in_use(), bytes_on);
    ASSERT_FALSE(sim->SMesh.DelMesh("atoms"));
    EXPECT_EQ(device_bytes_in_use(), bytes_on);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
}

TEST_F(GpuSwitch, ModulesWithoutAGpuFormKeepTheSimulationOnTheCpu)
{
    // an atomistic mesh with a surface exchange that has no device form (the stand-in) beside
    // the applied field: the switch is refused, and everything stays
    std::optional<gpu_twinless::TwinlessSurfExchange> twinless(std::in_place);
    ASSERT_FALSE(sim->SMesh.AddMesh("atoms", MESHTYPE_ATOMCUBIC, Rect(DBL3(20 * nm, 0, 0), DBL3(22 * nm, 2 * nm, 2 * nm))));
    MeshBase& atoms = *sim->SMesh["atoms"];
    std::vector<int> others;
    for (int j = 0; j < atoms.pMod.size(); j++)
        if (atoms.pMod.get_id_from_index(j).x != MOD_ZEEMAN) others.push_back(atoms.pMod.get_id_from_index(j).x);
    for (int id : others) {
        ASSERT_FALSE(sim->SMesh.DelModule("atoms", id));
    }
    ASSERT_FALSE(sim->SMesh.AddModule("atoms", MOD_SURFEXCHANGE));
    EXPECT_EQ(code_of("cuda 1"), ERRCODE_GPU_CRIT);
    expect_all_on_cpu("with the surface exchange");
    const std::string said = console("cuda 1");
    EXPECT_NE(said.find("surfexchange"), std::string::npos) << said;
    expect_all_on_cpu("with the surface exchange, typed");
    EXPECT_TRUE(atoms.IsModuleSet(MOD_SURFEXCHANGE));

    // without it the meshes go to the GPU, and there such a module is not added
    ASSERT_FALSE(sim->SMesh.DelModule("atoms", MOD_SURFEXCHANGE));
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    EXPECT_NE(code_of("addmodule atoms surfexchange"), 0);
    EXPECT_FALSE(atoms.IsModuleSet(MOD_SURFEXCHANGE));
    EXPECT_TRUE(sim->cudaEnabled);
    // a module with its twin is added as before, the program's surface exchange too
    EXPECT_EQ(code_of("addmodule permalloy aniuni"), 0);
    ASSERT_TRUE(sim->SMesh["permalloy"]->IsModuleSet(MOD_ANIUNI));
    EXPECT_NE(sim->SMesh["permalloy"]->GetModule(MOD_ANIUNI)->pModuleCUDA, nullptr);
    twinless.reset();
    EXPECT_EQ(code_of("addmodule atoms surfexchange"), 0);
    ASSERT_TRUE(atoms.IsModuleSet(MOD_SURFEXCHANGE));
    EXPECT_NE(atoms.GetModule(MOD_SURFEXCHANGE)->pModuleCUDA, nullptr);
    if (sim->cudaEnabled) {
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    }
}

TEST_F(GpuSwitch, DeviceSelectionWithTheGpuOn)
{
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    SuperMeshCUDA* twin = sim->SMesh.pSuperMeshCUDA;
    // the device in use: nothing moves
    EXPECT_EQ(script("*selectcudadevice 0"), Strings({"0"}));
    EXPECT_TRUE(sim->cudaEnabled);
    EXPECT_EQ(sim->SMesh.pSuperMeshCUDA, twin);
    // a device beyond the list is refused and the GPU stays on
    EXPECT_EQ(code_of("selectcudadevice 1"), ERRCODE_INCORRECTVALUE);
    EXPECT_TRUE(sim->cudaEnabled);
    EXPECT_NE(mesh("permalloy").pMeshCUDA, nullptr);

    // a second device of this build's kind (listed as the emulated device's twin): the
    // computation moves there with its data
    SimulationSharedData::cudaDeviceList.push_back({BUILD_COMPUTE_CAPABILITY, "second; Compute: 8"});
    const VEC_VC<DBL3> written = pattern_of(mesh("permalloy"), 1.0);
    ASSERT_TRUE(cuVEC_VC<cuReal3>::set_from_cpu(mesh("permalloy").pMeshCUDA->M.dev(), written));
    EXPECT_EQ(script("*selectcudadevice 1"), Strings({"1"}));
    EXPECT_TRUE(sim->cudaEnabled);
    EXPECT_NE(sim->SMesh.pSuperMeshCUDA, nullptr);
    EXPECT_NE(mesh("permalloy").pMeshCUDA, nullptr);

    // the device moved to has no room: the new device is chosen, the whole simulation is on the CPU
    if (gpu_emulated) {
        std::size_t free_bytes = 0, budget = 0;
        ASSERT_EQ(cudaMemGetInfo(&free_bytes, &budget), cudaSuccess);
        emu_memory_budget(device_bytes_in_use() / 2);
        EXPECT_NE(code_of("selectcudadevice 0"), 0);
        EXPECT_EQ(sim->cudaDeviceSelect, 0);
        expect_all_on_cpu("after a failed device change");
        emu_memory_budget(budget);
    }
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    const VEC_VC<DBL3>& M = mesh("permalloy").M;
    for (std::size_t i = 0; i < M.linear_size(); i++) EXPECT_LT((M[i] - written[i]).norm(), 1e-6 * 8e5) << "cell " << i;
}

// While the GPU is on, the display goes through the super-mesh's twin: mesh quantities come from
// the meshes' twins.
TEST_F(GpuSwitch, DisplayThroughTheTwin)
{
    add_film("second", 20 * nm);
    ASSERT_FALSE(sim->SMesh.SetMagAngle("permalloy", 90.0, 0.0));
    ASSERT_FALSE(sim->SMesh.SetMagAngle("second", 0.0, 0.0));
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    SuperMesh& sm = sim->SMesh;
    const double Ms = mesh("permalloy").Ms.value_at_0K;

    std::vector<PhysQ> shown = sm.FetchOnScreenPhysicalQuantity(0.0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].get_meshName(), "permalloy");
    EXPECT_EQ(shown[1].get_meshName(), "second");
    EXPECT_FALSE(shown[0].is_empty());

    const DBL3 average = sm.GetAverageDisplayedMeshValue("second", Rect()).convert_to<DBL3>();
    EXPECT_LT((average - DBL3(0, 0, Ms)).norm(), 1e-6 * Ms);
    EXPECT_FALSE(sm.GetAverageDisplayedMeshValue("supermesh", Rect()).holds_value());
    EXPECT_FALSE(sm.GetAverageDisplayedMeshValue("nosuch", Rect()).holds_value());

    std::vector<DBL3>* profile = nullptr;
    std::vector<double>* profile_sca = nullptr;
    sm.GetPhysicalQuantityProfile(DBL3(2.5 * nm, 2.5 * nm, 2.5 * nm), DBL3(7.5 * nm, 2.5 * nm, 2.5 * nm), 5 * nm, DBL3(), profile,
                                  profile_sca, "permalloy", false, false);
    ASSERT_NE(profile, nullptr);
    ASSERT_EQ(profile->size(), 2u);
    for (const DBL3& p : *profile) EXPECT_LT((p - DBL3(Ms, 0, 0)).norm(), 1e-6 * Ms);

    const std::string file = (dir / "m.ovf").string();
    EXPECT_FALSE(sm.SaveOnScreenPhysicalQuantity("permalloy", file, "bin4"));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(sm.SaveOnScreenPhysicalQuantity("nosuch", file, "bin4").error_code, ERRCODE_INCORRECTNAME);

    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
}

// A simulation file written while the GPU is on holds the twins' data, records the GPU, and the
// GPU stays on with its twins as they were; loading it puts the data onto the GPU again.
TEST_F(GpuSwitch, SavingAndLoadingWhileOnTheGpu)
{
    const std::size_t bytes_before = device_bytes_in_use();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    const VEC_VC<DBL3> written = pattern_of(mesh("permalloy"), 0.5);
    ASSERT_TRUE(cuVEC_VC<cuReal3>::set_from_cpu(mesh("permalloy").pMeshCUDA->M.dev(), written));
    const std::string file = (dir / "ongpu.sim").string();
    ASSERT_FALSE(sim->SaveSimulation(file));
    EXPECT_TRUE(sim->cudaEnabled);
    EXPECT_NE(mesh("permalloy").pMeshCUDA, nullptr);

    make_simulation();
    ASSERT_FALSE(sim->LoadSimulation(file));
    EXPECT_TRUE(sim->cudaEnabled);
    ASSERT_NE(mesh("permalloy").pMeshCUDA, nullptr);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    const VEC_VC<DBL3>& M = mesh("permalloy").M;
    ASSERT_EQ(M.linear_size(), written.linear_size());
    for (std::size_t i = 0; i < M.linear_size(); i++) EXPECT_LT((M[i] - written[i]).norm(), 1e-6 * 8e5) << "cell " << i;

    // the save takes no device memory: with no room left on the device it succeeds, and the
    // twins stay as they were
    if (gpu_emulated) {
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        const std::string again = (dir / "again.sim").string();
        std::size_t free_bytes = 0, budget = 0;
        ASSERT_EQ(cudaMemGetInfo(&free_bytes, &budget), cudaSuccess);
        const MeshBaseCUDA* twin = mesh("permalloy").pMeshBaseCUDA;
        const std::size_t in_use = device_bytes_in_use();
        emu_memory_budget(in_use);
        const ErrorRecord error = sim->SaveSimulation(again);
        EXPECT_EQ(error.error_code, 0);
        EXPECT_EQ(error.warning_code, 0);
        EXPECT_TRUE(sim->cudaEnabled);
        EXPECT_EQ(mesh("permalloy").pMeshBaseCUDA, twin);
        EXPECT_EQ(device_bytes_in_use(), in_use);
        emu_memory_budget(budget);
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
        make_simulation();
        EXPECT_FALSE(sim->LoadSimulation(again));
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    }
    EXPECT_EQ(device_bytes_in_use(), bytes_before);
}

} // namespace
