// The commands that set up the physics of a simulation: parameters and their temperature
// dependence, modules and convolution settings, equations and time steps, temperature settings,
// GPU and thread settings, mesh diagnostics; and a macrospin precession set up by commands.

#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/CellThreads.h"
#include "meshes/Mesh.h"
#include "simulation/Simulation.h"
#include "supermesh/SDemag.h"
#include "text/StringUtils.h"
#include "text/TextConversion.h"
#include "text/TextWithUnit.h"
#include "ui/TerminalDisplay.h"

namespace {

using Strings = std::vector<std::string>;

// Drives a Simulation with the same text lines a console user or a script client types, then
// checks the words returned, the text printed and the state of the meshes. SetUp gives the test a
// folder of its own, standing in for the home and settings folders, and one tiny mesh. The helpers
// script, console and code_of send a line and read the buffer out, which the display writes to and
// which is emptied before the line runs, so the text belongs to that line alone. TearDown must
// delete sim while out still exists.
class PhysicsCommands : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::ostringstream out;
    Simulation* sim = nullptr;

    void SetUp() override
    {
        // The process id and the test's name keep the folders apart when several test processes
        // run at once; removing the folder first clears what an earlier process with the same id
        // may have left.
        dir = std::filesystem::path(::testing::TempDir()) /
              ("physcmd_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "config");
        // Set before the Simulation is created, so that whatever it looks up through these
        // variables while starting lands in the test's folder. They belong to the whole process,
        // and the next SetUp overwrites them.
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        sim = new Simulation();
        // these tests choose their own output columns: start without the default ones
        SimulationSharedData::saveDataList.clear();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        sim->log_errors = false;
        sim->startupOptionsFile = (dir / "config" / "startup.txt").string();
        SimulationSharedData::directory = dir.string() + "/";
        // the default mesh kept tiny: 2 x 2 x 1 cells of 5 nm
        ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(10e-9, 10e-9, 5e-9)), {}));
        // The mesh calls return an error value that tests true on failure, so ASSERT_FALSE here
        // means success. If SetUp fails this way, GoogleTest skips the test body but still runs
        // TearDown.
        ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshCellsize(DBL3(5e-9)));
    }
    void TearDown() override
    {
        delete sim;
        // The precision belongs to the process and not to sim, so it is put back by hand: a test
        // that types dataprecision 9 must not change the digits that later tests compare as text.
        SetTextPrecision(6);
        std::filesystem::remove_all(dir);
    }

    // what a script client receives for a line; the console text goes to printed
    Strings script(const std::string& line, std::string* printed = nullptr)
    {
        out.str("");
        Strings returned = sim->ExecuteScriptCommand(line);
        if (printed) *printed = out.str();
        return returned;
    }
    // the console text a typed line prints
    std::string console(const std::string& line)
    {
        out.str("");
        sim->ExecuteCommand(line);
        return out.str();
    }
    // the error code a script client sees for a "*" line: 0 when it received no error text
    int code_of(const std::string& line)
    {
        const Strings returned = script("*" + line);
        // Anything but a single string starting with "ERROR : " counts as accepted, so 0 says that
        // the line was not refused and nothing about the values it returned.
        if (returned.size() != 1 || returned[0].rfind("ERROR : ", 0) != 0) return 0;
        // The error text carries no number, so the code is found by comparing with the message of
        // each code in turn. The message may end the text or be followed by a blank and more
        // detail, such as " Info : ..."; asking for that blank keeps a message that merely begins
        // a longer word from matching.
        for (int code = 1; code < ErrorReporter::num_error_codes; code++)
            if (returned[0].rfind("ERROR : " + ErrorReporter::error_message(code) + " ", 0) == 0 ||
                returned[0] == "ERROR : " + ErrorReporter::error_message(code))
                return code;
        // An error text that fits no known message: neither 0 nor an error code, so a test that
        // expects either of them fails.
        return -1;
    }
    double number(const std::string& text, const std::string& unit = "") { return TextToValue<double>(TextWithUnit(text, unit)); }

    // The name must be that of a present mesh whose class derives from Mesh, since the result of
    // the cast is used directly.
    Mesh& mesh(const std::string& name) { return *dynamic_cast<Mesh*>(sim->SMesh[name]); }
    // Meshes are 10 nm wide and the tests place them at x0 = 20 nm and 40 nm, which leaves gaps of
    // 10 nm, so they neither touch nor overlap. A failed ASSERT here ends this helper and not the
    // calling test, which runs on and is marked as failed.
    void add_mesh(const std::string& name, int type, double x0)
    {
        ASSERT_FALSE(sim->SMesh.AddMesh(name, type, Rect(DBL3(x0, 0, 0), DBL3(x0 + 10e-9, 10e-9, 5e-9))));
        ASSERT_FALSE(sim->SMesh[name]->SetMeshCellsize(DBL3(5e-9)));
    }
    std::string read_file(const std::string& name)
    {
        // Opened as binary so line ends arrive unchanged. A file that cannot be opened gives an
        // empty string.
        std::ifstream is(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next command reads it.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
};

//////////////////////////////////////////////////////////////////////////////////////////////////
// Parameters

TEST_F(PhysicsCommands, SetparamSetsInTheParameterUnitAndReadsBackWithoutValue)
{
    // The value is typed with a prefix, and a script client reads it back as the plain number in
    // the base unit: 800kA/m returns 800000. The console text further down keeps the prefix.
    EXPECT_EQ(code_of("setparam Ms 800kA/m"), 0);
    EXPECT_EQ(script("*setparam Ms"), Strings({"800000"}));

    // a vector value as its components; the mesh name may follow the value
    add_mesh("m2", MESHTYPE_FERROMAGNETIC, 20e-9);
    EXPECT_EQ(code_of("setparam ea1 0 0 1 m2"), 0);
    EXPECT_EQ(script("*setparam m2 ea1"), Strings({"0", "0", "1"}));
    EXPECT_NE(script("*setparam ea1"), Strings({"0", "0", "1"}));  // the focused mesh is untouched

    // from the console without a value the present value is shown, in the parameter's unit
    EXPECT_EQ(console("setparam Ms"), "Ms of permalloy: 800kA/m\n");
    EXPECT_EQ(console("setparam m2 ea1"), "ea1 of m2: 0, 0, 1\n");
}

TEST_F(PhysicsCommands, SetparamRefusesAnUnknownParameterWithOrWithoutValue)
{
    // The name is checked even when no value follows, so a misspelt parameter is reported as a
    // wrong name and not taken for a request to show a value. With no name at all the line is a
    // parameter mismatch.
    EXPECT_EQ(code_of("setparam Mss"), ERRCODE_INCORRECTNAME);
    EXPECT_EQ(code_of("setparam Mss 1"), ERRCODE_INCORRECTNAME);
    EXPECT_EQ(code_of("setparam"), ERRCODE_PARAMMISMATCH_SILENT);
    EXPECT_DOUBLE_EQ(mesh("permalloy").Ms.value_at_0K, 8e5);
}

TEST_F(PhysicsCommands, TemperatureEquationScalesTheParameterAtTheBaseTemperature)
{
    // The equation contains blanks, so all words after the parameter name are taken together as
    // its text. At T = 300 it gives 1 - 300/1000 = 0.7, and Ms becomes 8e5 * 0.7 = 5.6e5.
    EXPECT_EQ(code_of("setparamtempequation Ms 1 - T/1000"), 0);
    EXPECT_EQ(code_of("temperature 300"), 0);
    EXPECT_NEAR(mesh("permalloy").Ms.current_value, 8e5 * 0.7, 1e-6);
    // The equation is required here, unlike the file name of setparamtemparray, whose absence
    // resets the dependence.
    EXPECT_EQ(code_of("setparamtempequation Ms"), ERRCODE_PARAMMISMATCH_SILENT);

    // cleared in every mesh: the 0 K value is back
    EXPECT_EQ(code_of("clearparamstemp Ms"), 0);
    // The temperature is still 300 K, so the full 8e5 shows that the scaling is gone and not that
    // the mesh was cooled.
    EXPECT_NEAR(mesh("permalloy").Ms.current_value, 8e5, 1e-6);
}

TEST_F(PhysicsCommands, TemperatureArrayFilesAreFoundInTheWorkingFolderWithTxtAppended)
{
    // Ms falls linearly from 1 at 0 K to 0 at 1000 K
    write("msdata.txt", "0\t1\n1000\t0\n");
    // The name typed later is msdata.dat: a dot in the name does not stop .txt from being
    // appended.
    write("msdata.dat.txt", "0\t1\n1000\t0.5\n");
    // A table with temperatures but no coefficients, which must be refused just like a missing
    // file.
    write("single.txt", "0\n1000\n");

    std::string printed;
    EXPECT_EQ(script("setparamtemparray Ms msdata", &printed), Strings());
    EXPECT_NE(printed.find("Arrays loaded."), std::string::npos);
    // 500 K lies halfway between the two rows, so the interpolated scaling is 0.5 and Ms is 4e5.
    ASSERT_EQ(code_of("temperature 500"), 0);
    EXPECT_NEAR(mesh("permalloy").Ms.current_value, 4e5, 1e-3);

    // The new table takes effect at once at the 500 K already set: halfway between 1 and 0.5 is
    // 0.75, so Ms is 6e5.
    EXPECT_EQ(code_of("setparamtemparray Ms msdata.dat"), 0);
    EXPECT_NEAR(mesh("permalloy").Ms.current_value, 8e5 * 0.75, 1e-3);

    // no file: no temperature dependence
    printed = console("setparamtemparray Ms");
    EXPECT_NE(printed.find("Arrays loaded."), std::string::npos);
    EXPECT_NEAR(mesh("permalloy").Ms.current_value, 8e5, 1e-3);

    // The dependence was reset just before, so at 500 K a value still at 8e5 shows that a refused
    // file leaves no part of itself behind.
    for (const char* line : {"setparamtemparray Ms single", "setparamtemparray Ms missing"}) {
        EXPECT_EQ(code_of(line), ERRCODE_FILE_LOAD) << line;
        EXPECT_NEAR(mesh("permalloy").Ms.current_value, 8e5, 1e-3) << line;
    }
    // a parameter no mesh has: the reset's refusal is kept, no "Arrays loaded."
    printed = console("setparamtemparray Mss");
    EXPECT_EQ(printed.find("Arrays loaded."), std::string::npos);
    EXPECT_EQ(code_of("setparamtemparray Mss"), ERRCODE_INCORRECTNAME);
    EXPECT_EQ(code_of("setparamtempequation Mss 1"), ERRCODE_INCORRECTNAME);
}

TEST_F(PhysicsCommands, CopyparamsTriesEveryTargetAndReportsTheFirstFailure)
{
    add_mesh("m2", MESHTYPE_FERROMAGNETIC, 20e-9);
    add_mesh("m3", MESHTYPE_FERROMAGNETIC, 40e-9);
    ASSERT_EQ(code_of("setparam permalloy Ms 600kA/m"), 0);

    // The first mesh is the source and the rest are targets. The unknown name stands before m2 and
    // m3 on purpose: their 6e5 shows that copying went on after the failure, while the error still
    // reaches the client.
    EXPECT_EQ(code_of("copyparams permalloy nosuch m2 m3"), ERRCODE_INCORRECTNAME);
    EXPECT_DOUBLE_EQ(mesh("m2").Ms.value_at_0K, 6e5);
    EXPECT_DOUBLE_EQ(mesh("m3").Ms.value_at_0K, 6e5);

    EXPECT_EQ(code_of("copyparams permalloy"), ERRCODE_PARAMMISMATCH_SILENT);
}

TEST_F(PhysicsCommands, ListingsShowTheSettings)
{
    ASSERT_EQ(code_of("setparam Ms 600kA/m"), 0);
    EXPECT_NE(console("params").find(" Ms: 600kA/m "), std::string::npos) << console("params");
    write("msdata.txt", "0\t1\n1000\t0\n");
    ASSERT_EQ(code_of("setparamtemparray Ms msdata"), 0);
    EXPECT_NE(console("paramstemp").find("Ms: msdata"), std::string::npos) << console("paramstemp");

    // With exchange removed and demag left in place, the listing holds one entry of each kind, so
    // both the marked and the unmarked form can be checked.
    ASSERT_EQ(code_of("delmodule exchange"), 0);
    const std::string modules = console("modules");
    // the listing names every module, added or not; plain output marks the added ones
    EXPECT_FALSE(sim->SMesh["permalloy"]->IsModuleSet(MOD_EXCHANGE));
    EXPECT_TRUE(sim->SMesh["permalloy"]->IsModuleSet(MOD_DEMAG));
    EXPECT_NE(modules.find(" exchange  "), std::string::npos) << modules;
    EXPECT_EQ(modules.find("*exchange"), std::string::npos) << modules;
    EXPECT_NE(modules.find(" *demag  "), std::string::npos) << modules;
    EXPECT_NE(modules.find(" permalloy  modules "), std::string::npos) << modules;

    ASSERT_EQ(code_of("setode sLLG RK4"), 0);
    const std::string ode = console("ode");
    int equation = -1, method = -1;
    sim->SMesh.GetODEAndEvaluation(equation, method);
    EXPECT_EQ(equation, ODE_SLLG);
    EXPECT_EQ(method, EVAL_RK4);
    EXPECT_NE(ode.find(" *sLLG  "), std::string::npos) << ode;
    EXPECT_NE(ode.find(" *RK4  "), std::string::npos) << ode;
    EXPECT_EQ(ode.find("*RKF45"), std::string::npos) << ode;
    // The listing is console text; a script client gets no values from it.
    EXPECT_EQ(script("*ode"), Strings());
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Modules and convolution

TEST_F(PhysicsCommands, AddmoduleWithoutMeshReachesEveryMeshThatAllowsIt)
{
    add_mesh("m2", MESHTYPE_FERROMAGNETIC, 20e-9);
    add_mesh("metal", MESHTYPE_METAL, 40e-9);
    ASSERT_EQ(code_of("delmodule permalloy exchange"), 0);
    ASSERT_EQ(code_of("delmodule m2 exchange"), 0);
    ASSERT_FALSE(sim->SMesh["permalloy"]->IsModuleSet(MOD_EXCHANGE));

    // Without a mesh name the metal mesh is passed over silently and the line succeeds. Naming
    // that mesh outright, as at the end of this test, makes the same module an error.
    EXPECT_EQ(code_of("addmodule exchange"), 0);
    EXPECT_TRUE(sim->SMesh["permalloy"]->IsModuleSet(MOD_EXCHANGE));
    EXPECT_TRUE(sim->SMesh["m2"]->IsModuleSet(MOD_EXCHANGE));
    EXPECT_FALSE(sim->SMesh["metal"]->IsModuleSet(MOD_EXCHANGE));

    // delmodule without a mesh acts on the focused mesh only
    EXPECT_EQ(code_of("delmodule Zeeman"), 0);
    EXPECT_FALSE(sim->SMesh["permalloy"]->IsModuleSet(MOD_ZEEMAN));
    EXPECT_TRUE(sim->SMesh["m2"]->IsModuleSet(MOD_ZEEMAN));

    EXPECT_EQ(code_of("addmodule exchnage"), ERRCODE_INCORRECTNAME);
    EXPECT_EQ(code_of("addmodule metal exchange"), ERRCODE_INCORRECTNAME);
}

TEST_F(PhysicsCommands, ConvolutionSettingsNeedTheSuperMeshDemag)
{
    // No super-mesh sdemag module has been added yet, so these otherwise valid lines have nothing
    // to act on and are refused as a wrong module configuration.
    for (const char* line : {"multiconvolution 1", "2dmulticonvolution 1", "ncommonstatus 1", "ncommon 64 64 1"})
        EXPECT_EQ(code_of(line), ERRCODE_INCORRECTMODCONFIG) << line;

    ASSERT_EQ(code_of("addmodule supermesh sdemag"), 0);
    ASSERT_TRUE(sim->SMesh.HasSuperMeshModule(MOD_SDEMAG));
    // The reference points at the live module, so the checks below see what each command changed
    // without fetching it again.
    auto& sdemag = *dynamic_cast<SDemag*>(sim->SMesh.pSMod.get_by_major_id(MOD_SDEMAG));

    // Switched off first, so that the next checks show ncommon itself turning the multilayered
    // convolution back on and the default cell counts off.
    ASSERT_EQ(code_of("multiconvolution 0"), 0);
    EXPECT_FALSE(sdemag.use_multilayered_convolution);
    EXPECT_EQ(code_of("ncommon 64 64 1"), 0);
    EXPECT_TRUE(sdemag.use_multilayered_convolution);
    EXPECT_FALSE(sdemag.use_default_n);
    EXPECT_EQ(sdemag.force_2d_convolution, 1);
    EXPECT_EQ(sdemag.n_common, SZ3(64, 64, 1));

    EXPECT_EQ(code_of("2dmulticonvolution 3"), ERRCODE_OUTOFBOUNDS);
    EXPECT_EQ(code_of("ncommon 0 64 1"), ERRCODE_OUTOFBOUNDS);

    EXPECT_EQ(script("*gpukernels 0"), Strings({"0"}));
    EXPECT_EQ(script("*gpukernels"), Strings({"0"}));
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Equations and time steps

TEST_F(PhysicsCommands, SetodeAcceptsExactlyTheAllowedPairsAndRefusesOthersAlways)
{
    // The pairs come from the simulation's own tables, so an equation or method added there is
    // covered without changing this test. The major id of an equation is the key to its list of
    // allowed methods.
    for (int e = 0; e < sim->equationNameTable.size(); e++) {
        const int equation = sim->equationNameTable.get_id_from_index(e).x;
        const std::vector<int>& allowed = sim->allowedEvalTable.get_by_major_id(equation);
        for (int m = 0; m < sim->evalMethodNameTable.size(); m++) {
            const int method = sim->evalMethodNameTable.get_id_from_index(m).x;
            const std::string line = "setode " + sim->equationNameTable[e] + " " + sim->evalMethodNameTable[m];
            const bool ok = std::find(allowed.begin(), allowed.end(), method) != allowed.end();
            ASSERT_EQ(code_of(line), ok ? 0 : ERRCODE_INCORRECTCONFIG) << line;
            int setEquation = -1, setMethod = -1;
            sim->SMesh.GetODEAndEvaluation(setEquation, setMethod);
            if (ok) {
                EXPECT_EQ(setEquation, equation) << line;
                EXPECT_EQ(setMethod, method) << line;
            }
        }
    }
    // A known pair is set before the two bad lines, one misspelt and one without a method; reading
    // LLG and RK4 back afterwards shows that neither refusal changed the settings.
    ASSERT_EQ(code_of("setode LLG RK4"), 0);
    EXPECT_EQ(code_of("setode LLGG RK4"), ERRCODE_INCORRECTCONFIG);
    EXPECT_EQ(code_of("setode LLG"), ERRCODE_PARAMMISMATCH_SILENT);
    int equation = -1, method = -1;
    sim->SMesh.GetODEAndEvaluation(equation, method);
    EXPECT_EQ(sim->equationNameTable.get_by_major_id(equation), "LLG");
    EXPECT_EQ(sim->evalMethodNameTable.get_by_major_id(method), "RK4");

    // steepest descent only with the static equation
    EXPECT_EQ(code_of("setodeeval SDesc"), ERRCODE_INCORRECTCONFIG);
    // setodeeval changes the method and keeps the equation, so once LLGStatic is set the method
    // can go to RK4 and back to SDesc, which was refused under LLG.
    ASSERT_EQ(code_of("setode LLGStatic SDesc"), 0);
    EXPECT_EQ(code_of("setodeeval RK4"), 0);
    EXPECT_EQ(code_of("setodeeval SDesc"), 0);
}

TEST_F(PhysicsCommands, TimeStepSettingsAndTheirReturns)
{
    EXPECT_EQ(script("*setdt 2e-14"), Strings({"2e-14"}));
    EXPECT_EQ(code_of("setdt 1e-5"), ERRCODE_OUTOFBOUNDS);
    // The refused 1e-5 leaves the earlier step of 2e-14 in force.
    EXPECT_DOUBLE_EQ(sim->SMesh.GetTimeStep(), 2e-14);
    EXPECT_EQ(script("*setdt"), Strings({"2e-14"}));

    EXPECT_EQ(script("*astepctrl 1e-5 1.5 1e-16 1e-11"), Strings({"1e-05", "1.5", "1e-16", "1e-11"}));
    // Only the first number differs from the accepted line above, so it is the 1 that is out of
    // bounds.
    EXPECT_EQ(code_of("astepctrl 1 1.5 1e-16 1e-11"), ERRCODE_OUTOFBOUNDS);

    EXPECT_EQ(script("*setdtspeedup 1e-13"), Strings({"1e-13"}));
    EXPECT_FALSE(sim->SMesh.GetLink_dTspeedup());
    EXPECT_EQ(code_of("linkdtspeedup 1"), 0);
    EXPECT_TRUE(sim->SMesh.GetLink_dTspeedup());
    // Once linked, the speedup step follows the main step of 2e-14 instead of the 1e-13 typed for
    // it; the stochastic step below behaves the same way.
    EXPECT_DOUBLE_EQ(sim->SMesh.GetSpeedupTimeStep(), 2e-14);

    EXPECT_EQ(script("*setdtstoch 1e-13"), Strings({"1e-13"}));
    EXPECT_FALSE(sim->SMesh.GetLink_dTstoch());
    EXPECT_EQ(code_of("linkdtstochastic 1"), 0);
    EXPECT_DOUBLE_EQ(sim->SMesh.GetStochTimeStep(), 2e-14);

    EXPECT_EQ(script("*evalspeedup 2"), Strings({"2"}));
    EXPECT_EQ(code_of("evalspeedup 7"), ERRCODE_OUTOFBOUNDS);

    add_mesh("m2", MESHTYPE_FERROMAGNETIC, 20e-9);
    // No mesh is named, so the setting reaches both meshes and not just the focused one.
    EXPECT_EQ(code_of("linkstochastic 0"), 0);
    EXPECT_FALSE(mesh("permalloy").GetLinkStochastic());
    EXPECT_FALSE(mesh("m2").GetLinkStochastic());
}

// Bounds that cross are refused with the reason, the settings kept; equal bounds give a fixed
// step of their length. A step typed at rest is kept as typed (the run's start bounds it).
TEST_F(PhysicsCommands, AStepCtrlSaysWhyItRefusesCrossedBounds)
{
    ASSERT_EQ(code_of("astepctrl 1e-4 2 1e-15 2e-14"), 0);
    std::string printed;
    // With ">" the refusal is both returned to the client and printed, which lets one line check
    // the two texts. The bounds cross because 2e-12 is greater than 1e-12.
    const Strings refused = script(">astepctrl 1e-4 2 2e-12 1e-12", &printed);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], "ERROR : " + ErrorReporter::error_message(ERRCODE_INCORRECTVALUE) +
                              " Info : the least time step dT_min (2e-12 s) exceeds the greatest dT_max (1e-12 s)");
    EXPECT_NE(printed.find("exceeds the greatest dT_max"), std::string::npos) << printed;
    EXPECT_EQ(script("*astepctrl"), Strings({"0.0001", "2", "1e-15", "2e-14"}));

    // This step is 50 times the greatest step of 2e-14 still in force, yet it is accepted and kept
    // exactly.
    EXPECT_EQ(code_of("setdt 1e-12"), 0);
    EXPECT_EQ(sim->SMesh.GetTimeStep(), 1e-12);
    EXPECT_EQ(script("*astepctrl 1e-4 2 1e-13 1e-13"), Strings({"0.0001", "2", "1e-13", "1e-13"}));
    // Setting equal bounds does move the step at once, from 1e-12 to 1e-13.
    EXPECT_EQ(sim->SMesh.GetTimeStep(), 1e-13);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Temperature settings

TEST_F(PhysicsCommands, TemperatureCurieMomentAndCouplingRatios)
{
    add_mesh("m2", MESHTYPE_FERROMAGNETIC, 20e-9);
    EXPECT_EQ(code_of("temperature 300"), 0);
    EXPECT_EQ(script("*temperature"), Strings({"300"}));
    // Without a mesh name the temperature reaches the other meshes too; with one, as for m2 below,
    // the rest keep theirs.
    EXPECT_DOUBLE_EQ(mesh("m2").base_temperature, 300.0);
    EXPECT_EQ(code_of("temperature 4000"), ERRCODE_OUTOFBOUNDS);
    EXPECT_EQ(script("*temperature m2 20"), Strings({"20"}));
    EXPECT_DOUBLE_EQ(mesh("permalloy").base_temperature, 300.0);

    EXPECT_EQ(script("*curietemperature 500"), Strings({"500"}));
    EXPECT_DOUBLE_EQ(mesh("m2").T_Curie, 500.0);
    EXPECT_EQ(script("*matcurietemperature m2 600"), Strings({"600"}));
    EXPECT_EQ(script("*atomicmoment 2"), Strings({"2"}));

    // the coupling ratios of a two-sub-lattice mesh; the others keep theirs
    add_mesh("af", MESHTYPE_ANTIFERROMAGNETIC, 40e-9);
    // Two numbers set the first pair of ratios and leave the second pair at 0.5; four numbers set
    // both.
    EXPECT_EQ(script("*tau af 0.3 0.4"), Strings({"0.3", "0.4", "0.5", "0.5"}));
    EXPECT_EQ(script("*tau af 0.3 0.4 0.1 0.2"), Strings({"0.3", "0.4", "0.1", "0.2"}));
    // Without a mesh name the focused permalloy is read, which the lines for af have not touched.
    EXPECT_EQ(script("*tau"), Strings({"0.5", "0.5", "0.5", "0.5"}));
    // One number is applied to both sub-lattices, and both values are returned.
    EXPECT_EQ(script("*atomicmoment af 3"), Strings({"3", "3"}));
    EXPECT_EQ(code_of("tau af 0.3 0.4 -1 0.2"), ERRCODE_OUTOFBOUNDS);
    EXPECT_EQ(script("*tau af"), Strings({"0.3", "0.4", "0.1", "0.2"}));

    // a sub-lattice with no coupling at all has no damping shape below Tc: refused, nothing changed
    ASSERT_FALSE(sim->SMesh.SetCurieTemperature("af", 400.0));
    // A copy, not a reference, taken after the Curie temperature is set, so that the loop can show
    // the whole damping table unchanged after each refusal.
    const std::vector<double> alpha1 = mesh("af").pAlpha1->values;
    // A sub-lattice owns one number of each pair: the first and third are zero in the first line,
    // the second and fourth in the second. The last line names no mesh and must still leave af
    // unchanged.
    for (const char* line : {"tau af 0 0.4 0 0.2", "tau af 0.3 0 0.1 0", "tau 0 0.4 0 0.2"}) {
        EXPECT_EQ(code_of(line), ERRCODE_INCORRECTVALUE) << line;
        EXPECT_EQ(script("*tau af"), Strings({"0.3", "0.4", "0.1", "0.2"})) << line;
        EXPECT_EQ(mesh("af").pAlpha1->values, alpha1) << line;
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// GPU, threads, diagnostics

TEST_F(PhysicsCommands, GpuCommandsWithoutRuntimeAndDeviceList)
{
    // The checks below hold where no GPU runtime was found; elsewhere the test fails here at once.
    ASSERT_FALSE(sim->cudaAvailable);
    for (const char* line : {"cuda 1", "cuda 0", "selectcudadevice 0", "selectcudadevice 5"})
        EXPECT_EQ(code_of(line), ERRCODE_HARDWARE_UNAVAILABLE) << line;
    EXPECT_EQ(script("*cuda").back(), "0");
    // A negative number is refused for its range even without a runtime, whereas 0 and 5 above get
    // as far as the hardware check.
    EXPECT_EQ(code_of("selectcudadevice -1"), ERRCODE_OUTOFBOUNDS);

    // with a runtime, a number beyond the device list is refused
    sim->cudaAvailable = true;
    // The flag is forced on by hand, so the device list is emptied to make any device number lie
    // beyond it whatever the machine has. The refused choice must leave the selection at 0.
    SimulationSharedData::cudaDeviceList.clear();
    EXPECT_EQ(code_of("selectcudadevice 5"), ERRCODE_INCORRECTVALUE);
    EXPECT_EQ(SimulationSharedData::cudaDeviceSelect, 0);
}

TEST_F(PhysicsCommands, ThreadsAndBenchtime)
{
    // 0: all threads (the processors this process may run on, or OMP_NUM_THREADS when fewer)
    const int all = default_thread_count();
    EXPECT_EQ(script("*threads 0"), Strings({std::to_string(all)}));
    EXPECT_EQ(sim->OmpThreads, all);
    // The thread count is kept in the startup options file, which SetUp has pointed into the
    // test's folder.
    EXPECT_TRUE(std::filesystem::exists(sim->startupOptionsFile));
    EXPECT_EQ(code_of("threads " + std::to_string(all + 1)), ERRCODE_OUTOFBOUNDS);
    EXPECT_EQ(sim->OmpThreads, all);
    // without a value: the count as its object, with no blanks of the words' own around it; out of
    // bounds: the help
    EXPECT_NE(console("threads").find("Threads : up to " + std::to_string(all) + " threads, following the free processors\n"),
              std::string::npos)
        << console("threads");
    EXPECT_EQ(console("threads 100000").find("Threads : "), std::string::npos);

    // Nothing has been run in this test, so the duration is zero.
    EXPECT_EQ(console("benchtime"), "Simulation duration : 0 ms.\n");
    EXPECT_EQ(script("*benchtime"), Strings({"0"}));
}

TEST_F(PhysicsCommands, ShowlengthsOfTheDefaultPermalloy)
{
    const std::string printed = console("showlengths");
    // "l_ex = <len>, l_Bloch = <len>, l_sky = <len>"
    auto length_after = [&](const std::string& key) {
        // Returns the length in metres behind "key = ". The value starts after the key and three
        // more characters, 4 + 3 = 7 for l_ex, and ends at the next comma or line end; the unit
        // "m" lets a prefixed length be read. A missing key gives -1, which no expected length
        // comes near.
        const size_t at = printed.find(key + " = ");
        if (at == std::string::npos) return -1.0;
        const size_t start = at + key.size() + 3;
        return number(printed.substr(start, printed.find_first_of(",\n", start) - start), "m");
    };
    EXPECT_NEAR(length_after("l_ex"), 5.68580e-9, 1e-14) << printed;
    EXPECT_NEAR(length_after("l_Bloch"), 36.0555e-9, 1e-13) << printed;
    EXPECT_NEAR(length_after("l_sky"), 235.619e-9, 1e-12) << printed;

    // Without anisotropy the l_Bloch and l_sky lengths have no finite value, so N/A must be
    // printed in place of a number.
    ASSERT_EQ(code_of("setparam K1 0"), 0);
    EXPECT_NE(console("showlengths permalloy").find("l_Bloch = N/A, l_sky = N/A"), std::string::npos);
}

TEST_F(PhysicsCommands, DiagnosticsRefuseStrayWordsAndMeshesWithoutMagnetisation)
{
    EXPECT_EQ(script("*showmcells"), Strings({"2", "2", "1"}));
    EXPECT_NE(console("showmcells").find("M discretisation cells : 2, 2, 1 Total cells: 4"), std::string::npos);

    add_mesh("metal", MESHTYPE_METAL, 20e-9);
    // An extra word is taken for a mesh name, so it fails as a wrong name, just as nosuch does.
    for (const char* line : {"showlengths permalloy extra", "showmcells permalloy extra", "showlengths nosuch"})
        EXPECT_EQ(code_of(line), ERRCODE_INCORRECTNAME) << line;
    // This mesh exists, so the error is that it is not magnetic rather than that its name is
    // wrong.
    EXPECT_EQ(code_of("showlengths metal"), ERRCODE_NOTMAGNETIC);
    EXPECT_EQ(code_of("showmcells metal"), ERRCODE_NOTMAGNETIC);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Physics: a macrospin in a field along z precesses at f = gamma H / 2 pi with constant length.

TEST_F(PhysicsCommands, MacrospinPrecessesAtTheLarmorFrequency)
{
    // one cube cell of 5 nm (the mesh rectangle set through the super-mesh)
    ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(5e-9)), {}));
    ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshCellsize(DBL3(5e-9)));
    // With a single cell there are no neighbours, so the whole mesh turns as one moment.
    ASSERT_EQ(sim->SMesh["permalloy"]->GetMeshSize(), SZ3(1, 1, 1));

    // H and Ms are in A/m and gamma in m/(A s), so gamma * H is an angular frequency in rad/s. H
    // must equal the field typed in editstagevalue below, and Ms the default of the mesh.
    const double H = 1e5, gamma = 221276.1569, Ms = 8e5;
    // The order matters: the new field stage is added before stage 0 is deleted, so it becomes
    // stage 0, which the edit lines then address. Zero damping keeps the moment from turning
    // towards the field. A run of 0.3 ns saved every 1 ps gives about 300 rows, and about 1.06
    // turns at 3.52 GHz.
    for (const char* line : {"setparam damping 0", "addstage Hxyz", "delstage 0", "editstagevalue 0 0 0 1e5",
                             "editstagestop 0 time 0.3ns", "editdatasave 0 time 1ps", "setode LLG RK4", "setdt 1e-14",
                             "adddata time", "adddata <M>", "dataprecision 9", "savedatafile precession", "threads 1", "delmodule demag"}) {
        std::string printed;
        const Strings returned = script(std::string(">") + line, &printed);
        ASSERT_TRUE(returned.empty() || returned[0].rfind("ERROR", 0) != 0) << line << ": " << returned[0];
    }
    // The applied field acts through this module; without it the moment would stand still.
    if (!sim->SMesh["permalloy"]->IsModuleSet(MOD_ZEEMAN)) {
        ASSERT_EQ(code_of("addmodule Zeeman"), 0);
    }
    // the start direction along +x (through the super-mesh: the magnetisation commands are not here)
    ASSERT_FALSE(sim->SMesh.SetMagAngle("permalloy", 90.0, 0.0));

    // The run goes on in other threads after this call returns, hence the polling loop with a
    // deadline of 300 s, which turns a hang into a failure.
    sim->RunSimulation();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    // Waiting for the stop thread as well as the run lets the work done at the end finish before
    // the data file is read.
    while (sim->IsSimulationRunning() || sim->is_thread_running(THREADSLOT_STOPATEND)) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "run did not end";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // rows: time, Mx, My, Mz
    std::ifstream file(dir / "precession.txt");
    ASSERT_TRUE(file.is_open());
    std::vector<double> t, phase;
    std::string line;
    double largest_deviation = 0.0;
    while (std::getline(file, line)) {
        const Strings fields = SplitText(line, "\t");
        // Keeps rows of exactly four fields whose first starts with a digit, which drops headings
        // and blank lines.
        if (fields.size() != 4 || fields[0].empty() || !(std::isdigit(static_cast<unsigned char>(fields[0][0])))) continue;
        const double time = number(fields[0]), mx = number(fields[1]), my = number(fields[2]), mz = number(fields[3]);
        largest_deviation = std::max(largest_deviation, std::abs(std::sqrt(mx * mx + my * my + mz * mz) - Ms) / Ms);
        // atan2 jumps by a full turn at the negative x axis, so whole turns are added or taken off
        // until the phase lies within half a turn of the previous one: after 3.1, a raw -3.1
        // becomes 3.183. This works because the moment turns by only about 0.022 rad between rows.
        double p = std::atan2(my, mx);
        while (!phase.empty() && p - phase.back() > M_PI) p -= 2 * M_PI;
        while (!phase.empty() && p - phase.back() < -M_PI) p += 2 * M_PI;
        t.push_back(time);
        phase.push_back(p);
    }
    // About 300 rows are expected; with too few, the start of the file is shown to help find the
    // cause.
    ASSERT_GT(t.size(), 200u) << read_file("precession.txt").substr(0, 2000);
    // The largest relative change of the length of M over all rows: precession may turn the moment
    // but not stretch it.
    EXPECT_LT(largest_deviation, 1e-6);

    // least-squares slope of the phase
    double st = 0, sp = 0, stt = 0, stp = 0;
    const double n = static_cast<double>(t.size());
    for (size_t i = 0; i < t.size(); i++) {
        st += t[i];
        sp += phase[i];
        stt += t[i] * t[i];
        stp += t[i] * phase[i];
    }
    // The slope of the line fitted through all rows is the angular frequency. The starting phase
    // drops out, and rounding in single rows matters less than it would between two end points.
    const double omega = (n * stp - st * sp) / (n * stt - st * st);
    // The sign of the slope gives the sense of rotation, which is left out of the comparison.
    const double f = std::abs(omega) / (2 * M_PI);
    const double expected = gamma * H / (2 * M_PI);
    // Checks the constants above against a number worked out apart: 221276.1569 * 1e5 / (2 pi) =
    // 3.52172e9 Hz.
    EXPECT_NEAR(expected, 3.52172e9, 1e4);
    // Compared as a ratio, so the tolerance is relative: 0.1 %, or about 3.5 MHz.
    EXPECT_NEAR(f / expected, 1.0, 1e-3) << f;
}

} // namespace
