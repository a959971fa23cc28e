/*
 * Checks what SuperMesh does over time and as a whole: the order of field evaluations, energy
 * weights, Monte Carlo settings, the switch to the GPU and back, and saving and loading. The order
 * of calls is read from a shared event log, emptied just before the step under test so that set-up
 * calls do not count. Some tests change static simulation data or the registered mesh kinds, which
 * reach beyond a single SuperMesh object.
 */
#include <sstream>

#include "test_units.h"
#include "supermesh/supermesh_test_support.h"

using namespace smtest;

// A step needs initialised modules, and the log is emptied after that initialisation. Comparing
// the whole list of 18 entries, three for each of six evaluations, checks order and count
// together.
TEST_F(SuperMeshTest, TimeStepEvaluatesMeshModulesBeforeSuperMeshModulesOncePerEvaluation)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddModule("permalloy", MOD_ZEEMAN));
    ASSERT_FALSE(sm.AddModule("supermesh", MOD_OERSTED));
    ASSERT_FALSE(sm.InitializeAllModules());
    events().clear();
    sm.AdvanceTime();
    EXPECT_TRUE(sm.IsTimeStepComplete());
    EXPECT_FALSE(sm.GetStepError());
    // RKF45: six evaluations per accepted step, each prepare -> mesh field -> super-mesh field
    std::vector<std::string> pass = {"prepare permalloy", "field permalloy", "sfield 13"};
    std::vector<std::string> expected;
    for (int i = 0; i < 6; i++) expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(sm.GetIteration(), 1);
}

TEST_F(SuperMeshTest, EnergyWeightsFollowMagneticVolumes)
{
    SuperMesh sm;
    // volumes 3 : 1 (the default mesh is 80 x 80 x 10 nm, the second a third of it), a metal mesh between
    ASSERT_FALSE(sm.AddMesh("metal", MESHTYPE_METAL, box(80 * nm, 80 * nm, 10 * nm)));
    // The same 80 x 80 nm area but 10/3 nm thick, so the weights are 10 / (10 + 10/3) = 0.75 and
    // 0.25.
    ASSERT_FALSE(sm.AddMesh("small", 1, Rect(DBL3(0, 0, 20 * nm), DBL3(80 * nm, 80 * nm, 20 * nm + 10 * nm / 3))));
    ASSERT_FALSE(sm.AddModule("", MOD_ZEEMAN));
    ASSERT_FALSE(sm.AddModule("metal", MOD_HEAT));
    smod_config().energy_density = 2.0;
    ASSERT_FALSE(sm.InitializeAllModules());
    ASSERT_EQ(sm.mesh_energy_weights.size(), 3u);
    EXPECT_NEAR(sm.mesh_energy_weights[0], 0.75, 1e-12);
    // The metal mesh has no magnetic volume but keeps its slot, so the weights stay aligned with
    // the mesh indices.
    EXPECT_DOUBLE_EQ(sm.mesh_energy_weights[1], 0.0);
    EXPECT_NEAR(sm.mesh_energy_weights[2], 0.25, 1e-12);
    sm.ComputeFields();
    // every mesh module has energy density 5; sheat adds its 2
    EXPECT_NEAR(sm.GetTotalEnergyDensity(), 5.0 + 2.0, 1e-12);

    // Without any magnetic mesh the total volume is zero. The weight must then be 0 and not the
    // NaN of 0 / 0, which would fail this comparison.
    SuperMesh none;
    ASSERT_FALSE(none.AddMesh("metal", MESHTYPE_METAL, box(80 * nm, 80 * nm, 10 * nm)));
    ASSERT_FALSE(none.DelMesh("permalloy"));
    ASSERT_FALSE(none.InitializeAllModules());
    EXPECT_EQ(none.mesh_energy_weights, std::vector<double>{0.0});
}

