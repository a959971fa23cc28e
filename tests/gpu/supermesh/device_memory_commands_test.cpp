// Commands on the device when its memory runs short, and a module torque read on the device:
// - a save that cannot hand the data back to the device is still a save: the file is complete,
//   the save succeeds, and the GPU switched off is said as a warning of its own;
// - the torque of the applied field is M x H without its field being displayed, and is no value
//   while the set-up refuses the computation of the fields.

#include <cmath>
#include <fstream>
#include <iterator>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "simulation/DatumConfig.h"

using namespace gpu_simulation_test;

namespace device_memory_commands_test {

class DeviceMemoryCommands : public GpuSimulation {
protected:
    // a line as a script client sends it: its failure code (0 for success) and what it received
    int send(const std::string& line, Strings& returned)
    {
        out.str("");
        int failure = -1;
        sim->ExecuteBatchCommandInto("*" + line, &returned, &failure);
        return failure;
    }
};

std::string read_all(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace device_memory_commands_test

using namespace device_memory_commands_test;

TEST_F(DeviceMemoryCommands, ASaveWithNoRoomLeftOnTheDeviceSucceedsAndTheGpuStaysOn)
{
    if (!gpu_emulated) GTEST_SKIP() << "needs the emulator's memory budget";
    mesh("permalloy").M = pattern_of(mesh("permalloy"), 0.4);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    const std::filesystem::path file = dir / "work1.tvm";

    // the data is copied to the CPU for the transfer, the twins staying: the device needs no
    // room for it (here it has half of what it holds)
    std::size_t free_bytes = 0, full_budget = 0;
    ASSERT_EQ(cudaMemGetInfo(&free_bytes, &full_budget), cudaSuccess);
    const MeshBaseCUDA* twin = mesh("permalloy").pMeshBaseCUDA;
    emu_memory_budget(device_bytes_in_use() / 2);
    Strings returned;
    EXPECT_EQ(send("savesim " + file.string(), returned), 0);
    emu_memory_budget(full_budget);
    EXPECT_TRUE(returned.empty()) << returned[0];
    EXPECT_TRUE(sim->cudaEnabled);
    EXPECT_EQ(mesh("permalloy").pMeshBaseCUDA, twin);
    EXPECT_EQ(sim->currentSimulationFile, file.string());

    // the file is complete, and it loads with the magnetisation saved
    const std::string written = read_all(file);
    ASSERT_GT(written.size(), 9u);
    EXPECT_EQ(written.substr(written.size() - 9), "end type\n");
    const VEC_VC<DBL3> M = mesh("permalloy").M;
    ASSERT_EQ(code_of("loadsim " + file.string()), 0);
    EXPECT_TRUE(sim->cudaEnabled);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    for (std::size_t i = 0; i < M.linear_size(); i++) EXPECT_EQ(mesh("permalloy").M[i], M[i]) << i;
}

// M along x in an applied field along z: the torque density M x H is (0, -Ms H, 0) in every cell,
// asked without the Zeeman field displayed; the display is left as it was.
TEST_F(DeviceMemoryCommands, ZeemanTorqueOnTheDeviceIsMCrossTheField)
{
    for (std::size_t i = 0; i < mesh("permalloy").M.linear_size(); i++) mesh("permalloy").M[i] = DBL3(Ms_permalloy, 0, 0);
    const double H = 1e5;
    ASSERT_EQ(code_of("setfield 1e5 0 0"), 0);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    const DBL3 torque = sim->GetDataValue(DatumConfig(DATUM_T_ZEE, "permalloy", Rect())).convert_to<DBL3>();
    const double scale = Ms_permalloy * H;
    // single precision on the device
    EXPECT_NEAR(torque.x, 0.0, 1e-6 * scale);
    EXPECT_NEAR(torque.y, -scale, 1e-6 * scale);
    EXPECT_NEAR(torque.z, 0.0, 1e-6 * scale);
    EXPECT_EQ(mesh("permalloy").Module_Heff_Display, -1);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
}

// Beside a heated conductor whose heat step is above its stable step, the fields cannot be
// computed: the torque read on the device fails with that reason and leaves the device's state
// as it was; with a step the conductor takes, the same read is M x H.
TEST_F(DeviceMemoryCommands, ATorqueTheSetUpCannotComputeOnTheDeviceFailsWithTheReason)
{
    for (std::size_t i = 0; i < mesh("permalloy").M.linear_size(); i++) mesh("permalloy").M[i] = DBL3(Ms_permalloy, 0, 0);
    const double H = 1e5;
    for (const char* line : {"setfield 1e5 0 0", "addconductor c 0 0 10nm 80nm 80nm 15nm", "addmodule c transport",
                             "addmodule c heat", "setdefaultelectrodes", "setpotential 1e-3", "setheatdt 2.5e-12"})
        ASSERT_EQ(code_of(line), 0) << line;
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    auto device_magnetisation = [&] {
        mesh("permalloy").copy_twin_arrays_to_cpu();
        return mesh("permalloy").M;
    };
    const VEC_VC<DBL3> M = device_magnetisation();

    Strings returned;
    EXPECT_NE(send("showdata t_zee permalloy", returned), 0);
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_INCORRECTCONFIG), 0), 0u) << returned[0];
    EXPECT_NE(returned[0].find("heat equation time step 2.5e-12 s is above the largest stable step"), std::string::npos)
        << returned[0];
    EXPECT_TRUE(sim->cudaEnabled);
    const VEC_VC<DBL3> M_after = device_magnetisation();
    for (std::size_t i = 0; i < M.linear_size(); i++) ASSERT_EQ(M_after[i], M[i]) << i;

    ASSERT_EQ(code_of("setheatdt 1e-15"), 0);
    ASSERT_EQ(send("showdata t_zee permalloy", returned), 0) << (returned.empty() ? std::string() : returned[0]);
    ASSERT_EQ(returned.size(), 3u);
    const double scale = Ms_permalloy * H;
    EXPECT_NEAR(std::stod(returned[0]), 0.0, 1e-6 * scale);
    EXPECT_NEAR(std::stod(returned[1]), -scale, 1e-6 * scale);
    EXPECT_NEAR(std::stod(returned[2]), 0.0, 1e-6 * scale);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
}
