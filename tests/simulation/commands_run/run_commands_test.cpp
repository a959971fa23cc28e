// Run control, simulation-file, screen and output-data commands on a small film.

#include "run_command_test_support.h"

#include <functional>

#include "simulation/GuardedCall.h"

using namespace commandtest;

namespace {

// Everything of a simulation that a simulation file must bring back, as comparable texts.
struct SavedState {
    Strings stages, saveData, dataBox, settings, buffer;
    bool operator==(const SavedState&) const = default;
};

void PrintTo(const SavedState& s, std::ostream* os)
{
    for (const Strings* list : {&s.stages, &s.saveData, &s.dataBox, &s.settings, &s.buffer}) {
        *os << "[";
        for (const std::string& text : *list) *os << text << " | ";
        *os << "] ";
    }
}

std::string datum_text(const DatumConfig& d) { return std::to_string(d.datumId) + " <" + d.meshName + "> " + ValueToText(d.rectangle); }

SavedState saved_state(Simulation& sim)
{
    SavedState s;
    const vector_lut<StageConfig>& stages = SimulationSharedData::simStages;
    for (int i = 0; i < stages.size(); i++) {
        const StageConfig& st = stages[i];
        s.stages.push_back(std::to_string(st.stage_type()) + " <" + st.get_meshname() + "> " + st.get_value_string() + " / " +
                           std::to_string(st.stop_condition()) + " " + st.get_stopvalue_string() + " / " +
                           std::to_string(st.dsave_type()) + " " + st.get_dsavevalue_string());
    }
    for (int i = 0; i < sim.saveDataList.size(); i++) s.saveData.push_back(datum_text(sim.saveDataList[i]));
    for (int i = 0; i < sim.dataBoxList.size(); i++) s.dataBox.push_back(datum_text(sim.dataBoxList[i]));
    s.settings = {sim.savedataFile, sim.imageSaveFileBase, ValueToText(sim.saveDataFlag), ValueToText(sim.saveImageFlag),
                  ValueToText(sim.dataprecision), ValueToText(sim.savedata_diskbuffer_size), ValueToText(sim.iterUpdate),
                  SimulationSharedData::directory};
    s.buffer = sim.command_buffer;
    return s;
}

} // namespace

TEST_F(RunCommandTest, RunStopResetAndIsRunning)
{
    console("editstagestop 0 nostop");
    EXPECT_EQ(value("isrunning"), "0");
    // isrunning prints nothing, also with the print flag
    EXPECT_EQ(console("isrunning"), "");

    console("run");
    EXPECT_EQ(value("isrunning"), "1");
    ASSERT_TRUE(wait_first_iteration());
    EXPECT_NE(console("run").find("Simulation already running."), std::string::npos);

    console("stop");
    EXPECT_EQ(value("isrunning"), "0");
    const int stopped_at = iterations();
    EXPECT_GT(stopped_at, 0);
    // a stop while idle does nothing
    EXPECT_EQ(console("stop"), "");
    EXPECT_EQ(iterations(), stopped_at);

    // a run resumes where it stopped; computefields stops it and steps nothing
    console("run");
    ASSERT_TRUE(wait_first_iteration());
    EXPECT_EQ(script("*computefields"), Strings{});
    EXPECT_EQ(value("isrunning"), "0");
    const int computed_at = iterations();
    EXPECT_GE(computed_at, stopped_at);
    console("computefields");
    EXPECT_EQ(iterations(), computed_at);

    console("reset");
    EXPECT_EQ(value("isrunning"), "0");
    EXPECT_EQ(iterations(), 0);
    EXPECT_EQ(sim->GetStageStep(), INT2(0, 0));
}

