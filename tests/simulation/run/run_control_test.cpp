#include <omp.h>

#include <atomic>

#include "core/CellThreads.h"
#include "platform/Tick.h"
#include "run_test_support.h"

using namespace runtest;

namespace {

class RunControlTest : public RunTest {};

TEST_F(RunControlTest, StopWhileIdleDoesNothingAndASecondRunChangesNothing)
{
    sim->StopSimulation();
    EXPECT_EQ(out.str(), "");

    one_stage(STAGE_RELAX, STAGESTOP_NONE, 0.0);
    platform::fix_tick_ms(1000);
    sim->RunSimulation();
    ASSERT_TRUE(sim->IsSimulationRunning());
    sim->RunSimulation();
    EXPECT_TRUE(sim->IsSimulationRunning());
    ASSERT_TRUE(wait_iterations(3));

    platform::fix_tick_ms(2500);
    sim->StopSimulation();
    platform::release_tick_ms();
    ASSERT_TRUE(wait_idle());

    EXPECT_EQ(count("Simulation already running."), 1);
    EXPECT_EQ(count("Initializing modules..."), 1);
    EXPECT_EQ(count("Initialized. Simulation running. Started at: "), 1);
    EXPECT_EQ(count("Simulation stopped. "), 1);
    EXPECT_EQ(sim->runStopTick - sim->runStartTick, 1500u);
    EXPECT_GT(sim->SMesh.GetIteration(), 0);

    // a second stop finds nothing running
    const std::string before = out.str();
    sim->StopSimulation();
    EXPECT_EQ(out.str(), before);
}

TEST_F(RunControlTest, FirstRunAppliesTheStageValueAndAResumedRunDoesNot)
{
    one_stage(STAGE_HXYZ, STAGESTOP_NONE, 0.0);
    stage(0).set_value(DBL3(1e5, 0, 0));
    sim->appendToDataFile = true;

    sim->RunSimulation();
    ASSERT_TRUE(wait_iterations(3));
    sim->StopSimulation();
    EXPECT_EQ(field("m1"), DBL3(1e5, 0, 0));
    EXPECT_FALSE(sim->appendToDataFile);
    const int iterations = sim->SMesh.GetIteration();
    ASSERT_GT(iterations, 0);

    // resumed in mid-schedule: the value is not applied again and the file is appended to
    ASSERT_FALSE(sim->SMesh.SetField("m1", DBL3(0, 2e4, 0)));
    sim->appendToDataFile = true;
    sim->RunSimulation();
    ASSERT_TRUE(wait_iterations(3));
    sim->StopSimulation();
    EXPECT_EQ(field("m1"), DBL3(0, 2e4, 0));
    EXPECT_TRUE(sim->appendToDataFile);
    EXPECT_GT(sim->SMesh.GetIteration(), iterations);

    // after a reset the schedule begins again
    sim->ResetSimulation();
    EXPECT_EQ(sim->GetStageStep(), INT2(0, 0));
    EXPECT_EQ(sim->SMesh.GetIteration(), 0);
    EXPECT_EQ(sim->SMesh.GetTime(), 0.0);
    sim->RunSimulation();
    ASSERT_TRUE(wait_iterations(3));
    sim->StopSimulation();
    EXPECT_EQ(field("m1"), DBL3(1e5, 0, 0));
    EXPECT_FALSE(sim->appendToDataFile);
}

TEST_F(RunControlTest, ComputeFieldsDuringARunStopsIt)
{
    one_stage(STAGE_RELAX, STAGESTOP_NONE, 0.0);
    sim->RunSimulation();
    ASSERT_TRUE(sim->IsSimulationRunning());
    sim->ComputeFields();
    EXPECT_FALSE(sim->IsSimulationRunning());
    EXPECT_EQ(count("Simulation stopped. "), 1);
    EXPECT_EQ(count("Initializing modules..."), 1);
    EXPECT_EQ(count("Fields updated."), 1);

    // idle: the modules are initialised first
    sim->ComputeFields();
    EXPECT_EQ(count("Initializing modules..."), 2);
    EXPECT_EQ(count("Fields updated."), 2);
}

// The bound of a run's team is its thread count within the one bound of a team (the processors,
// or OMP_NUM_THREADS when fewer), that bound for a count above it or none, whatever the thread's
// own count.
TEST_F(RunControlTest, RunThreadBoundIsTheThreadCountWithinTheBoundOfATeam)
{
    const int procs = omp_get_num_procs(), bound = default_thread_count();
    struct Case {
        int omp_threads;
        int expected;
    };
    omp_set_num_threads(procs);
    for (Case c : {Case{1, 1}, Case{bound + 1, bound}, Case{0, bound}}) {
        sim->OmpThreads = c.omp_threads;
        int seen = -1;
        // a fresh thread starts from the process default, as the run-loop thread does
        std::thread t([&] {
            omp_set_num_threads(procs);
            sim->SetupRunThread();
            seen = omp_get_max_threads();
        });
        t.join();
        EXPECT_EQ(sim->RunThreadBound(), c.expected) << "OmpThreads " << c.omp_threads;
        // the team begins within the bound, on the processors its first reading found free
        EXPECT_GE(seen, 1) << "OmpThreads " << c.omp_threads;
        EXPECT_LE(seen, c.expected) << "OmpThreads " << c.omp_threads;
    }
}

TEST_F(RunControlTest, StopsFromSeveralThreadsAtOnceStopOnce)
{
    one_stage(STAGE_RELAX, STAGESTOP_NONE, 0.0);
    for (int repeat = 0; repeat < 5; repeat++) {
        sim->RunSimulation();
        ASSERT_TRUE(sim->IsSimulationRunning());
        std::atomic<bool> go{false};
        std::vector<std::thread> stoppers;
        for (int i = 0; i < 3; i++)
            stoppers.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                sim->StopSimulation();
            });
        go.store(true);
        for (auto& t : stoppers) t.join();
        EXPECT_FALSE(sim->IsSimulationRunning());
    }
    EXPECT_EQ(count("Simulation stopped. "), 5);
}

