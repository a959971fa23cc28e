// Charge transport driven by commands: Ohm's law of a bar between default electrodes (set
// potential, set current, a potential equation stage), the electrode and solver commands with
// their errors and script returns, the current-density file, the output values, and the transport
// state kept through a save and a load.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../user_folders_test_support.h"
#include "meshes/Mesh.h"
#include "platform/Files.h"
#include "services/OVF2.h"
#include "simulation/Simulation.h"
#include "transport/STransport.h"
#include "ui/TerminalDisplay.h"

namespace {

using Strings = std::vector<std::string>;

constexpr double L = 100e-9, W = 20e-9, T = 10e-9, SIGMA = 7e6;
const double R_BAR = L / (SIGMA * W * T);  // 71.43 Ohm

class TransportCommands : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::optional<TestUserFolders> folders;
    std::ostringstream out;
    Simulation* sim = nullptr;
    double last_stage_time = 0.0;

    void SetUp() override
    {
        dir = fresh_test_folder("transportcmd");
        folders.emplace(dir);
        sim = new Simulation();
        SimulationSharedData::saveDataList.clear();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        sim->log_errors = false;
        SimulationSharedData::directory = dir.string() + "/";
        // the bar, without demagnetising field (it only costs time here)
        for (const char* line : {"meshrect 100e-9 20e-9 10e-9", "cellsize 5e-9", "setparam elC 7e6", "delmodule demag"})
            ASSERT_EQ(code_of(line), 0) << line;
    }
    void TearDown() override
    {
        delete sim;
        SetTextPrecision(6);
        std::filesystem::remove_all(dir);
    }

    Strings script(const std::string& line) { return sim->ExecuteScriptCommand(line); }
    std::string console(const std::string& line)
    {
        out.str("");
        sim->ExecuteCommand(line);
        return out.str();
    }
    // the error code a script client receives for a "*" line; 0 without an error text
    int code_of(const std::string& line)
    {
        const Strings returned = script("*" + line);
        if (returned.size() != 1 || returned[0].rfind("ERROR : ", 0) != 0) return 0;
        for (int code = 1; code < ErrorReporter::num_error_codes; code++)
            if (returned[0].rfind("ERROR : " + ErrorReporter::error_message(code), 0) == 0) return code;
        return -1;
    }
    void lines(std::initializer_list<const char*> commands)
    {
        for (const char* line : commands) ASSERT_EQ(code_of(line), 0) << line;
    }
    void with_transport() { lines({"addmodule transport", "addmodule supermesh stransport"}); }
    STransport& st() { return *dynamic_cast<STransport*>(sim->SMesh.FindSuperMeshModule(MOD_STRANSPORT)); }
    Mesh& bar() { return *dynamic_cast<Mesh*>(sim->SMesh["permalloy"]); }