// A set-up line typed during a run: one that is refused changes nothing, the run included; one
// that is made stops the run before the change.
TEST_F(RunCommandTest, ARefusedSetUpLineLeavesTheRunGoingAndAChangeStopsItFirst)
{
    console("editstagestop 0 nostop");
    console("editdatasave 0 none");
    console("run");
    ASSERT_TRUE(wait_first_iteration());
    const char* refused[] = {
        "addmesh m1 0 0 10nm 40nm 40nm 20nm",        // a name taken
        "addconductor supermesh 0 0 10nm 40nm 40nm 20nm",  // the super-mesh's name
        "setmesh m2 0 0 0 0 40nm 5nm",                // no extent
        "adddipole d 0 0 0 40nm 0 5nm",
        "delmesh m1",                                 // the only mesh
        "delmesh nosuch",
        "renamemesh m1 supermesh",
        "meshrect 0 0 0 40nm 40nm 0",
        "pbc m1 w 3",
        "addmaterial nosuch 0 0 10nm 40nm 40nm 20nm",  // no such entry in the materials database
        "setmaterial nosuch 0 0 0 40nm 40nm 5nm",
        "loadovf2mag nosuch.ovf",
        "loadovf2temp nosuch.ovf",
        "loadovf2curr nosuch.ovf",
    };
    for (const char* line : refused) {
        SCOPED_TRACE(line);
        const Strings returned = script(std::string("*") + line);
        ASSERT_EQ(returned.size(), 1u);
        EXPECT_EQ(returned[0].rfind("ERROR : ", 0), 0u) << returned[0];
        EXPECT_TRUE(sim->IsSimulationRunning());
        EXPECT_EQ(sim->SMesh.size(), 1);
        EXPECT_EQ(sim->SMesh.GetMeshName(0), "m1");
    }

    // a rename that is made: the run stops, and the lists that name the mesh follow it
    console("adddata <M> m1");
    EXPECT_EQ(script("*renamemesh m1 film"), Strings{});
    EXPECT_FALSE(sim->IsSimulationRunning());
    EXPECT_EQ(sim->SMesh.GetMeshName(0), "film");
    EXPECT_EQ(sim->saveDataList[sim->saveDataList.last()].meshName, "film");
    console("run");
    ASSERT_TRUE(wait_first_iteration());
    EXPECT_EQ(script("*addmesh m2 100nm 0 0 140nm 40nm 5nm"), Strings{});
    EXPECT_FALSE(sim->IsSimulationRunning());
    EXPECT_EQ(sim->SMesh.size(), 2);
}