TEST_F(RunControlTest, CommandsEditingTheScheduleDuringARunAreExcluded)
{
    one_stage(STAGE_RELAX, STAGESTOP_ITERATIONS, 3);
    sim->AddStage(STAGE_HXYZ_SEQ, "m1");
    sim->SetStageStopCondition(1, STAGESTOP_ITERATIONS);
    stage(1).set_stopvalue(2);
    sim->SetStageStopCondition(0, STAGESTOP_NONE);
    sim->RunSimulation();

    // commands take the command mutex; iterations run between them
    for (int i = 0; i < 200; i++) {
        std::lock_guard<std::mutex> command(sim->commandMutex);
        sim->AddStage(i % 2 ? STAGE_T : STAGE_HXYZ, "m1");
        (void)sim->EditStageValue(stages().last(), "1000, 0, 0");
        sim->DeleteStage(stages().last());
        sim->command_buffer.push_back("iterupdate 10");
        if (i == 150) sim->DeleteStage(0);  // the current stage goes: the loop moves on safely
    }
    sim->StopSimulation();
    ASSERT_TRUE(wait_idle());
    EXPECT_GE(sim->GetStageStep().x, 0);
    EXPECT_LT(sim->GetStageStep().x, stages().size());
}

TEST_F(RunControlTest, DestroyingARunningSimulationStopsEverythingFirst)
{
    one_stage(STAGE_RELAX, STAGESTOP_NONE, 0.0);
    sim->savedata_diskbuffer_size = 1;
    sim->RunSimulation();
    ASSERT_TRUE(sim->IsSimulationRunning());
    delete sim;
    sim = nullptr;

    const std::string s = out.str();
    const size_t shutting = s.find("Shutting down..."), stopped = s.find("Simulation stopped. "),
                 clean = s.find("All threads stopped. Clean-up...");
    ASSERT_NE(shutting, std::string::npos);
    ASSERT_NE(stopped, std::string::npos);
    ASSERT_NE(clean, std::string::npos);
    EXPECT_LT(shutting, stopped);
    EXPECT_LT(stopped, clean);
}

