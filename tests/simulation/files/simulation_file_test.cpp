#include <algorithm>
#include <limits>

#include <sys/wait.h>
#include <unistd.h>

#include "../run/run_test_support.h"

using namespace runtest;

namespace {

// an object whose operation returns the record it is given
struct Operation {
    int calls = 0;
    ErrorRecord give(ErrorRecord result)
    {
        calls++;
        return result;
    }
};

class SimulationFileTest : public RunTest {
protected:
    // the first line of a file of this program
    std::string header() const { return sim->fileHeaderText + std::to_string(sim->programVersion) + "\n"; }
    std::string dir_slash() const { return dir.string() + "/"; }

    // a schedule of several stages, both output lists, a command buffer and a few settings
    void fill_state()
    {
        sim->SetStageType(0, STAGE_HXYZ_SEQ, "m1");
        sim->AddStage(STAGE_T, "m1");
        ASSERT_FALSE(sim->EditStageValue(1, "300"));
        sim->AddStage(STAGE_HEQUATION_SEQ, "m1");
        ASSERT_FALSE(sim->EditStageValue(2, "5: 0, 0, 1e3*Ss"));
        sim->SetStageDataSaveCondition(2, DATASAVE_TIME);
        sim->EditDataSave(2, DATASAVE_TIME, "1e-11");
        sim->command_buffer = {"setfield 1e5 0 0", "run"};
        sim->iterUpdate = 7;
        sim->image_cropping = DBL4(0.1, 0.123456789, 0.9, 0.987654321012345);
        // as the data-precision command sets it
        sim->dataprecision = 9;
        SetTextPrecision(9);
    }
};

TEST_F(SimulationFileTest, NamesTakeTheExtensionAndTheWorkingFolder)
{
    struct Case {
        std::string given, expected;
    };
    const std::string d = dir_slash();
    const Case cases[] = {
        {"sim", d + "sim.tvm"},
        {"sim.tvm", d + "sim.tvm"},
        {"run.txt", d + "run.txt.tvm"},
        {"run.TVM", d + "run.TVM.tvm"},
        {"/data/x/sim.tvm", "/data/x/sim.tvm"},
        {"/data/my.files/sim", "/data/my.files/sim.tvm"},
    };
    for (const Case& c : cases) EXPECT_EQ(sim->SimulationFileName(c.given), c.expected) << c.given;

    // saving into another folder leaves the working folder; loading from it moves there
    std::filesystem::create_directories(dir / "other");
    ASSERT_FALSE(sim->SaveSimulation(path("other/sim")));
    EXPECT_TRUE(std::filesystem::exists(dir / "other" / "sim.tvm"));
    EXPECT_EQ(SimulationSharedData::directory, d);
    EXPECT_EQ(sim->currentSimulationFile, path("other/sim.tvm"));
    ASSERT_FALSE(sim->LoadSimulation(path("other/sim.tvm")));
    EXPECT_EQ(SimulationSharedData::directory, d + "other/");
}

TEST_F(SimulationFileTest, SaveLoadSaveIsByteIdenticalWithExactNumbers)
{
    fill_state();
    // the second save holds the file's own name as the current file, as every later one does
    ASSERT_FALSE(sim->SaveSimulation("state"));
    ASSERT_FALSE(sim->SaveSimulation("state"));
    const std::string first = read("state.tvm");
    ASSERT_EQ(first.rfind(header(), 0), 0u);
    EXPECT_EQ(first.substr(first.size() - 9), "end type\n");

    // a different state in between, then the file again
    sim->iterUpdate = 1;
    sim->command_buffer.clear();
    sim->DeleteStage(2);
    sim->image_cropping = DBL4();
    ASSERT_FALSE(sim->LoadSimulation("state"));
    EXPECT_EQ(sim->iterUpdate, 7);
    EXPECT_EQ(sim->command_buffer, (std::vector<std::string>{"setfield 1e5 0 0", "run"}));
    ASSERT_EQ(stages().size(), 3);
    EXPECT_EQ(stage(2).get_stage_steps(), 4);
    EXPECT_EQ(sim->image_cropping.y, 0.123456789);
    EXPECT_EQ(sim->image_cropping.t, 0.987654321012345);
    ASSERT_NE(sim->SMesh["m1"], nullptr);

    ASSERT_FALSE(sim->SaveSimulation("state"));
    const std::string second = read("state.tvm");
    // (the files hold binary blocks: report where they part, not their content)
    EXPECT_EQ(second.size(), first.size());
    const size_t differs = std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first - first.begin();
    EXPECT_EQ(differs, first.size()) << first.substr(differs > 200 ? differs - 200 : 0, 300);
}

TEST_F(SimulationFileTest, VersionLinesDecideHowAFileIsRead)
{
    ASSERT_FALSE(sim->SaveSimulation("current"));
    const std::string saved = read("current.tvm");
    const std::string body = saved.substr(header().size());
    sim->iterUpdate = 3;

    // newer: refused, nothing changed (the working folder included)
    std::filesystem::create_directories(dir / "sub");
    write("sub/newer.tvm", sim->fileHeaderText + "341\n" + body);
    EXPECT_EQ(sim->LoadSimulation(path("sub/newer.tvm")), ERRCODE_FILE_VERSIONMISMATCH);
    EXPECT_EQ(sim->iterUpdate, 3);
    EXPECT_EQ(SimulationSharedData::directory, dir_slash());

    // no version line, a missing file, a version that is no number: not a simulation file
    write("sub/plain.tvm", "some text\n" + body);
    write("sub/garbled.tvm", sim->fileHeaderText + "x340\n" + body);
    for (const char* name : {"sub/plain.tvm", "sub/missing.tvm", "sub/garbled.tvm"}) {
        EXPECT_EQ(sim->LoadSimulation(path(name)), ERRCODE_FILE_LOAD) << name;
        EXPECT_EQ(sim->iterUpdate, 3);
        EXPECT_EQ(SimulationSharedData::directory, dir_slash());
    }

    // older: read over the default file, so what it lacks comes from there
    sim->autocomplete = false;
    ASSERT_FALSE(sim->SaveSimulation(Simulation::DefaultSimulationFile()));
    sim->autocomplete = true;
    // (a member the program no longer has is passed over in a file of an older version)
    write("old.tvm", sim->fileHeaderText + "339\nretiredMember\n1\niterUpdate\n33\nend type\n");
    ASSERT_FALSE(sim->LoadSimulation("old"));
    EXPECT_EQ(sim->iterUpdate, 33);
    EXPECT_FALSE(sim->autocomplete);
    EXPECT_EQ(sim->currentSimulationFile, path("old.tvm"));
}

// A file that fails part-way (cut short, bytes changed, lines typed into it, line ends
// converted, text after its end) or that is no simulation file of this program fails the
// guarded load with a plain load error and leaves the simulation as it was, changes not saved
// included: no recovery reload, one progress notice, the run stopped.
TEST_F(SimulationFileTest, ADamagedFileLeavesTheSimulationAsItWas)
{
    one_stage(STAGE_RELAX, STAGESTOP_NONE, 0.0);
    sim->iterUpdate = 11;
    ASSERT_FALSE(sim->SaveSimulation("good"));
    const std::string good = read("good.tvm");
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    std::string crlf;
    for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string body = good.substr(header().size());

    struct Case {
        const char* what;
        std::string text;
        int code;
        // the reason the error names
        const char* why;
    };
    const char* damaged = "damaged or incomplete; the simulation is as it was before the load";
    const Case cases[] = {
        {"cut in half", good.substr(0, good.size() / 2), ERRCODE_FILE_LOAD, damaged},
        {"cut before its last line", good.substr(0, good.size() - 9), ERRCODE_FILE_LOAD, damaged},
        {"a line typed in", replaced("\niterUpdate\n", "\nmy notes\niterUpdate\n"), ERRCODE_FILE_LOAD, damaged},
        {"a member name changed", replaced("\niterUpdate\n", "\niterUpdatf\n"), ERRCODE_FILE_LOAD, damaged},
        {"a number changed", replaced("\niterUpdate\n11\n", "\niterUpdate\n1!\n"), ERRCODE_FILE_LOAD, damaged},
        {"a mesh number changed", replaced("\nmeshRect\n0, 0, 0; ", "\nmeshRect\n0, 0, O; "), ERRCODE_FILE_LOAD, damaged},
        {"a count changed", replaced("\nsimStages\n1\n", "\nsimStages\n1x\n"), ERRCODE_FILE_LOAD, damaged},
        {"text after its end", good + "more text\n", ERRCODE_FILE_LOAD, damaged},
        {"line ends converted", crlf, ERRCODE_FILE_LOAD, damaged},
        {"empty", "", ERRCODE_FILE_LOAD, "not a simulation file"},
        {"not a simulation file", "not a simulation file\n", ERRCODE_FILE_LOAD, "not a simulation file"},
        {"a later version", sim->fileHeaderText + "341\n" + body, ERRCODE_FILE_VERSIONMISMATCH,
         "written by a later program version (341; this program reads up to 340)"},
    };

    // changes made since the save
    sim->iterUpdate = 5;
    make_film("unsaved", 100e-9);
    ASSERT_FALSE(sim->SMesh.set_meshparam_value("unsaved", "Ms", "6e5"));
    const int buffered = sim->commandBufferFromFile.load();

    for (const Case& c : cases) {
        write("damaged.tvm", c.text);
        sim->RunSimulation();
        ASSERT_TRUE(sim->IsSimulationRunning()) << c.what;
        const int loads = count("Loading simulation");
        ErrorRecord error;
        EXPECT_TRUE(sim->errorReporter.call(error, &Simulation::LoadSimulation, sim, std::string("damaged"))) << c.what;
        EXPECT_EQ(error, c.code) << c.what;
        EXPECT_NE(error.info().find(path("damaged.tvm") + " : " + c.why), std::string::npos) << c.what << ": " << error.info();
        EXPECT_FALSE(sim->IsSimulationRunning()) << c.what;
        EXPECT_EQ(count("Loading simulation") - loads, 1) << c.what;
        EXPECT_EQ(sim->iterUpdate, 5) << c.what;
        ASSERT_NE(sim->SMesh["unsaved"], nullptr) << c.what;
        std::string ms;
        EXPECT_FALSE(sim->SMesh.get_meshparam_value("unsaved", "Ms", ms));
        EXPECT_EQ(ms, "600000") << c.what;
        EXPECT_EQ(stages().size(), 1) << c.what;
        EXPECT_EQ(sim->currentSimulationFile, path("good.tvm")) << c.what;
        EXPECT_EQ(SimulationSharedData::directory, dir_slash()) << c.what;
        EXPECT_EQ(sim->commandBufferFromFile.load(), buffered) << c.what;
        EXPECT_EQ(sim->SMesh.size(), 2) << c.what;
    }
    EXPECT_EQ(count("Recovered from critical error."), 0);
    EXPECT_EQ(count("Program unsafe"), 0);

    // the simulation put back still computes, and the good file still loads
    EXPECT_FALSE(sim->ComputeFields(false));
    ASSERT_FALSE(sim->LoadSimulation("good"));
    EXPECT_EQ(sim->iterUpdate, 11);
    EXPECT_EQ(sim->SMesh["unsaved"], nullptr);
}

TEST_F(SimulationFileTest, RecoveryFallsBackToTheDefaultFileAndSaysWhenThatFails)
{
    // the current file is gone: the default file serves
    sim->iterUpdate = 21;
    ASSERT_FALSE(sim->SaveSimulation(Simulation::DefaultSimulationFile()));
    sim->currentSimulationFile = path("gone.tvm");
    sim->iterUpdate = 4;
    Operation op;
    ErrorRecord critical(ERRCODE_FILE_LOAD_CRIT);
    ErrorRecord error;
    EXPECT_TRUE(sim->errorReporter.call(error, &Operation::give, &op, critical));
    EXPECT_EQ(sim->iterUpdate, 21);
    EXPECT_EQ(count("Recovered from critical error."), 1);

    // neither: the program says it is unsafe, with the failed load's chain
    std::filesystem::remove(Simulation::DefaultSimulationFile() + ".tvm");
    sim->currentSimulationFile = path("gone.tvm");
    ErrorRecord again;
    EXPECT_TRUE(sim->errorReporter.call(again, &Operation::give, &op, critical));
    EXPECT_EQ(count("!!! Could not recover from critical error !!! Program unsafe : Simulation::LoadSimulation"), 1);
}

TEST_F(SimulationFileTest, AFailedSaveLeavesTheOldFileAsItWas)
{
    ASSERT_FALSE(sim->SaveSimulation("keep"));
    const std::string before = read("keep.tvm");
    const std::string current = sim->currentSimulationFile;

    // a text that cannot be written on one line makes the write fail half-way
    sim->command_buffer = {"first", "two\nlines"};
    EXPECT_EQ(sim->SaveSimulation("keep"), ERRCODE_FILE_SAVE);
    EXPECT_EQ(read("keep.tvm"), before);
    EXPECT_EQ(sim->currentSimulationFile, current);

    // a target that is a folder, a folder that does not exist
    std::filesystem::create_directories(dir / "afolder.tvm");
    EXPECT_EQ(sim->SaveSimulation("afolder"), ERRCODE_FILE_SAVE);
    EXPECT_EQ(sim->SaveSimulation(path("nowhere/sim")), ERRCODE_FILE_SAVE);

    // no temporary file is left behind
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(SimulationFileTest, OutputNamesWithAFolderAreNotLoaded)
{
    sim->savedataFile = "data.txt";
    ASSERT_FALSE(sim->SaveSimulation("names"));
    std::string text = read("names.tvm");
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("\nsavedataFile\ndata.txt\n", "\nsavedataFile\n../../elsewhere/data.txt\n");
    replace("\nimageSaveFileBase\nmesh_image\n", "\nimageSaveFileBase\n/tmp/pictures/img\n");
    write("names.tvm", text);

    ASSERT_FALSE(sim->LoadSimulation("names"));
    EXPECT_EQ(sim->savedataFile, "out_data.txt");
    EXPECT_EQ(sim->imageSaveFileBase, "mesh_image");
    EXPECT_EQ(count("WARNING : "), 2);
}

TEST_F(SimulationFileTest, RegisteredMembersMatchTheSchema)
{
    EXPECT_EQ(sim->schema_mismatch("Simulation"), "");
}

} // namespace

namespace {


TEST_F(SimulationFileTest, GuardedCallsTellFailureByTheOperationsOwnCode)
{
    ASSERT_FALSE(sim->SaveSimulation("current"));
    sim->iterUpdate = 9;
    Operation op;
    struct Case {
        int error, warning;
        bool failed, recovers;
    };
    for (Case c : {Case{0, 0, false, false}, Case{0, WARNCODE_CELLSIZE, false, false}, Case{ERRCODE_OUTOFMEMORY, 0, true, false},
                   Case{ERRCODE_FILE_LOAD, 0, true, false}, Case{ERRCODE_OUTOFMEMORY_CRIT, 0, true, true},
                   Case{ERRCODE_GPU_CRIT, 0, true, true}}) {
        ErrorRecord result("Operation::give");
        result.error_code = c.error;
        result.warning_code = c.warning;
        // the caller's record held an earlier failure: it does not decide
        ErrorRecord error(ERRCODE_FAILED);
        const int loads = count("Loading simulation");
        EXPECT_EQ(sim->errorReporter.call(error, &Operation::give, &op, result), c.failed) << c.error;
        EXPECT_EQ(count("Loading simulation") - loads, c.recovers ? 1 : 0) << c.error;
        if (c.warning) {
            EXPECT_EQ(error.warning_code, c.warning);
        }
    }
    EXPECT_EQ(op.calls, 6);
    // the recovery reloaded the current file
    EXPECT_EQ(sim->iterUpdate, 100);
}

} // namespace

// Values of a file that would overflow later or that the text conversion cannot honour: a mesh id
// counter below the ids of the file or at the largest int is a load error; a data precision out
// of its bounds is not taken.
TEST_F(SimulationFileTest, LoadedCountersAndPrecisionAreChecked)
{
    ASSERT_FALSE(sim->SaveSimulation("ids"));
    const std::string good = read("ids.tvm");
    auto with = [&](const std::string& key, const std::string& value) {
        std::string text = good;
        for (size_t at = 0; (at = text.find("\n" + key + "\n", at)) != std::string::npos;) {
            const size_t begin = at + key.size() + 2, end = text.find('\n', begin);
            text.replace(begin, end - begin, value);
            at = begin;
        }
        return text;
    };
    for (const char* counter : {"2147483647", "0", "-5"}) {
        write("ids.tvm", with("meshIdCounter", counter));
        EXPECT_EQ(sim->LoadSimulation("ids"), ERRCODE_FILE_LOAD) << counter;
        EXPECT_LT(MeshBase::meshIdCounter, std::numeric_limits<int>::max()) << counter;
        // a new mesh still gets a fresh id
        ASSERT_FALSE(sim->SMesh.AddMesh("extra", MESHTYPE_FERROMAGNETIC, Rect(DBL3(100e-9, 0, 0), DBL3(140e-9, 40e-9, 5e-9))))
            << counter;
        EXPECT_GT(sim->SMesh["extra"]->get_id(), 0);
        ASSERT_FALSE(sim->SMesh.DelMesh("extra"));
    }

    out.str("");
    write("ids.tvm", with("dataprecision", "2147483647"));
    ASSERT_FALSE(sim->LoadSimulation("ids"));
    EXPECT_EQ(sim->dataprecision, 6);
    EXPECT_EQ(GetTextPrecision(), 6);
    EXPECT_EQ(count("WARNING : The data precision of the file"), 1);
}

// What a save killed mid-write left (a temporary file of a process that no longer runs) goes
// with the next save of that name; that of a running process stays.
TEST_F(SimulationFileTest, TheNextSaveRemovesWhatAKilledSaveLeft)
{
    ASSERT_FALSE(sim->SaveSimulation("killed"));
    // a process that has ended: a child reaped at once
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const std::string left = "killed.tvm.saving." + std::to_string(ended) + ".0";
    const std::string live = "killed.tvm.saving." + std::to_string(getppid()) + ".3";
    const std::string other = "other.tvm.saving." + std::to_string(ended) + ".0";
    for (const std::string& name : {left, live, other}) write(name, "part of a file");

    ASSERT_FALSE(sim->SaveSimulation("killed"));
    EXPECT_FALSE(std::filesystem::exists(dir / left));
    EXPECT_TRUE(std::filesystem::exists(dir / live));
    EXPECT_TRUE(std::filesystem::exists(dir / other)); // another file's: its own next save, or a start

    // a start of the program sweeps every name of the folder
    sim->RemoveAbandonedSaves();
    EXPECT_FALSE(std::filesystem::exists(dir / other));
    EXPECT_TRUE(std::filesystem::exists(dir / live));
}

// A line refused after the state was saved changes nothing of what the next save writes: a module
// the mesh does not take, a generator's seed that is no whole number of an int; nor does a line
// that finds nothing to do (a module every mesh has or does not take), though the meshes are
// reconfigured.
TEST_F(SimulationFileTest, ARefusedLineLeavesTheStateByteEqual)
{
    fill_state();
    for (const char* line : {"addconductor m2 0 0 -2e-8 8e-8 8e-8 -1e-8", "equationconstants c1 2.5",
                             "setparamvar m1 damping random 0.1 0.1 5"})
        sim->ExecuteCommand(line);
    ASSERT_FALSE(sim->SaveSimulation("s"));
    ASSERT_FALSE(sim->SaveSimulation("s"));
    const std::string good = read("s.tvm");
    struct Case {
        std::string line, named;
    };
    const Case cases[] = {
        {"addmodule m2 demag", "m2 takes no module demag"},
        {"setparamvar m1 damping random 0.1 0.1 0x5", "\"0x5\""},
        {"setparamvar m1 damping random 0.1 0.1 2.5", "\"2.5\""},
        {"setparamvar m1 damping random 0.1 0.1 1e1000000", "\"1e1000000\""},
        {"setparamvar m1 damping random 0.1 0.1 2147483648", "\"2147483648\""},
        {"setparamvar m1 damping vor2D 0.5 1 20nm seed", "\"seed\""},
        {"addmodule exchange", ""},
    };
    for (const Case& c : cases) {
        out.str("");
        sim->ExecuteCommand(c.line);
        const std::string reply = out.str();
        if (!c.named.empty()) {
            EXPECT_NE(reply.find("ERROR"), std::string::npos) << c.line;
            EXPECT_NE(reply.find(c.named), std::string::npos) << c.line << ": " << reply;
        }
        ASSERT_FALSE(sim->SaveSimulation("s"));
        EXPECT_EQ(read("s.tvm"), good) << c.line;
    }
}

TEST_F(SimulationFileTest, ARefusedLoadLeavesTheStateByteEqual)
{
    // equation constants reach every equation of the meshes, and a file holds the meshes before
    // the constants: a list damaged part-way must not reach the equations put back
    fill_state();
    for (const char* name : {"Lx", "Ly", "Lz", "c1"}) sim->userConstants.push_back(1.5, name);
    sim->SMesh.UpdateConfigurationValues(CONFIGCHANGE_EQUATIONCONSTANTS);
    // an equation emptied after the constants came: the meshes put back must not give it them
    sim->ExecuteCommand("setparamvar m1 damping random 0.1 0.1 5");
    // (saved twice: the second file names the first as the current file, as every later save does)
    ASSERT_FALSE(sim->SaveSimulation("s"));
    ASSERT_FALSE(sim->SaveSimulation("s"));
    const std::string good = read("s.tvm");
    const size_t list = good.rfind("\nuserConstants\n");
    ASSERT_NE(list, std::string::npos);
    auto damaged = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from, list);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // damage in the meshes, before the list
    auto damaged_first = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_LT(at, list) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    const std::string cases[] = {
        // the file cut in the meshes
        good.substr(0, list / 2),
        // a count no number
        damaged_first("\nvariables\n4\n", "\nvariables\n4x\n"),
        // a line gone
        damaged_first("\nuserconstants_values\n", "\n"),
        // a name changed, then the value after the next name damaged
        damaged("\nLx\n1.5\nLy\n1.5\n", "\nxLx\n1.5\nLy\n1.x\n"),
        // a name renamed and the value after it gone
        damaged("\nLy\n1.5\n", "\nLq\n"),
        // the count larger than the list
        damaged("\nuserConstants\n4\n", "\nuserConstants\n5\n"),
    };
    for (const std::string& text : cases) {
        write("damaged.tvm", text);
        ErrorRecord error = sim->LoadSimulation("damaged");
        EXPECT_EQ(error, ERRCODE_FILE_LOAD) << error.info();
        ASSERT_FALSE(sim->SaveSimulation("s"));
        EXPECT_EQ(read("s.tvm"), good);
        ASSERT_EQ(sim->userConstants.size(), 4);
        EXPECT_EQ(sim->userConstants.get_key_from_index(3), "c1");
    }
}