// A solver, mesh-data, module, parameter or moving-mesh line typed during a run: one that is
// refused leaves the run going and says what it refuses (the name of the mesh, parameter or module
// and what there is); one that is made stops the run first.
TEST_F(RunCommandTest, ARefusedSolverOrDataLineLeavesTheRunGoingAndAChangeStopsItFirst)
{
    console("addmesh m2 100nm 0 0 140nm 40nm 5nm");
    console("adddipole d1 200nm 0 0 240nm 40nm 5nm");
    console("addconductor c1 300nm 0 0 340nm 40nm 5nm");
    console("editstagestop 0 nostop");
    console("editdatasave 0 none");
    console("run");
    ASSERT_TRUE(wait_first_iteration());
    int equation = -1, method = -1, atomEquation = -1;
    sim->SMesh.GetODEAndEvaluation(equation, method);
    sim->SMesh.GetAtomODE(atomEquation);
    struct Refused {
        const char* line;
        const char* reason;
    };
    const Refused refused[] = {
        {"setode LLG NOSUCH", "\"NOSUCH\" is no evaluation method; LLG takes Euler, "},
        {"setode NOSUCH RK4", "\"NOSUCH\" is no equation; the equations are LLG, "},
        {"setode LLG SDesc", "LLG is not solved with SDesc; it takes Euler, "},
        {"setodeeval NOSUCH", "\"NOSUCH\" is no evaluation method; LLG takes Euler, "},
        {"setodeeval SDesc", "LLG is not solved with SDesc; it takes Euler, "},
        {"setatomode NOSUCH RK4", "\"NOSUCH\" is no equation; the equations are LLG, "},
        {"setatomode LLG NOSUCH", "\"NOSUCH\" is no evaluation method; LLG takes Euler, "},
        {"setatomode sLLG RKF45", "sLLG is not solved with RKF45; it takes Euler, "},
        {"copymeshdata nosuch m1", "no mesh named \"nosuch\" (the meshes are m1, m2, d1, c1)"},
        {"copymeshdata m1 nosuch", "no mesh named \"nosuch\""},
        {"copymeshdata d1 m1", "d1 and m1 differ in kind"},
        {"copymeshdata m1 nosuch d1", "no mesh named \"nosuch\""},
        {"vortex c1 1 1 1", "c1"},
        {"multiconvolution 1", "the super-mesh has no sdemag module"},
        {"ncommon 4 4 1", "the super-mesh has no sdemag module"},
        {"excludemulticonvdemag c1 1", "c1 has no computed magnetisation"},
        {"excludemulticonvdemag nosuch 1", "no mesh named \"nosuch\""},
        {"shape_set m1 nosuch 10nm 10nm 5nm 20nm 20nm 2.5nm 0 0 0 1 1 1 0 0 0 add", "nosuch"},
        {"shape_setparam m1 grel nosuch 10nm 10nm 5nm 20nm 20nm 2.5nm 0 0 0 1 1 1 0 0 0 add 2", "nosuch"},
        {"shape_setparam m1 nosuchparam rect 10nm 10nm 5nm 20nm 20nm 2.5nm 0 0 0 1 1 1 0 0 0 add 2",
         "\"nosuchparam\" is not a parameter of m1"},
        {"linkstochastic d1 1", "d1 has no computed micromagnetic magnetisation"},
        {"addmodule c1 exchange", "the mesh c1 takes no module exchange"},
        {"addmodule supermesh exchange", "the super-mesh takes no module exchange"},
        {"preparemovingmesh c1", "c1 has no computed magnetisation"},
        {"blochpreparemovingmesh d1", "d1 has no computed magnetisation"},
        // (m1 and m2 lie within four lengths of each other's ends)
        {"neelpreparemovingmesh m2", "m1 lies where the dipoles at the ends of m2 go"},
        {"skyrmionpreparemovingmesh m1", "m2 lies where the dipoles at the ends of m1 go"},
        {"clearparamsvar m1 nosuch", "\"nosuch\" is not a parameter of m1"},
        {"copyparams nosuch m1", "no mesh named \"nosuch\""},
        {"copyparams m1 nosuch", "no mesh named \"nosuch\""},
        {"copyparams d1 m1", "d1 and m1 differ in kind"},
        {"insulatingside m1 q 1", "\"q\" is no side"},
        {"tmodel m1 3", "3 is no temperature model"},
    };
    // the run goes on, the solver and the meshes as they were
    int meshCount = sim->SMesh.size();
    auto expect_refused = [&](const Refused& c) {
        SCOPED_TRACE(c.line);
        // (a line that stopped the run is told apart from the next one)
        if (!sim->IsSimulationRunning()) console("run");
        const Strings returned = script(std::string("*") + c.line);
        ASSERT_EQ(returned.size(), 1u);
        EXPECT_EQ(returned[0].rfind("ERROR : ", 0), 0u) << returned[0];
        EXPECT_NE(returned[0].find(c.reason), std::string::npos) << returned[0];
        // (named for the user, not by the function that refused)
        EXPECT_EQ(returned[0].find("::"), std::string::npos) << returned[0];
        EXPECT_TRUE(sim->IsSimulationRunning());
        int nowEquation = -1, nowMethod = -1, nowAtomEquation = -1;
        sim->SMesh.GetODEAndEvaluation(nowEquation, nowMethod);
        sim->SMesh.GetAtomODE(nowAtomEquation);
        EXPECT_EQ(INT3(nowEquation, nowMethod, nowAtomEquation), INT3(equation, method, atomEquation));
        EXPECT_EQ(sim->SMesh.size(), meshCount);
    };
    for (const Refused& c : refused) expect_refused(c);

    // each change that is made stops the run before it is made
    auto expect_made = [&](const char* line) {
        SCOPED_TRACE(line);
        console("run");
        ASSERT_TRUE(wait_first_iteration());
        EXPECT_EQ(script(std::string("*") + line), Strings{});
        EXPECT_FALSE(sim->IsSimulationRunning());
    };
    for (const char* line : {"setode LLG RK4", "setodeeval RKF45", "setatomode LLG RK4", "copymeshdata m1 m2", "addmodule m1 aniuni",
                             "linkstochastic m1 0", "excludemulticonvdemag m2 1", "clearparamsvar m1 damping", "copyparams m1 m2"})
        expect_made(line);
    int nowEquation = -1, nowMethod = -1;
    sim->SMesh.GetODEAndEvaluation(nowEquation, nowMethod);
    EXPECT_EQ(sim->evalMethodNameTable.get_by_major_id(nowMethod), "RK4");
    EXPECT_TRUE(sim->SMesh["m1"]->IsModuleSet(MOD_ANIUNI));
    EXPECT_TRUE(sim->SMesh["m2"]->exclude_from_multiconvdemag);

    // beside an atomistic mesh the super-mesh demag module takes no multilayered convolution: its
    // settings that would turn it on are refused, naming the mesh; turning it off is made. An
    // electrode index of none is refused; a super-mesh module held already changes nothing.
    console("addameshcubic atom 0 0 1e-8 2e-8 2e-8 1.2e-8");
    console("addmodule supermesh sdemag");
    console("addmodule supermesh stransport");
    console("addelectrode 0 0 0 1nm 1nm 1nm");
    ASSERT_TRUE(sim->SMesh.HasSuperMeshModule(MOD_SDEMAG));
    console("run");
    ASSERT_TRUE(wait_first_iteration());
    meshCount = sim->SMesh.size();
    sim->SMesh.GetODEAndEvaluation(equation, method);
    sim->SMesh.GetAtomODE(atomEquation);
    for (const char* line : {"multiconvolution 1", "2dmulticonvolution 1", "ncommon 16 16 4", "ncommonstatus 1"})
        expect_refused({line, "the multilayered convolution does not take the atomistic mesh atom"});
    for (const char* line : {"curietemperature atom 500", "matcurietemperature atom 500", "atomicmoment atom 2", "tau atom 1 1"})
        expect_refused({line, "the mesh atom is atomistic"});
    expect_refused({"delelectrode 1", "no electrode has index 1"});
    expect_refused({"setelectroderect -1 0 0 0 1nm 1nm 1nm", "no electrode has index -1"});
    console("run");
    ASSERT_TRUE(wait_first_iteration());
    EXPECT_EQ(script("*addmodule supermesh sdemag"), Strings{});
    EXPECT_TRUE(sim->IsSimulationRunning());
    for (const char* line : {"setelectroderect 0 0 0 0 2nm 2nm 2nm", "delelectrode 0"}) expect_made(line);
    console("run");
    ASSERT_TRUE(wait_first_iteration());
    // (the super-mesh cell may be warned of; the setting is made)
    for (const std::string& returned : script("*multiconvolution 0")) EXPECT_NE(returned.rfind("ERROR", 0), 0u) << returned;
    EXPECT_FALSE(sim->IsSimulationRunning());
}

