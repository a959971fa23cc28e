#include <gtest/gtest.h>

#include <omp.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "../user_folders_test_support.h"
#include "core/CellThreads.h"
#include "services/protected/scoped_env.h"
#include "platform/GpuQuery.h"
#include "simulation/Simulation.h"
#include "supermesh/SuperMeshGPU.h"
#include "ui/TerminalDisplay.h"

namespace fs = std::filesystem;

namespace {

// A GPU query answering with the given devices (major compute-capability numbers) and
// remembering the device the constructing thread selected.
class FakeGpu : public platform::GpuQuery {
public:
    std::vector<int> majors;
    int selected = -1;
    explicit FakeGpu(std::vector<int> majors_) : majors(std::move(majors_)) {}
    int device_count() const override { return (int)majors.size(); }
    platform::GpuDeviceProperties device_properties(int device) const override
    {
        if (device < 0 || device >= (int)majors.size()) return {};
        return {majors[device], 0, "card" + std::to_string(device)};
    }
    int current_device() const override { return selected < 0 ? 0 : selected; }
    bool select_device(int device) override
    {
        selected = device;
        return true;
    }
    platform::GpuMemoryStatus memory_status() const override { return {}; }
};

class ConstructionTest : public ::testing::Test {
protected:
    fs::path dir = FreshTestFolder("construction");
    fs::path documents = dir / "Documents";
    fs::path userFolder = documents / "Tavik Data";
    std::optional<TestUserFolders> folders;
    // what the simulation printed while it was built
    std::string built;
    std::ostringstream out;
    std::unique_ptr<Simulation> sim;

    void SetUp() override { folders.emplace(dir); }
    void TearDown() override
    {
        sim.reset();
        platform::set_gpu_query(nullptr);
        folders.reset();
        fs::remove_all(dir);
    }

    // builds the simulation (its console is standard output until then) and prints into out after
    void build(int gpuDevice = -1)
    {
        std::ostringstream captured;
        std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
        sim = std::make_unique<Simulation>(340, std::string(), std::string(), gpuDevice);
        std::cout.rdbuf(previous);
        // (standard output may be a colour terminal)
        built = std::regex_replace(captured.str(), std::regex("\x1b\\[[0-9;]*m"), "");
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
    }

    static std::vector<std::string> lines_of(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream is(text);
        for (std::string line; std::getline(is, line);) lines.push_back(line);
        return lines;
    }
};

} // namespace

TEST_F(ConstructionTest, DefaultStateTablesAndGreeting)
{
    build();

    EXPECT_EQ(sim->commandTable.size(), 315);
    EXPECT_EQ(sim->commandTable.get_key_from_index(0), "");
    EXPECT_EQ(sim->outputQuantityTable.size(), 58);
    EXPECT_EQ(sim->stageTypeTable.size(), 30);
    EXPECT_EQ(sim->stopConditionTable.size(), 7);
    EXPECT_EQ(sim->saveConditionTable.size(), 5);

    ASSERT_EQ(SimulationSharedData::simStages.size(), 1);
    EXPECT_EQ(SimulationSharedData::simStages[0].stage_type(), STAGE_RELAX);
    EXPECT_EQ(SimulationSharedData::stage_step, INT2(0, 0));

    // saveDataList: sstep, iter, time, then Ha and <M> of the first mesh, <M> over the whole mesh
    const vector_lut<DatumConfig>& saved = SimulationSharedData::saveDataList;
    ASSERT_EQ(saved.size(), 5);
    const std::vector<std::string> handles = {"sstep", "iter", "time", "Ha", "<M>"};
    const std::vector<std::string> meshes = {"", "", "", "permalloy", "permalloy"};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(sim->outputQuantityTable.get_key_from_id(saved[i].datumId), handles[i]) << i;
        EXPECT_EQ(saved[i].meshName, meshes[i]) << i;
    }
    const Rect whole = saved[4].rectangle;
    EXPECT_NEAR(whole.s.x, 0.0, 1e-15);
    EXPECT_NEAR(whole.s.z, 0.0, 1e-15);
    EXPECT_NEAR(whole.e.x, 80e-9, 1e-15);
    EXPECT_NEAR(whole.e.y, 80e-9, 1e-15);
    EXPECT_NEAR(whole.e.z, 10e-9, 1e-15);

    ASSERT_EQ(sim->dataBoxList.size(), 4);
    const std::vector<std::string> box = {"sstep", "iter", "time", "mxh"};
    for (int i = 0; i < 4; i++) EXPECT_EQ(sim->outputQuantityTable.get_key_from_id(sim->dataBoxList[i].datumId), box[i]) << i;

    EXPECT_EQ(sim->OmpThreads, default_thread_count());
    EXPECT_FALSE(SimulationSharedData::cudaEnabled);
    EXPECT_EQ(sim->errorLogFile, (userFolder / "errorlog.txt").string());
    EXPECT_EQ(sim->startupOptionsFile, (userFolder / "startup.txt").string());
    EXPECT_EQ(SimulationSharedData::directory, (userFolder / "Simulations").string() + "/");

    // the greeting, and nothing else: the user folder was made without a word
    const std::vector<std::string> printed = lines_of(built);
    EXPECT_EQ(printed, (std::vector<std::string>{"Console activated...", "To open manual use the manual command."}));

    // the default state saved as default.tvm, the file that recovery falls back on
    const fs::path defaultFile = userFolder / "Simulations" / "default.tvm";
    ASSERT_TRUE(fs::is_regular_file(defaultFile));
    std::ifstream is(defaultFile, std::ios::binary);
    std::string first;
    std::getline(is, first);
    EXPECT_EQ(first, "Tavik simulation file version 340");
    EXPECT_EQ(sim->currentSimulationFile, defaultFile.string());
    // and it reads back
    EXPECT_FALSE(sim->LoadSimulation(defaultFile.string()));
}