    // a run of the first stage over some iterations, waited for
    void run(int iterations = 3)
    {
        ASSERT_EQ(code_of("editstagestop 0 iter " + std::to_string(iterations)), 0);
        sim->RunSimulation();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (sim->IsSimulationRunning() || sim->is_thread_running(THREADSLOT_STOPATEND)) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "run did not end";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        last_stage_time = sim->SMesh.GetStageTime();
        // the next run starts at the first stage again
        ASSERT_EQ(code_of("reset"), 0);
    }
    template <typename T>
    T value(int datumId, const std::string& meshName = "")
    {
        const Any v = sim->GetDataValue(DatumConfig(datumId, meshName, Rect()));
        const T* p = v.value_as<T>();
        EXPECT_TRUE(p) << datumId;
        return p ? *p : T();
    }
    std::string read_file(const std::filesystem::path& path)
    {
        std::ifstream is(path, std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }
};

TEST_F(TransportCommands, OhmsLawOfABar)
{
    with_transport();
    lines({"setdefaultelectrodes", "setpotential 1"});
    run();
    EXPECT_NEAR(value<double>(DATUM_RESISTANCE), R_BAR, 1e-3 * R_BAR);
    DBL2 I = value<DBL2>(DATUM_CURRENT);
    EXPECT_NEAR(I.x, 1.0 / R_BAR, 1e-3 / R_BAR);
    EXPECT_LT(std::fabs(I.y), 1e-9 * I.x);
    EXPECT_DOUBLE_EQ(value<double>(DATUM_POTENTIAL), 1.0);
    EXPECT_LE(value<double>(DATUM_TRANSPORT_ERRORV), 1e-6);
    // <Jc> of the bar: I / A against x (the ground is the electrode at x = 0)
    const DBL3 Jc = value<DBL3>(DATUM_JC, "permalloy");
    EXPECT_NEAR(Jc.x, -I.x / (W * T), 1e-3 * I.x / (W * T));

    // 10 V, and 1 nm electric cells
    lines({"setpotential 10", "ecellsize 1e-9"});
    run();
    EXPECT_EQ(bar().V.n, SZ3(100, 20, 10));
    EXPECT_NEAR(value<double>(DATUM_RESISTANCE), R_BAR, 1e-3 * R_BAR);
    I = value<DBL2>(DATUM_CURRENT);
    EXPECT_NEAR(I.x, 10.0 / R_BAR, 1e-2 / R_BAR);
    EXPECT_LT(std::fabs(I.y), 1e-9 * I.x);

    // a set current: after the next completed step the potential is R I
    lines({"setcurrent 1e-3"});
    run();
    EXPECT_NEAR(value<double>(DATUM_POTENTIAL), R_BAR * 1e-3, 1e-3 * R_BAR * 1e-3);
    EXPECT_NEAR(value<DBL2>(DATUM_CURRENT).x, 1e-3, 1e-12);
}

TEST_F(TransportCommands, StagesDriveTheElectrodes)
{
    with_transport();
    lines({"setdefaultelectrodes", "setode LLG RK4", "setdt 1e-13", "addstage V", "delstage 0", "editstagevalue 0 0.5"});
    run(2);
    EXPECT_DOUBLE_EQ(value<double>(DATUM_POTENTIAL), 0.5);

    lines({"addstage I", "delstage 0", "editstagevalue 0 2e-3"});
    run(2);
    EXPECT_NEAR(value<double>(DATUM_POTENTIAL), 2e-3 * R_BAR, 1e-3 * 2e-3 * R_BAR);

    // the potential follows the equation: set at the start of each step from the time the step
    // before it completed (the last step of 1e-13 s then ends the stage)
    lines({"addstage Vequation", "delstage 0", "editstagevalue 0 1e12*t"});
    run(5);
    const double t = last_stage_time;
    ASSERT_GT(t, 0.0);
    EXPECT_NEAR(value<double>(DATUM_POTENTIAL), 1e12 * (t - 1e-13), 1e-9);
    EXPECT_NEAR(value<double>(DATUM_RESISTANCE), R_BAR, 1e-3 * R_BAR);
}

TEST_F(TransportCommands, CommandsNeedTheSuperMeshModule)
{
    for (const char* line : {"addelectrode 0 0 0 0 20e-9 10e-9", "delelectrode 0", "clearelectrodes", "setdefaultelectrodes",
                             "setelectroderect 0 0 0 0 1e-9 1e-9 1e-9", "setelectrodepotential 0 1", "designateground 0",
                             "setpotential 1", "setcurrent 1e-3", "setcurrentdensity 1e12 0 0", "ssolverconfig 1e-5",
                             "setsordamping 1 1", "statictransportsolver 1", "disabletransportsolver 1", "tsolverconfig 1e-6"})
        EXPECT_EQ(code_of(line), ERRCODE_INCORRECTACTION) << line;
    EXPECT_EQ(console("electrodes").rfind("Using ", 0), 0u);
    // and nothing output without it
    EXPECT_EQ(value<double>(DATUM_POTENTIAL), 0.0);
    EXPECT_EQ(value<DBL2>(DATUM_CURRENT), DBL2());
    EXPECT_EQ(value<double>(DATUM_RESISTANCE), 0.0);
    EXPECT_EQ(value<int>(DATUM_TRANSPORT_ITERSV), 0);
    EXPECT_EQ(value<double>(DATUM_TRANSPORT_ERRORV), 0.0);
    EXPECT_EQ(value<int>(DATUM_JC, "permalloy"), 0);
}

// Ohm's law between electrodes on a conductor two electric cells thick along their normal (the
// bar's 2 cells along z by default, 2 along x with 50 nm cells), and on one of three cells: the
// resistance of the slab, L / (sigma A), and the current V / R.
TEST_F(TransportCommands, OhmsLawBetweenElectrodesOnAConductorTwoCellsThick)
{
    with_transport();
    struct Case {
        const char* sides;
        const char* ecellsize;
        double length, area;
    };
    const Case cases[] = {
        {"z", "5e-9", T, L * W},
        {"x", "50e-9 5e-9 5e-9", L, W * T},
        {"x", "33.4e-9 5e-9 5e-9", L, W * T},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sides) + ", electric cells " + c.ecellsize);
        lines({("ecellsize " + std::string(c.ecellsize)).c_str(), ("setdefaultelectrodes " + std::string(c.sides)).c_str(), "setpotential 0.5",
               "computefields"});
        const double R = c.length / (SIGMA * c.area);
        EXPECT_NEAR(value<double>(DATUM_RESISTANCE), R, 1e-3 * R);
        const DBL2 I = value<DBL2>(DATUM_CURRENT);
        EXPECT_NEAR(I.x, 0.5 / R, 1e-3 * 0.5 / R);
        EXPECT_LT(std::fabs(I.y), 1e-9 * I.x);
    }
}