// Rows for a data file that cannot be written wait in memory up to their bound; there the run stops
// by itself with the file error shown once, and a run started again stops at its first save. Once
// the file can be written the header and every row made reach it, in order.
TEST_F(RunControlTest, RowsPendingForAnUnwritableFileStopTheRunAtTheirBound)
{
    one_stage(STAGE_RELAX, STAGESTOP_NONE, 0.0);
    SimulationSharedData::saveDataList.clear();
    sim->AddSaveDataEntry(DATUM_ITERATIONS, std::string(), Rect());
    sim->SetStageDataSaveCondition(0, DATASAVE_ITER);
    sim->EditDataSave(0, DATASAVE_ITER, "1");
    sim->savedataFile = "later/out_data.txt";
    sim->savedata_diskbuffer_size = 4;
    sim->dataPendingBound = 1024;
    const std::string message = "ERROR : Could not open file. Info : " + path("later/out_data.txt");

    sim->RunSimulation();
    ASSERT_TRUE(wait_idle());  // stopped by itself
    EXPECT_EQ(count(message), 1);
    EXPECT_EQ(count("Simulation stopped. "), 1);
    const int iterations = sim->SMesh.GetIteration();

    sim->RunSimulation();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(count(message), 2);  // once in each run
    EXPECT_EQ(count("Simulation stopped. "), 2);

    std::filesystem::create_directories(dir / "later");
    sim->FlushDataBuffers();
    std::istringstream is(read("later/out_data.txt"));
    std::vector<int> rows;
    bool after_heading = false;
    size_t bytes = 0;
    for (std::string line; std::getline(is, line);) {
        bytes += line.size() + 1;
        if (after_heading && !line.empty()) rows.push_back(std::stoi(line));
        if (line.rfind("iter", 0) == 0) after_heading = true;
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(bytes, sim->dataPendingBound);
    // bounded: the rows of the bound and at most the two buffers made while the last write failed
    EXPECT_LE(bytes, sim->dataPendingBound + 2 * 4 * 8);
    for (size_t i = 1; i < rows.size(); i++) ASSERT_EQ(rows[i], rows[0] + (int)i) << i;
    EXPECT_GE(rows.back() + 1, iterations - 1);
}

// Rows a data file would not take, still held when the run stopped, belong to the simulation they
// were made of: once it is reset and given another mesh, the next run's file gets none of them.
// They go to their own file when it takes them again, else they are said dropped.
TEST_F(RunControlTest, RowsHeldForAFileThatRefusedThemGoToThatFileOrAreSaidDropped)
{
    one_stage(STAGE_RELAX, STAGESTOP_NONE, 0.0);
    sim->savedata_diskbuffer_size = 4;
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "their file writable again" : "their file refusing them still");
        const std::string folder = writable ? "again" : "never";
        const std::string next = folder + "_b.txt";
        auto columns = [&](const std::string& mesh) {
            SimulationSharedData::saveDataList.clear();
            sim->AddSaveDataEntry(DATUM_ITERATIONS, std::string(), Rect());
            sim->AddSaveDataEntry(DATUM_TIME, std::string(), Rect());
            sim->AddSaveDataEntry(DATUM_AVM, mesh, Rect());
        };
        columns("m1");
        sim->SetStageDataSaveCondition(0, DATASAVE_ITER);
        sim->EditDataSave(0, DATASAVE_ITER, "1");
        sim->savedataFile = folder + "/a.txt";
        ASSERT_FALSE(sim->RunSimulation());
        ASSERT_TRUE(wait_iterations(12));
        sim->StopSimulation();
        ASSERT_TRUE(sim->LastRunFailed());
        // a program cut short here says that they are in no file
        EXPECT_NE(sim->InterruptionText().find(" rows, which " + path(folder + "/a.txt") + " would not take, are lost"), std::string::npos)
            << sim->InterruptionText();

        if (writable) std::filesystem::create_directories(dir / folder);
        sim->ResetSimulation();
        make_film("m2", 100e-9);
        columns("m2");
        sim->SetStageDataSaveCondition(0, DATASAVE_NONE);
        sim->savedataFile = next;
        out.str("");
        ASSERT_FALSE(sim->RunSimulation());
        ASSERT_TRUE(wait_iterations(2));
        sim->StopSimulation();
        ASSERT_FALSE(sim->SMesh.DelMesh("m2"));

        EXPECT_EQ(read(next), "") << "the rows of m1 went to the file of the next simulation";
        const int dropped = count(" data rows kept for " + path(folder + "/a.txt") + ", which would not take them, were dropped");
        if (!writable) {
            EXPECT_EQ(dropped, 1) << out.str();
            continue;
        }
        EXPECT_EQ(dropped, 0) << out.str();
        // every row made, in order, under the heading of m1's columns
        std::istringstream is(read(folder + "/a.txt"));
        std::vector<int> rows;
        std::string heading;
        for (std::string line; std::getline(is, line);) {
            if (line.rfind("iter", 0) == 0) heading = line;
            else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) rows.push_back(std::stoi(line));
        }
        EXPECT_NE(heading.find("<m1>"), std::string::npos) << heading;
        ASSERT_GE(rows.size(), 12u);
        for (size_t i = 0; i < rows.size(); i++) ASSERT_EQ(rows[i], (int)i);
    }
}

} // namespace