TEST_F(ConstructionTest, AnExistingUserFolderPrintsNothingAndTheOptionsAreRead)
{
    fs::create_directories(userFolder / "Simulations");
    {
        std::ofstream os(userFolder / "startup.txt", std::ios::binary);
        os << "OmpThreads\n-3\nlog_errors\n0\nserver_port\n2345\n";
    }
    build();
    // a negative thread count becomes a fixed team of one thread, which says where it comes from
    EXPECT_EQ(sim->OmpThreads, 1);
    EXPECT_TRUE(sim->OmpThreadsFixed);
    EXPECT_FALSE(sim->log_errors);
    EXPECT_EQ(sim->server_port, "2345");
    EXPECT_EQ(lines_of(built), (std::vector<std::string>{"Threads: a fixed team of 1 thread, saved in the start-up options (" +
                                                             (userFolder / "startup.txt").string() +
                                                             ") by an earlier threads command; threads 0 follows the free processors.",
                                                         "Console activated...", "To open manual use the manual command."}));
}

TEST_F(ConstructionTest, AUserFolderThatCannotBeMadeAndAFailedDefaultSaveAreReported)
{
    // the documents folder is a plain file: neither the folder nor the default file can be made
    { std::ofstream(dir / "plainfile") << "x"; }
    folders.emplace(dir, dir / "plainfile");
    build();
    EXPECT_NE(built.find("ERROR : Couldn't create user directory."), std::string::npos);
    EXPECT_NE(built.find("ERROR : Couldn't save the default simulation file"), std::string::npos);
    EXPECT_NE(built.find("Console activated..."), std::string::npos);
    // construction went on: the program takes commands
    sim->ExecuteCommand("iterupdate 7");
    EXPECT_EQ(sim->iterUpdate, 7);
    // and a file a command names without a folder goes to the current folder, as without any
    // documents folder; nothing else is written there
    EXPECT_NE(built.find("Files named by commands go to the current folder: "), std::string::npos) << built;
    const fs::path current = dir / "current";
    fs::create_directories(current);
    const fs::path previous = fs::current_path();
    fs::current_path(current);
    std::vector<std::string> returned;
    int failure = -1;
    sim->ExecuteBatchCommandInto("savesim relative", &returned, &failure);
    sim->ExecuteBatchCommandInto("threads 1", &returned, &failure);
    sim->ExecuteBatchCommandInto("iterupdate abc", &returned, &failure);
    fs::current_path(previous);
    EXPECT_TRUE(fs::exists(current / "relative.tvm"));
    EXPECT_EQ(std::distance(fs::directory_iterator(current), fs::directory_iterator()), 1);
}

// Without a home or documents folder there is no user folder: nothing is written anywhere else
// (the current folder) in its place.
TEST_F(ConstructionTest, WithoutAUserFolderNoFileIsWrittenElsewhere)
{
    ScopedEnv env;
    env.set("HOME", nullptr);
    env.set("XDG_DOCUMENTS_DIR", nullptr);
    const fs::path current = dir / "current";
    fs::create_directories(current);
    const fs::path previous = fs::current_path();
    fs::current_path(current);
    build();
    sim.reset();
    fs::current_path(previous);
    EXPECT_NE(built.find("ERROR : Couldn't create user directory."), std::string::npos) << built;
    EXPECT_TRUE(fs::is_empty(current)) << fs::directory_iterator(current)->path();
}

TEST_F(ConstructionTest, GpuDeviceChoice)
{
    const int build_major = BUILD_COMPUTE_CAPABILITY / 100;
    const int other = build_major - 1;
    const struct {
        const char* name;
        std::vector<int> majors;
        int requested;
        int expected;
    } cases[] = {
        {"no device", {}, -1, 0},
        {"automatic: the first device of this build", {other, build_major, build_major}, -1, 1},
        {"automatic, none qualifies", {other, other}, -1, 0},
        {"requested device qualifies", {build_major, other, build_major}, 2, 2},
        {"requested device does not qualify", {other, build_major}, 0, 0},
        {"requested device does not exist", {other, build_major}, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGpu gpu(c.majors);
        platform::set_gpu_query(&gpu);
        build(c.requested);

        EXPECT_EQ(sim->cudaAvailable, !c.majors.empty());
        EXPECT_EQ(SimulationSharedData::cudaDeviceSelect, c.expected);
        EXPECT_FALSE(SimulationSharedData::cudaEnabled);
        const auto& list = SimulationSharedData::cudaDeviceList;
        ASSERT_EQ(list.size(), c.majors.size());
        for (size_t i = 0; i < list.size(); i++) {
            EXPECT_EQ(list[i].compute_capability, c.majors[i] * 100);
            EXPECT_EQ(list[i].description, "card" + std::to_string(i) + "; Compute: " + std::to_string(c.majors[i]));
        }
        // the constructing thread works on the chosen device; nothing is selected without one
        EXPECT_EQ(gpu.selected, c.majors.empty() ? -1 : c.expected);

        sim.reset();
        platform::set_gpu_query(nullptr);
    }
}

TEST_F(ConstructionTest, ShutdownStopsEverythingBeforeCleanUp)
{
    build();
    sim.reset();
    EXPECT_EQ(lines_of(out.str()), (std::vector<std::string>{"Shutting down...", "All threads stopped. Clean-up..."}));
}