// A resistance the electrodes do not measure is refused with its reason, not read as 0: no
// current at no potential, and an electrode whose cells fill its conductor (no plane to measure
// its current across, for the current as well). The resistance measured reads as before.
TEST_F(TransportCommands, AResistanceTheElectrodesDoNotMeasureIsRefusedWithItsReason)
{
    with_transport();
    lines({"setdefaultelectrodes"});
    struct Case {
        const char* name;
        std::vector<const char*> setup;
        const char* reason;
        bool current_refused;
    };
    const Case cases[] = {
        {"no potential", {"computefields"}, "no current flows between the electrodes", false},
        {"ground filling the bar", {"setpotential 1", "setelectroderect 0 0 0 0 100e-9 20e-9 10e-9", "computefields"}, "cannot be measured", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* line : c.setup) ASSERT_EQ(code_of(line), 0) << line;
        const Strings R = script("*showdata R");
        ASSERT_EQ(R.size(), 1u);
        EXPECT_EQ(R[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_NOTCOMPUTED), 0), 0u) << R[0];
        EXPECT_NE(R[0].find(c.reason), std::string::npos) << R[0];
        EXPECT_EQ(code_of("showdata I"), c.current_refused ? ERRCODE_NOTCOMPUTED : 0);
    }
    lines({"setelectroderect 0 0 0 0 0 20e-9 10e-9", "computefields"});
    EXPECT_EQ(code_of("showdata R"), 0);
    EXPECT_NEAR(std::stod(script("*showdata R").at(0)), R_BAR, 1e-3 * R_BAR);
}