TEST_F(SuperMeshTest, MonteCarloStepAndSettings)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("b", 1, box(20 * nm, 20 * nm, 5 * nm)));
    const double t = sm.GetTime();
    // A Monte Carlo step advances both iteration counters and counts as complete, but leaves the
    // time exactly as it was.
    sm.Iterate_MonteCarlo(0.3);
    EXPECT_EQ(sm.GetIteration(), 1);
    EXPECT_EQ(sm.GetStageIteration(), 1);
    EXPECT_EQ(sm.GetTime(), t);
    EXPECT_TRUE(sm.IsTimeStepComplete());

    // The handle reaches every mesh here, whereas Set_MonteCarlo_Disabled below refuses it.
    ASSERT_FALSE(sm.Set_MonteCarlo_Serial(true, "supermesh"));
    EXPECT_FALSE(sm["permalloy"]->mc_parallel || sm["b"]->mc_parallel);
    SimulationSharedData::cudaEnabled = true;
    EXPECT_EQ(sm.Set_MonteCarlo_Serial(false, "b").error_code, 0);
    EXPECT_TRUE(sm["b"]->mc_parallel);
    // With the GPU enabled the serial algorithm is refused and the flag keeps its value; going to
    // parallel, as just above, is allowed.
    EXPECT_EQ(sm.Set_MonteCarlo_Serial(true, "b").error_code, ERRCODE_INCORRECTCONFIG);
    EXPECT_TRUE(sm["b"]->mc_parallel);
    // This flag is static, so left on it would affect whatever runs afterwards.
    SimulationSharedData::cudaEnabled = false;
    EXPECT_EQ(sm.Set_MonteCarlo_Serial(true, "nosuch").error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(sm.Set_MonteCarlo_Disabled(true, "supermesh").error_code, ERRCODE_INCORRECTNAME);
    ASSERT_FALSE(sm.Set_MonteCarlo_Constrained(true, DBL3(0, 0, 1), "b"));
    EXPECT_TRUE(sm["b"]->mc_constrain);
    // A zero direction switches the constraint off, even though the first argument is true.
    ASSERT_FALSE(sm.Set_MonteCarlo_Constrained(true, DBL3(), "b"));
    EXPECT_FALSE(sm["b"]->mc_constrain);
}

// Puts a fake query in place of the machine's own and lists two devices. Number 0 has the compute
// capability of this build and number 1 another, so a test chooses success or refusal by index.
class GpuSwitchTest : public SuperMeshTest {
protected:
    FakeGpuQuery gpu;
    void SetUp() override
    {
        SuperMeshTest::SetUp();
        platform::set_gpu_query(&gpu);
        SimulationSharedData::cudaDeviceList = {{BUILD_COMPUTE_CAPABILITY, "fake 0"}, {600, "old 1"}};
    }
};

TEST_F(GpuSwitchTest, RefusedDevicesChangeNothing)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.Set_MonteCarlo_Serial(true, "supermesh"));
    events().clear();
    // Index 2 is one past the list, -1 lies before it, and 1 exists but has the wrong capability.
    // All three give the same code.
    for (int device : {2, -1, 1}) {
        EXPECT_EQ(sm.SetGPUState(true, device).error_code, ERRCODE_GPU_VERSIONMISMATCH);
    }
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(gpu.selected.empty());
    EXPECT_EQ(sm.pSuperMeshCUDA, nullptr);
    // A successful switch turns meshes to parallel Monte Carlo, so the serial setting made above
    // shows that this step was not reached.
    EXPECT_FALSE(sm["permalloy"]->mc_parallel);

    // the machine's own query has no device at all
    platform::set_gpu_query(nullptr);
    SimulationSharedData::cudaDeviceList.clear();
    EXPECT_EQ(sm.SetGPUState(true, 0).error_code, ERRCODE_GPU_VERSIONMISMATCH);
    // Switching off is refused as well when there is no device.
    EXPECT_EQ(sm.SetGPUState(false, 0).error_code, ERRCODE_GPU_VERSIONMISMATCH);
}