TEST_F(RunCommandTest, ScheduleRowsInTheDataFile)
{
    // a relaxation to mxh 1e-4 saving at the end of the stage: one row
    ASSERT_FALSE(sim->SMesh.SetMagAngle("m1", 60.0, 30.0));
    ASSERT_FALSE(sim->SMesh.SetField("m1", DBL3(1e5, 0, 0)));
    console("setdata iter");
    console("savedatafile relax.txt");
    console("editstagestop 0 mxh 1e-4");
    console("editdatasave 0 stage");
    console("run");
    ASSERT_TRUE(wait_idle());
    const Strings relax = data_rows(dir / "relax.txt");
    ASSERT_EQ(relax.size(), 1u);
    EXPECT_EQ(relax[0], std::to_string(iterations()));

    // a sequence of 3 steps (4 field values) of 2 iterations each, saving at every step's end
    console("reset");
    console("savedatafile sweep.txt");
    console("setstage Hxyz_seq");
    console("editstagevalue 0 0 0 0 3e4 0 0 3");
    console("editstagestop 0 iter 2");
    console("editdatasave 0 step");
    console("run");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(data_rows(dir / "sweep.txt"), (Strings{"2", "4", "6", "8"}));
}

// what a client learns of a savesim without a name where there is no file to save again
const std::string SAVESIM_NEEDS_A_NAME =
    "ERROR : Parameters mismatch. Info : savesim needs its fields: (directory/)filename; ?savesim shows its help";

TEST_F(RunCommandTest, SavesimNamesTheFileWithOutputValues)
{
    // without a name, before anything was saved or loaded: the help, and the client learns it
    std::string printed;
    EXPECT_EQ(script(">savesim", &printed), Strings{SAVESIM_NEEDS_A_NAME});
    EXPECT_EQ(printed.rfind("USAGE : savesim", 0), 0u) << printed;

    console("editstagestop 0 iter 7");
    console("run");
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(iterations(), 7);
    // the notice names the file as written, folder and extension included
    EXPECT_EQ(console("savesim run_%iter%"), "Saving simulation ... please wait.\nSimulation saved : " + (dir / "run_7.tvm").string() + "\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "run_7.tvm"));
    EXPECT_EQ(sim->currentSimulationFile, (dir / "run_7.tvm").string());

    // without a name the current file is saved again, under its full name
    std::filesystem::remove(dir / "run_7.tvm");
    EXPECT_EQ(console("savesim"), "Saving simulation ... please wait.\nSimulation saved : " + (dir / "run_7.tvm").string() + "\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "run_7.tvm"));

    // a file that cannot be written is reported, and the current file stays
    const Strings failed = script("*savesim nofolder/inside");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].rfind("ERROR : Could not save file.", 0), 0u) << failed[0];
    EXPECT_EQ(sim->currentSimulationFile, (dir / "run_7.tvm").string());
}