TEST_F(TransportCommands, DefaultElectrodesOnTheChosenAxis)
{
    with_transport();
    struct Case { const char* sides; Rect ground, other; };
    const Case cases[] = {
        {"", Rect(DBL3(), DBL3(0, W, T)), Rect(DBL3(L, 0, 0), DBL3(L, W, T))},
        {" x", Rect(DBL3(), DBL3(0, W, T)), Rect(DBL3(L, 0, 0), DBL3(L, W, T))},
        {" q", Rect(DBL3(), DBL3(0, W, T)), Rect(DBL3(L, 0, 0), DBL3(L, W, T))},
        {" y", Rect(DBL3(), DBL3(L, 0, T)), Rect(DBL3(0, W, 0), DBL3(L, W, T))},
        {" z", Rect(DBL3(), DBL3(L, W, 0)), Rect(DBL3(0, 0, T), DBL3(L, W, T))},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(code_of(std::string("setdefaultelectrodes") + c.sides), 0) << c.sides;
        ASSERT_EQ(st().GetNumberofElectrodes(), 2) << c.sides;
        EXPECT_EQ(st().GetElectrodeInfo(0).first, c.ground) << c.sides;
        EXPECT_EQ(st().GetElectrodeInfo(1).first, c.other) << c.sides;
        EXPECT_EQ(st().GetGroundElectrodeIndex(), 0);
        EXPECT_EQ(st().GetElectrodeInfo(0).second, 0.0);
    }
    // both electrodes show their ground switch (on for the ground electrode)
    const std::string listed = console("electrodes");
    ASSERT_NE(listed.find(" Grnd \n"), std::string::npos) << listed;
    EXPECT_NE(listed.find(" Grnd \n"), listed.rfind(" Grnd \n")) << listed;
}

TEST_F(TransportCommands, ElectrodeIndicesAndSolverSettings)
{
    with_transport();
    lines({"setdefaultelectrodes"});
    // an index naming no electrode: 17, nothing changed, whatever the prefix
    for (const char* line : {"delelectrode -1", "delelectrode 5", "setelectroderect 2 0 0 0 1e-9 1e-9 1e-9",
                             "setelectrodepotential 7 1", "designateground 9"})
        EXPECT_EQ(code_of(line), ERRCODE_OUTOFBOUNDS) << line;
    EXPECT_EQ(console("~delelectrode 5"), "");
    EXPECT_EQ(st().GetNumberofElectrodes(), 2);
    EXPECT_EQ(st().GetGroundElectrodeIndex(), 0);
    EXPECT_EQ(script("*setelectrodepotential 1 0.25"), Strings({"0.25"}));
    lines({"designateground 1"});
    EXPECT_EQ(st().GetGroundElectrodeIndex(), 1);
    lines({"delelectrode 0", "addelectrode 0 0 0 0 20e-9 10e-9"});
    EXPECT_EQ(st().GetGroundElectrodeIndex(), 0);

    // solver settings: one value stores 1000 iterations; no value returns the setting; bounds
    EXPECT_EQ(script("*tsolverconfig 1e-7"), Strings({"1e-07", "1000"}));
    EXPECT_EQ(script("*tsolverconfig"), Strings({"1e-07", "1000"}));
    EXPECT_EQ(script("*ssolverconfig 1e-4 50"), Strings({"0.0001", "50"}));
    EXPECT_EQ(code_of("tsolverconfig 2"), ERRCODE_OUTOFBOUNDS);
    EXPECT_NE(console("tsolverconfig 2").find("Charge-solver convergence error"), std::string::npos);
    EXPECT_EQ(script("*setsordamping 1.2 0.8"), Strings({"1.2", "0.8"}));
    EXPECT_EQ(code_of("setsordamping 3 1"), ERRCODE_OUTOFBOUNDS);
    EXPECT_EQ(script("*statictransportsolver 1"), Strings({"1"}));
    EXPECT_TRUE(SimulationSharedData::static_transport_solver);
    EXPECT_EQ(script("*disabletransportsolver 1"), Strings({"1"}));
    EXPECT_EQ(script("*setpotential 2"), Strings({"2"}));
    EXPECT_FALSE(SimulationSharedData::disabled_transport_solver);
}