TEST_F(GpuSwitchTest, SwitchOrderAndTheStopAtTheFirstError)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("b", 1, box(20 * nm, 20 * nm, 5 * nm)));
    ASSERT_FALSE(sm.AddMesh("c", 1, box(20 * nm, 20 * nm, 5 * nm)));
    ASSERT_FALSE(sm.AddModule("supermesh", MOD_OERSTED));
    // Made serial on purpose, so that the change to parallel made by the switch can be seen.
    ASSERT_FALSE(sm.Set_MonteCarlo_Serial(true, "b"));

    events().clear();
    ErrorRecord on = sm.SetGPUState(true, 0);
    EXPECT_FALSE(on.error_code || on.warning_code);
    EXPECT_TRUE(on.context_texts.empty());
    EXPECT_EQ(gpu.selected, std::vector<int>{0});
    ASSERT_NE(sm.pSuperMeshCUDA, nullptr);
    // The meshes switch in list order, then the super-mesh modules, and only after that is each of
    // them told about the change.
    const std::vector<std::string> order = {"gpu mesh permalloy on", "gpu mesh b on", "gpu mesh c on", "gpu smod 13",
                                            "mesh permalloy 3", "mesh b 3", "mesh c 3", "smod 13 3"};
    EXPECT_EQ(events(), order);
    EXPECT_TRUE(sm["b"]->mc_parallel);
    EXPECT_EQ(SimulationSharedData::gpuMemTotal_MB, 8u);

    // on twice: one twin; off twice: deleted once, no error
    SuperMeshCUDA* twin = sm.pSuperMeshCUDA;
    ASSERT_FALSE(sm.SetGPUState(true, 0));
    EXPECT_EQ(sm.pSuperMeshCUDA, twin);
    ASSERT_FALSE(sm.SetGPUState(false, 0));
    EXPECT_EQ(sm.pSuperMeshCUDA, nullptr);
    ASSERT_FALSE(sm.SetGPUState(false, 0));
    // Going back to the CPU does not restore the serial setting that b had before.
    EXPECT_TRUE(sm["b"]->mc_parallel);

    // the second mesh fails: the third and the super-mesh modules stay, everything is told
    mesh_failures().gpu_error["b"] = ERRCODE_OUTOFGPUMEMORY_CRIT;
    events().clear();
    // Device 0 passes the device check, so the error comes from mesh b, after permalloy has
    // already switched. The entries for switching c and the module are absent, but all four
    // notifications remain.
    ErrorRecord failed = sm.SetGPUState(true, 0);
    EXPECT_EQ(failed.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT);
    EXPECT_EQ(failed.context_texts.front(), "SuperMesh");
    const std::vector<std::string> partial = {"gpu mesh permalloy on", "gpu mesh b on", "mesh permalloy 3",
                                              "mesh b 3",              "mesh c 3",      "smod 13 3"};
    EXPECT_EQ(events(), partial);
}

TEST_F(SuperMeshTest, SavedStateRoundTripsAndCreationErrorsAreHandedOutOnce)
{
    // Has to come before the first SuperMesh, whose default mesh is made along with it and must be
    // of a standard kind.
    clear_mesh_kinds();
    register_standard_mesh_kinds();
    std::string first;
    {
        SuperMesh sm;
        ASSERT_FALSE(sm.AddMesh("conductor", MESHTYPE_METAL, box(40 * nm, 20 * nm, 5 * nm)));
        ASSERT_FALSE(sm.AddMesh("spacer", MESHTYPE_INSULATOR, Rect(DBL3(0, 0, 5 * nm), DBL3(40 * nm, 20 * nm, 10 * nm))));
        ASSERT_FALSE(sm.AddModule("supermesh", MOD_STRAYFIELD));
        ASSERT_FALSE(sm.SetMeshFocus("spacer"));
        sm.cone_angle_minmax = DBL2(2, 90);
        sm.dwpos_component = 1;
        std::ostringstream os;
        sm.save_state(os);
        first = os.str();
    }
    // Ensures that the text names every kind of mesh and the module; otherwise two equally
    // incomplete saves would compare as equal.
    ASSERT_NE(first.find("FMesh"), std::string::npos);
    ASSERT_NE(first.find("MetalMesh"), std::string::npos);
    ASSERT_NE(first.find("InsulatorMesh"), std::string::npos);
    ASSERT_NE(first.find("StrayField"), std::string::npos);

    SuperMesh loaded;
    // Deleting a super-mesh module that is not there is no error.
    ASSERT_FALSE(loaded.DelModule("supermesh", MOD_OERSTED));
    // The closing line is added only for the reader; the saved text stays as it was for the
    // comparison below.
    std::istringstream is(first + "end type\n");
    ASSERT_TRUE(loaded.load_state(is));
    // Three and not four: loading replaces the default mesh that the new object started with.
    EXPECT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded.activeMeshName, "spacer");
    EXPECT_EQ(loaded.dwpos_component, 1);
    EXPECT_TRUE(loaded.HasSuperMeshModule(MOD_STRAYFIELD));
    std::ostringstream again;
    loaded.save_state(again);
    // Comparing the full text also covers saved values that have no check of their own here.
    EXPECT_EQ(again.str(), first);

    EXPECT_FALSE(loaded.CollectCreationErrors());
    // The error is planted directly in a mesh. The first collection returns it and clears it, so
    // the second comes back empty.
    loaded["conductor"]->error_on_create.set_error(ERRCODE_OUTOFMEMORY);
    EXPECT_EQ(loaded.CollectCreationErrors().error_code, ERRCODE_OUTOFMEMORY);
    EXPECT_FALSE(loaded.CollectCreationErrors());
}