TEST_F(RunCommandTest, LoadsimRestoresScheduleListsSettingsAndBuffer)
{
    for (const char* line : {"setstage Hxyz", "editstagevalue 0 1e3 2e3 3e3", "addstage Relax", "editstagestop -1 iter 5",
                             "editdatasave 0 time 1e-12", "editdatasave 1 step", "adddata <M> 0 0 0 20e-9 20e-9 5e-9",
                             "addpinneddata time", "savedatafile res.dat", "saveimagefile img", "savedataflag 0",
                             "saveimageflag 1", "dataprecision 8", "diskbufferlines 50", "iterupdate 7",
                             "buffercommand iterupdate 3", "~buffercommand setstage Relax"}) {
        EXPECT_EQ(console(line), "") << line;
    }
    const SavedState saved = saved_state(*sim);
    console("savesim s1");

    for (const char* line : {"setstage Relax", "deldata -1", "delpinneddata 0", "savedatafile other.txt", "saveimagefile other",
                             "savedataflag 1", "saveimageflag 0", "dataprecision 6", "diskbufferlines 100", "iterupdate 100",
                             "clearcommbuffer"}) {
        EXPECT_EQ(console(line), "") << line;
    }
    ASSERT_NE(saved_state(*sim), saved);

    EXPECT_NE(console("loadsim s1").find("Simulation loaded : s1"), std::string::npos);
    EXPECT_EQ(saved_state(*sim), saved);
    EXPECT_EQ(sim->currentSimulationFile, (dir / "s1.tvm").string());
    EXPECT_EQ(GetTextPrecision(), 8);

    // a file that is not there: the error, nothing changed
    const Strings missing = script("*loadsim nothere");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].rfind("ERROR : Could not load file.", 0), 0u) << missing[0];
    EXPECT_EQ(saved_state(*sim), saved);
    // no name: the help
    EXPECT_EQ(console("loadsim").rfind("USAGE : loadsim", 0), 0u);
}

TEST_F(RunCommandTest, ADamagedFileFailsLoadsimOnceAndKeepsTheSimulation)
{
    console("iterupdate 11");
    console("savesim good");
    const std::string good = read(dir / "good.tvm");
    std::ofstream(dir / "truncated.tvm", std::ios::binary) << good.substr(0, good.size() / 2);

    // the simulation as it was before the load stays, changes not saved included; no reload
    console("iterupdate 5");
    std::string printed;
    const Strings returned = script(">loadsim truncated", &printed);
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].rfind("ERROR : Could not load file.", 0), 0u) << returned[0];
    EXPECT_EQ(count("Loading simulation ... please wait."), 1) << printed;
    EXPECT_EQ(printed.find("Simulation loaded : truncated"), std::string::npos);
    EXPECT_EQ(printed.find("Recovered from critical error."), std::string::npos);
    EXPECT_EQ(sim->iterUpdate, 5);
    EXPECT_EQ(sim->currentSimulationFile, (dir / "good.tvm").string());

    // the plain call gives the same code
    out.str("");
    ErrorRecord error;
    EXPECT_TRUE(call_plain(error, &Simulation::LoadSimulation, *sim, std::string("truncated")));
    EXPECT_EQ(error, ERRCODE_FILE_LOAD);
    EXPECT_EQ(count("Loading simulation ... please wait."), 1);
    EXPECT_EQ(sim->iterUpdate, 5);
}