TEST_F(TransportCommands, ImposedCurrentDensity)
{
    with_transport();
    lines({"setdefaultelectrodes", "addconductor metal 200e-9 0 0 300e-9 20e-9 10e-9"});
    // a mesh without transport: 32, the flag left alone
    EXPECT_EQ(code_of("setcurrentdensity metal 1e12 0 0"), ERRCODE_NOTRANSPORT);
    EXPECT_FALSE(SimulationSharedData::disabled_transport_solver);
    EXPECT_EQ(code_of("setcurrentdensity permalloy 1e12 0 0"), 0);
    EXPECT_TRUE(SimulationSharedData::disabled_transport_solver);
    EXPECT_NEAR(bar().E[0].x, 1e12 / SIGMA, 1e-6);
    // the current density shown is the imposed one
    EXPECT_NEAR(value<DBL3>(DATUM_JC, "permalloy").x, 1e12, 1e3);
    lines({"setpotential 1"});
    EXPECT_FALSE(SimulationSharedData::disabled_transport_solver);

    // a current-density file: E = Jc / elC, V = 0; on a mesh without transport 32 reaches the client
    VEC<DBL3> Jc;
    ASSERT_TRUE(Jc.assign(bar().h_e, bar().meshRect, DBL3(0, 2e11, 0)));
    OVF2 ovf2;
    ASSERT_FALSE(ovf2.Write_OVF2_VEC((dir / "jc.ovf").string(), Jc, "bin8", 1.0, "Jc").error_code);
    bar().V.set(0.3);
    EXPECT_EQ(code_of("loadovf2curr permalloy jc.ovf"), 0);
    EXPECT_NEAR(bar().E[7].y, 2e11 / SIGMA, 1e-6);
    EXPECT_EQ(bar().V[7], 0.0);
    EXPECT_EQ(code_of("loadovf2curr metal jc.ovf"), ERRCODE_NOTRANSPORT);
    EXPECT_EQ(code_of("loadovf2curr permalloy missing.ovf"), ERRCODE_FILE_OPEN);
}

TEST_F(TransportCommands, ALineRefusedForItsHeatStepLeavesTheStateAsItWas)
{
    // transport and heat on a conductor, the heat step above its stable step: computefields,
    // run and a torque value are refused before the transport solve of their initialisation
    lines({"addconductor m1 0 0 -2e-8 8e-8 8e-8 -1e-8", "addmodule m1 transport", "addmodule m1 heat",
           "setdefaultelectrodes", "setpotential 1e-3", "setheatdt 2.5e-12", "editdatasave 0 iter 1"});
    // (the second save holds the file's own name as the current file, as every later one does)
    lines({"savesim state", "savesim state"});
    std::string before = read_file(dir / "state.tvm");
    ASSERT_FALSE(before.empty());
    for (const std::string line : {"computefields", "run"}) {
        SCOPED_TRACE(line);
        const Strings refused = script("*" + line);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_INCORRECTCONFIG), 0), 0u) << refused[0];
        EXPECT_NE(refused[0].find(" Info : mesh m1: heat equation time step 2.5e-12 s is above the largest stable step "),
                  std::string::npos)
            << refused[0];
        EXPECT_FALSE(sim->IsSimulationRunning());
        lines({"savesim state"});
        EXPECT_TRUE(read_file(dir / "state.tvm") == before);
    }
    // a torque, which needs the fields, is no value then: its reading fails with the same reason
    lines({"addmodule permalloy aniuni", "savesim state"});
    before = read_file(dir / "state.tvm");
    const struct {
        std::string name;
        int id;
    } torques[] = {{"t_exch", DATUM_T_EXCH}, {"t_zee", DATUM_T_ZEE}, {"t_anis", DATUM_T_ANIS}};
    for (const auto& [datum, id] : torques) {
        SCOPED_TRACE(datum);
        const Strings refused = script("*showdata " + datum + " permalloy");
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_INCORRECTCONFIG), 0), 0u) << refused[0];
        EXPECT_NE(refused[0].find(" Info : mesh m1: heat equation time step 2.5e-12 s is above the largest stable step "),
                  std::string::npos)
            << refused[0];
        ErrorRecord refusal;
        sim->GetDataValue(DatumConfig(id, "permalloy", Rect()), &refusal);
        EXPECT_EQ(refusal.error_code, ERRCODE_INCORRECTCONFIG);
        lines({"savesim state"});
        EXPECT_TRUE(read_file(dir / "state.tvm") == before);
    }
    // a heat step the meshes take gives the torque again
    lines({"setheatdt 1e-15"});
    EXPECT_EQ(script("*showdata t_exch permalloy").size(), 3u);
    // the refused run holds its data file no longer: another run may take it
    platform::FileWriteLock other;
    long holder = 0;
    EXPECT_EQ(other.acquire(dir.string() + "/" + sim->savedataFile, holder), platform::FileWriteLock::Result::TAKEN);
}