TEST_F(RunCommandTest, DefaultReportsAFailedLoadAndSaysWhenItRestored)
{
    // no default file (construction saved one: remove it): the error, not the notice
    std::filesystem::remove(Simulation::DefaultSimulationFile() + ".tvm");
    std::string printed;
    const Strings missing = script(">default", &printed);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].rfind("ERROR : Could not load file.", 0), 0u) << missing[0];
    EXPECT_EQ(printed.find("Default state restored."), std::string::npos);

    sim->iterUpdate = 42;
    ASSERT_FALSE(sim->SaveSimulation(Simulation::DefaultSimulationFile()));
    sim->iterUpdate = 3;
    // the notice is printed also with "~"
    EXPECT_NE(console("~default").find("Default state restored."), std::string::npos);
    EXPECT_EQ(sim->iterUpdate, 42);

    // the default file is never overwritten by a bare savesim
    const std::string before = read(Simulation::DefaultSimulationFile() + ".tvm");
    sim->iterUpdate = 9;
    EXPECT_EQ(script("*savesim"), Strings{SAVESIM_NEEDS_A_NAME});
    EXPECT_EQ(read(Simulation::DefaultSimulationFile() + ".tvm"), before);
}

TEST_F(RunCommandTest, OutputDataListEdits)
{
    const int entries = sim->saveDataList.size();
    const Rect whole(DBL3(), DBL3(40e-9, 40e-9, 5e-9));

    // without a rectangle: the whole focused mesh
    EXPECT_EQ(script("*adddata <M>"), Strings{});
    ASSERT_EQ(sim->saveDataList.size(), entries + 1);
    EXPECT_EQ(datum_text(sim->saveDataList[entries]), datum_text(DatumConfig(DATUM_AVM, "m1", whole)));

    // with a rectangle inside the mesh, the mesh named after the data name
    EXPECT_EQ(script("*adddata <M> 0 0 0 20e-9 20e-9 5e-9 m1"), Strings{});
    ASSERT_EQ(sim->saveDataList.size(), entries + 2);
    EXPECT_EQ(datum_text(sim->saveDataList[entries + 1]),
              datum_text(DatumConfig(DATUM_AVM, "m1", Rect(DBL3(), DBL3(20e-9, 20e-9, 5e-9)))));

    // refused: beyond the mesh, an unknown name, a mesh that is not there
    struct Case {
        const char* line;
        const char* error;
    };
    for (const Case& c : {Case{"adddata m1 <M> 0 0 0 80e-9 20e-9 5e-9", "ERROR : Parameter out of bounds. Info : Rectangle"},
                          Case{"adddata <Q>", "ERROR : Incorrect name. Info : <Q>"},
                          Case{"adddata m2 <M>", "ERROR : Incorrect name. Info : no mesh named \"m2\" (the mesh is m1)"},
                          Case{"editdata 9 <M>", "ERROR : Parameter out of bounds. Info : Index 9"}}) {
        const Strings returned = script(std::string("*") + c.line);
        ASSERT_EQ(returned.size(), 1u) << c.line;
        EXPECT_EQ(returned[0].rfind(c.error, 0), 0u) << c.line << ": " << returned[0];
        EXPECT_EQ(sim->saveDataList.size(), entries + 2) << c.line;
    }

    // a vector quantity gives three texts, a scalar one
    const Strings m = script("*showdata <M>");
    ASSERT_EQ(m.size(), 3u);
    EXPECT_NEAR(std::stod(m[0]), static_cast<Mesh*>(sim->SMesh["m1"])->GetAverageMagnetization(Rect()).x, 1e-3 * std::abs(std::stod(m[0])));
    EXPECT_EQ(script("*showdata time"), Strings{"0"});
    EXPECT_EQ(console("showdata time"), "Time : 0s\n");
    EXPECT_EQ(console("showdata m1 <M> 0 0 0 20e-9 20e-9 5e-9").rfind("<m1> (0m, 0m, 0m; 20nm, 20nm, 5nm) ", 0), 0u);

    // deldata -1 leaves time alone; the last entry stays
    console("deldata -1");
    ASSERT_EQ(sim->saveDataList.size(), 1);
    EXPECT_EQ(sim->saveDataList[0].datumId, DATUM_TIME);
    EXPECT_EQ(script("*deldata 0"),
              Strings{"ERROR : Incorrect action for current program state. Info : Output data index 0 of 1 entries"});
    EXPECT_EQ(value("data"), "1");

    // setdata leaves one entry, editdata replaces one
    console("adddata <M>");
    console("setdata iter");
    ASSERT_EQ(sim->saveDataList.size(), 1);
    EXPECT_EQ(sim->saveDataList[0].datumId, DATUM_ITERATIONS);
    console("editdata 0 time");
    EXPECT_EQ(sim->saveDataList[0].datumId, DATUM_TIME);

    // the data box takes any rectangle; delpinneddata removes by index
    const int pinned = sim->dataBoxList.size();
    EXPECT_EQ(script("*addpinneddata <M> 0 0 0 1 1 1"), Strings{});
    ASSERT_EQ(sim->dataBoxList.size(), pinned + 1);
    EXPECT_EQ(script("*delpinneddata " + std::to_string(pinned)), Strings{});
    EXPECT_EQ(sim->dataBoxList.size(), pinned);
}

TEST_F(RunCommandTest, ScreenCommandsAndSavecomment)
{
    for (const char* line : {"center", "clearscreen", "refreshscreen", "updatescreen"}) {
        EXPECT_EQ(script(std::string(">") + line), Strings{}) << line;
    }

    // a comment line appended to a file named with output values; ".txt" added
    console("savecomment notes_%iter% first comment");
    console("savecomment notes_0.txt second");
    EXPECT_EQ(read(dir / "notes_0.txt"), "first comment\nsecond\n");
    const Strings failed = script("*savecomment nofolder/notes hello");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].rfind("ERROR : Could not save file.", 0), 0u) << failed[0];
}

TEST_F(RunCommandTest, DeleteOtherMeshesKeepsTheNamedMeshAndItsEntries)
{
    ASSERT_FALSE(sim->SMesh.AddMesh("m2", MESHTYPE_FERROMAGNETIC, Rect(DBL3(50e-9, 0, 0), DBL3(90e-9, 40e-9, 5e-9))));
    console("adddata m2 <M>");
    console("adddata m1 <M>");
    console("addpinneddata m2 <M>");
    const int entries = sim->saveDataList.size();

    // a name that is no mesh changes nothing
    sim->DeleteOtherMeshes("m3");
    EXPECT_EQ(sim->SMesh.size(), 2);
    EXPECT_EQ(sim->saveDataList.size(), entries);

    sim->DeleteOtherMeshes("m1");
    EXPECT_EQ(sim->SMesh.size(), 1);
    EXPECT_TRUE(sim->SMesh.contains("m1"));
    EXPECT_EQ(sim->saveDataList.size(), entries - 1);
    for (int i = 0; i < sim->saveDataList.size(); i++) EXPECT_NE(sim->saveDataList[i].meshName, "m2");
    for (int i = 0; i < sim->dataBoxList.size(); i++) EXPECT_NE(sim->dataBoxList[i].meshName, "m2");
}

TEST_F(RunCommandTest, ADataFileIsWrittenByOneRunAtATime)
{
    // another run holds the data file: this one is refused at its start, naming that process, and
    // neither appends to nor replaces what the other run wrote
    const std::filesystem::path file = dir / "shared.txt";
    { std::ofstream(file) << "rows of the other run\n"; }
    platform::FileWriteLock other;
    long holder = 0;
    ASSERT_EQ(other.acquire(file.string(), holder), platform::FileWriteLock::Result::TAKEN);
    console("savedatafile shared.txt");
    console("setdata iter");
    console("editstagestop 0 iter 5");
    console("editdatasave 0 iter 1");
    const std::string process = "(process " + std::to_string(::getpid()) + ")";
    EXPECT_NE(console("run").find("is being written by another run " + process), std::string::npos) << out.str();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(iterations(), 0);
    // a save in place of the held file is refused the same way
    const std::string refusal = console("dp_newfile shared.txt");
    EXPECT_NE(refusal.find("another run " + process + " is writing it"), std::string::npos) << refusal;
    EXPECT_EQ(read(file), "rows of the other run\n");

    // once the other run lets go, this run writes the file and holds it while it goes
    other.release();
    console("editstagestop 0 nostop");
    console("run");
    ASSERT_TRUE(wait_first_iteration());
    platform::FileWriteLock second;
    EXPECT_EQ(second.acquire(file.string(), holder), platform::FileWriteLock::Result::HELD_ELSEWHERE);
    EXPECT_EQ(holder, ::getpid());
    console("stop");
    EXPECT_FALSE(data_rows(file).empty());
    EXPECT_EQ(second.acquire(file.string(), holder), platform::FileWriteLock::Result::TAKEN);

    // a schedule that saves no rows takes no lock: a second program in the same folder may run
    console("reset");
    console("editdatasave 0 none");
    console("editstagestop 0 iter 3");
    EXPECT_EQ(console("run").find("another run"), std::string::npos) << out.str();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(iterations(), 3);
}