TEST_F(TransportCommands, SaveLoadSaveKeepsTheFileByteForByte)
{
    with_transport();
    lines({"setdefaultelectrodes", "addelectrode 50e-9 0 0 50e-9 20e-9 10e-9", "setelectrodepotential 2 0.1",
           "tsolverconfig 1e-7 321", "setsordamping 1.3 0.6", "setpotential 2"});
    run();
    // the second save holds the file's own name as the current file, as every later one does
    lines({"savesim state", "savesim state"});
    const std::string a = read_file(dir / "state.tvm");
    lines({"clearelectrodes", "tsolverconfig 1e-3 5", "loadsim state"});
    EXPECT_EQ(st().GetNumberofElectrodes(), 3);
    EXPECT_EQ(st().maxLaplaceIterations, 321);
    EXPECT_EQ(st().GetGroundElectrodeIndex(), 0);
    EXPECT_DOUBLE_EQ(st().GetPotential(), 2.0);
    lines({"savesim state"});
    const std::string b = read_file(dir / "state.tvm");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
    // the loaded state solves as before
    run();
    EXPECT_GT(value<double>(DATUM_RESISTANCE), 0.0);
}

}  // namespace

TEST_F(TransportCommands, SpinAccumulationEquationSolvesSKeepsItInTheFileAndFreesItAfter)
{
    with_transport();
    lines({"setode LLG-SA RK4", "setdt 1e-15", "setdefaultelectrodes", "setpotential 1"});
    run(2);
    Mesh& m = bar();
    ASSERT_EQ(m.S.linear_size(), m.V.linear_size());
    // a uniform ferromagnet carries the polarised current: Js along x is -(muB/e) P Jc_x m
    const DBL3 Jc = value<DBL3>(DATUM_JC, "permalloy");
    const DBL3 Jsx = value<DBL3>(DATUM_JSX, "permalloy");
    const DBL3 mdir = m.GetAverageMagnetization(Rect()) / m.Ms.current_value;
    const DBL3 expected = mdir * (-5.788381608e-5 * m.P.current_value * Jc.x);
    ASSERT_GT(expected.norm(), 0.0);
    EXPECT_LT((Jsx - expected).norm(), 1e-3 * expected.norm());
    EXPECT_GE(value<int>(DATUM_TRANSPORT_ITERSS), 1);

    // S is kept by the simulation file
    for (size_t i = 0; i < m.S.linear_size(); i++) m.S[i] = DBL3(0.5 * i, -1.0, 2.0 + i);
    lines({"savesim spinstate"});
    m.S.set(DBL3());
    lines({"loadsim spinstate"});
    Mesh& loaded = bar();
    ASSERT_EQ(loaded.S.linear_size(), loaded.V.linear_size());
    for (size_t i = 0; i < loaded.S.linear_size(); i++) EXPECT_EQ(loaded.S[i], DBL3(0.5 * i, -1.0, 2.0 + i)) << i;

    // back to LLG: no S, no spin current
    lines({"setode LLG RK4"});
    EXPECT_EQ(bar().S.linear_size(), 0u);
    EXPECT_EQ(value<DBL3>(DATUM_JSX, "permalloy"), DBL3());
}