TEST_F(RunCommandTest, ADataFileRemovedOrRenamedDuringTheRunStopsItThereAndNoOtherFileTakesARow)
{
    // A run saving a row at every iteration, each written at once; while it goes, its file is
    // removed and another run makes one under the name, or it is renamed. The run stops there by
    // itself, failed, says so once, and neither the other run's file nor the name gets a row.
    const std::filesystem::path file = dir / "lockdata.txt", moved = dir / "moved.txt", log = dir / "errorlog.txt";
    for (const std::string line : {"savedatafile lockdata.txt", "setdata iter", "editdatasave 0 iter 1", "diskbufferlines 1"})
        console(line);
    // (guards against a hang, not timing assumptions)
    auto wait_until = [](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    const std::string message = "was removed or replaced while this run wrote it";
    for (const bool rename : {false, true}) {
        std::filesystem::remove(log);
        console("reset");
        console("editstagestop 0 nostop");
        console("run");
        ASSERT_TRUE(wait_until([&] { return !data_rows(file).empty(); }));

        platform::FileWriteLock other;
        long holder = 0;
        if (rename) std::filesystem::rename(file, moved);
        else {
            std::filesystem::remove(file);
            { std::ofstream(file) << "rows of the other run\n"; }
            ASSERT_EQ(other.acquire(file.string(), holder), platform::FileWriteLock::Result::TAKEN);
        }
        // (no stop is asked for: a run that went on would fail the wait; the stop the run queues
        // shows the error once its loop has ended, on its own thread)
        ASSERT_TRUE(wait_until([&] { return !sim->IsSimulationRunning() && !sim->is_thread_running(THREADSLOT_STOPATEND); }));
        const int stopped_at = iterations();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(iterations(), stopped_at);

        if (rename) {
            EXPECT_FALSE(std::filesystem::exists(file));
            EXPECT_FALSE(data_rows(moved).empty());
        }
        else
            EXPECT_EQ(read(file), "rows of the other run\n");
        const std::string shown = read(log);
        size_t first = shown.find(message);
        EXPECT_NE(first, std::string::npos) << shown;
        EXPECT_EQ(first, shown.rfind(message)) << shown;
        EXPECT_NE(shown.find(message + ": the run stops here, and saves no more rows to it"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("::"), std::string::npos) << shown;
        EXPECT_TRUE(sim->LastRunFailed());
        EXPECT_NE(sim->InterruptionText().find("removed or replaced during the run"), std::string::npos);
    }

    // the next run of the schedule writes its own file under the name again
    std::filesystem::remove(file);
    console("reset");
    console("editstagestop 0 iter 3");
    console("run");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(data_rows(file), (Strings{"0", "1", "2", "3"}));
}

TEST_F(RunCommandTest, AStateLoadedMidScheduleAppendsItsRowsUnderAHeaderOfItsColumns)
{
    // a state saved mid-schedule records its file; another run writes that file with other
    // columns meanwhile: the loaded state's run goes on, its rows under a header of their own
    const std::filesystem::path file = dir / "shared_rows.txt";
    for (const std::string line : {"savedatafile shared_rows.txt", "setdata iter", "editdatasave 0 iter 1", "editstagestop 0 iter 3"})
        console(line);
    console("run");
    ASSERT_TRUE(wait_idle());
    console("savesim midway");

    console("reset");
    console("adddata time");
    console("run");
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(data_rows(file).size(), 4u);

    console("loadsim midway");
    console("editstagestop 0 iter 5");
    console("run");
    ASSERT_TRUE(wait_idle());
    // the other run's rows of two fields under their heading, then the loaded run's of one
    const std::string text = read(file);
    const size_t last = text.rfind("Saved data");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(text.rfind("Saved data", last - 1), std::string::npos) << text;
    std::istringstream after(text.substr(last));
    std::vector<std::string> lines;
    for (std::string line; std::getline(after, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 4u) << text;
    EXPECT_EQ(lines[2], "iter\t") << text;
    // (a run that goes on saves the row of the iteration it starts at)
    EXPECT_EQ(Strings(lines.begin() + 4, lines.end()), (Strings{"3", "4", "5"})) << text;
}
