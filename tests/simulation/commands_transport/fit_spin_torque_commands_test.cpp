// The spin-torque commands on a real spin-transport run: a domain wall in a permalloy strip
// carrying a current, solved with the spin-accumulation equation, fitted with the Zhang-Li torque
// (whose coefficients in the diffusive model are the polarisation and beta = (l_J / l_sf)^2), a
// ferromagnet on a heavy metal fitted with the spin-orbit torque and compared with the closed
// formula of dp_calcsot, the mesh checks and the per-cell map.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../user_folders_test_support.h"
#include "meshes/Mesh.h"
#include "dataproc/FitOperations.h"
#include "transport/Transport.h"
#include "simulation/Simulation.h"
#include "ui/TerminalDisplay.h"

namespace {

using Strings = std::vector<std::string>;

class SpinTorqueFitCommands : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::optional<TestUserFolders> folders;
    std::ostringstream out;
    Simulation* sim = nullptr;

    void SetUp() override
    {
        dir = fresh_test_folder("stfitcmd");
        folders.emplace(dir);
        sim = new Simulation();
        SimulationSharedData::saveDataList.clear();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        sim->log_errors = false;
        SimulationSharedData::directory = dir.string() + "/";
    }
    void TearDown() override
    {
        delete sim;
        SetTextPrecision(6);
        std::filesystem::remove_all(dir);
    }

    Strings script(const std::string& line) { return sim->ExecuteScriptCommand("*" + line); }
    std::string console(const std::string& line)
    {
        out.str("");
        sim->ExecuteCommand(line);
        return out.str();
    }
    // the error code a script client receives; 0 without an error text
    int code_of(const std::string& line)
    {
        const Strings returned = script(line);
        if (returned.size() != 1 || returned[0].rfind("ERROR : ", 0) != 0) return 0;
        // the longest message that begins the text (some messages begin others)
        int found = -1;
        size_t length = 0;
        for (int code = 1; code < ErrorReporter::num_error_codes; code++) {
            const std::string text = "ERROR : " + ErrorReporter::error_message(code);
            if (returned[0].rfind(text, 0) == 0 && text.size() > length) found = code, length = text.size();
        }
        return found;
    }
    void lines(std::initializer_list<std::string> commands)
    {
        for (const std::string& line : commands) ASSERT_EQ(code_of(line), 0) << line;
    }
    std::vector<double> numbers(const std::string& line)
    {
        std::vector<double> v;
        for (const std::string& t : script(line)) v.push_back(std::stod(t));
        return v;
    }
    // a few iterations of the first stage, waited for
    void run(int iterations = 2)
    {
        ASSERT_EQ(code_of("editstagestop 0 iter " + std::to_string(iterations)), 0);
        sim->RunSimulation();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (sim->IsSimulationRunning() || sim->is_thread_running(THREADSLOT_STOPATEND)) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "run did not end";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // a permalloy strip with a transverse wall at its middle, driven along x
    void wall_strip()
    {
        lines({"meshrect 160e-9 20e-9 5e-9", "cellsize 2.5e-9", "delmodule demag", "dwall x y 30e-9 80e-9", "addmodule transport",
               "addmodule supermesh stransport", "setode LLG-SA RK4", "setdt 1e-16", "setdefaultelectrodes", "setpotential 0.1"});
    }
};

Mesh& mesh(const std::string& name, Simulation* sim) { return *dynamic_cast<Mesh*>(sim->SMesh[name]); }
Transport& transport(Mesh& m) { return *dynamic_cast<Transport*>(m.GetModule(MOD_TRANSPORT)); }

// the numbers of a printed line, in order
std::vector<double> printed_numbers(const std::string& line)
{
    std::vector<double> v;
    std::string token;
    std::stringstream ss(line);
    while (ss >> token) {
        if (!token.empty() && token.back() == ',') token.pop_back();
        try {
            size_t used = 0;
            const double d = std::stod(token, &used);
            if (used == token.size()) v.push_back(d);
        }
        catch (const std::exception&) {
        }
    }
    return v;
}

void expect_same_text_values(const std::vector<double>& a, const std::vector<double>& b)
{
    ASSERT_EQ(a.size(), b.size());
    // values written with 6 significant digits
    for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i], b[i], 1e-5 * std::fabs(b[i]) + 1e-300) << i;
}

TEST_F(SpinTorqueFitCommands, ZhangLiFitOfAWallIsTheFitOfTheMeshTorqueOverTheRegionGiven)
{
    wall_strip();
    run();
    Mesh& fm = mesh("permalloy", sim);
    Transport& t = transport(fm);
    const VEC<DBL3> Ts = t.GetSpinTorque();
    const VEC_VC<DBL3> Jc = t.GetChargeCurrent();
    auto direct = [&](const Rect& region) {
        DBL2 P, beta;
        double Rsq = 0.0;
        EXPECT_EQ(dpfit::fit_stt(Ts, fm.M, Jc, region, P, beta, Rsq).error_code, 0);
        return std::vector<double>{P.x, beta.x, P.y, beta.y, Rsq};
    };

    // the whole focused mesh (no heavy metal: the interfacial torque adds nothing)
    const std::vector<double> whole = numbers("dp_fitstt");
    expect_same_text_values(whole, direct(Rect(DBL3(), DBL3(160e-9, 20e-9, 5e-9))));
    const std::string line = console("dp_fitstt");
    ASSERT_EQ(line.rfind("P = ", 0), 0u) << line;
    EXPECT_NE(line.find(", beta = "), std::string::npos);
    EXPECT_NE(line.find(", R^2 = "), std::string::npos);
    // printed: P, std_P, beta, std_beta, Rsq; returned: P, beta, std_P, std_beta, Rsq
    const std::vector<double> shown = printed_numbers(line);
    expect_same_text_values({shown[0], shown[2], shown[1], shown[3], shown[4]}, whole);

    // a rectangle relative to the mesh, with or without the mesh name, fits its cells only
    const std::vector<double> left = direct(Rect(DBL3(), DBL3(80e-9, 20e-9, 5e-9)));
    expect_same_text_values(numbers("dp_fitstt 0 0 0 80e-9 20e-9 5e-9"), left);
    expect_same_text_values(numbers("dp_fitstt permalloy 0 0 0 80e-9 20e-9 5e-9"), left);
    EXPECT_NE(left[0], whole[0]);
    // a rectangle starting below the mesh corner fails the parse
    EXPECT_EQ(code_of("dp_fitstt -10e-9 0 0 80e-9 20e-9 5e-9"), ERRCODE_OUTOFBOUNDS);
    EXPECT_NE(console("dp_fitstt -10e-9 0 0 80e-9 20e-9 5e-9").find("USAGE : dp_fitstt"), std::string::npos);

    // without the bulk torque only the interfacial one is fitted: none here, so P vanishes
    lines({"setparam ts_eff 0"});
    const std::vector<double> interfacial = numbers("dp_fitstt");
    ASSERT_EQ(interfacial.size(), 5u);
    EXPECT_LT(std::fabs(interfacial[0]), 1e-12 * std::fabs(whole[0]));
}

TEST_F(SpinTorqueFitCommands, MeshesThatDoNotAllowTheFitAreRefusedWithTheirCodes)
{
    lines({"meshrect 40e-9 20e-9 5e-9", "cellsize 5e-9", "delmodule demag", "addconductor pt 0 0 -5e-9 40e-9 20e-9 0"});
    struct Case {
        std::string line;
        int code;
    };
    // no transport module, no spin-accumulation equation
    for (const Case& c : std::vector<Case>{{"dp_fitstt", 35}, {"dp_fitadiabatic", 36}, {"dp_fitsot pt", 15}, {"dp_fitsot permalloy pt", 37}})
        EXPECT_EQ(code_of(c.line), c.code) << c.line;
    lines({"addmodule permalloy transport", "addmodule pt transport", "addmodule supermesh stransport"});
    EXPECT_EQ(code_of("dp_fitstt"), 35);
    lines({"setode LLG-SA RK4"});
    // the torque switches both 0
    lines({"setparam permalloy ts_eff 0", "setparam permalloy tsi_eff 0"});
    EXPECT_EQ(code_of("dp_fitstt"), 35);
    EXPECT_EQ(code_of("dp_fitnonadiabatic"), 36);
    // a heavy-metal mesh that does not exist, or is not a metal
    lines({"addinsulator ins 0 0 5e-9 40e-9 20e-9 10e-9"});
    for (const char* line : {"dp_fitsot permalloy nothing", "dp_fitsotstt permalloy ins", "dp_fitsot pt permalloy"}) {
        EXPECT_EQ(code_of(line), 37) << line;
        EXPECT_EQ(script(line).size(), 1u);
    }
    // the pair of dp_calcsot in the wrong order
    EXPECT_EQ(code_of("dp_calcsot permalloy pt"), 38);
    EXPECT_EQ(code_of("dp_calcsot pt"), 15);
}

TEST_F(SpinTorqueFitCommands, CalcSotIsTheClosedFormWithTheUpperMeshConductances)
{
    lines({"meshrect 40e-9 20e-9 2e-9", "cellsize 2e-9", "delmodule demag", "addconductor pt 0 0 -4e-9 40e-9 20e-9 0",
           "setparam pt SHA 0.2", "setparam pt l_sf 2e-9", "setparam pt elC 5e6", "setparam permalloy Gmix 2e15 3e14",
           "setparam pt Gmix 7e14 1e13"});
    auto expected = [](double Gr, double Gi) {
        const double gr = 2 * Gr / 5e6, gi = 2 * Gi / 5e6, d = 4e-9, l = 2e-9;
        const double a = std::tanh(d / l) / l, b = 1 - 1 / std::cosh(d / l);
        return std::vector<double>{0.2 * b * (a * gr + gr * gr - gi * gi) / ((a + gr) * (a + gr) + gi * gi),
                                   (a * gi + 2 * gr * gi) / (gr * gr - gi * gi + a * gr)};
    };
    // the ferromagnet on top: its conductances
    expect_same_text_values(numbers("dp_calcsot pt permalloy"), expected(2e15, 3e14));
    EXPECT_EQ(console("dp_calcsot pt permalloy").rfind("SHAeff = ", 0), 0u);
    // the heavy metal on top
    lines({"meshrect pt 0 0 2e-9 40e-9 20e-9 6e-9"});
    expect_same_text_values(numbers("dp_calcsot pt permalloy"), expected(7e14, 1e13));
    // a spin-flip length of 0 leaves the formulas without a value
    lines({"setparam pt l_sf 0"});
    EXPECT_EQ(code_of("dp_calcsot pt permalloy"), ERRCODE_INCORRECTVALUE);
}

TEST_F(SpinTorqueFitCommands, SpinOrbitFitOfAFerromagnetOnAHeavyMetalIsNearTheClosedForm)
{
    // permalloy magnetised along x on 4 nm of a heavy metal, a current along x: the spin Hall
    // spin current, polarised along y, is absorbed at the interface as a torque on m
    lines({"meshrect 40e-9 20e-9 2e-9", "cellsize 2e-9", "delmodule demag", "addconductor pt 0 0 -4e-9 40e-9 20e-9 0",
           "setangle permalloy 90 0", "addmodule permalloy transport", "addmodule pt transport", "addmodule supermesh stransport",
           "setode LLG-SA RK4", "setdt 1e-16", "ssolverconfig 1e-7 3000", "setdefaultelectrodes", "setpotential 0.01"});
    run(1);
    const std::vector<double> fit = numbers("dp_fitsot permalloy pt");
    ASSERT_EQ(fit.size(), 5u);
    const std::vector<double> closed = numbers("dp_calcsot pt permalloy");
    ASSERT_EQ(closed.size(), 2u);
    // the closed form takes a thin ferromagnet and a uniform heavy metal; the discretised solve
    // of 2 nm cells lands within tens of percent of it
    EXPECT_GT(fit[0], 0.5 * closed[0]);
    EXPECT_LT(fit[0], 1.5 * closed[0]);
    EXPECT_NEAR(fit[1], closed[1], 0.1 * closed[1]);
    EXPECT_LT(fit[2], 0.2 * fit[0]);

    // the joint fit finds the same spin-orbit coefficients where no spin-transfer torque acts
    const std::vector<double> joint = numbers("dp_fitsotstt permalloy pt");
    ASSERT_EQ(joint.size(), 9u);
    EXPECT_NEAR(joint[0], fit[0], 1e-4 * fit[0]);
    EXPECT_NEAR(joint[1], fit[1], 1e-4 * fit[1]);
    const std::string line = console("dp_fitsotstt permalloy pt");
    for (const char* label : {"SHAeff = ", ", flST = ", ", P = ", ", beta = ", ", R^2 = "})
        EXPECT_NE(line.find(label), std::string::npos) << label;
}

TEST_F(SpinTorqueFitCommands, SpatialMapGoesToTheCustomDisplayAndReturnsNothing)
{
    wall_strip();
    run();
    Mesh& fm = mesh("permalloy", sim);
    // a lone tab on the wire: no values
    EXPECT_TRUE(script("dp_fitadiabatic permalloy 0 0 0 3").empty());
    ASSERT_EQ(fm.cust_sca.linear_size(), fm.M.linear_size());
    const std::string line = console("dp_fitnonadiabatic 0 0 0");
    EXPECT_NE(line.find("Fitting... Please wait."), std::string::npos);
    EXPECT_NE(line.find("Finished fitting beta - see results in Cust_S display."), std::string::npos);
    // the map equals the operation's on the same torque, and the border strips stay 0
    VEC<double> expected;
    ASSERT_EQ(dpfit::fit_stt_variation(transport(fm).GetSpinTorque(), fm.M, transport(fm).GetChargeCurrent(), expected, false, 0, 0, 0, 3)
                  .error_code,
              0);
    int nonzero = 0;
    for (size_t i = 0; i < expected.linear_size(); i++) {
        EXPECT_EQ(fm.cust_sca[i], expected[i]) << i;
        nonzero += expected[i] != 0.0;
        const INT3 c = fm.M.ijk((int)i);
        if (c.x == 0 || c.y == 0 || c.x == (int)fm.M.n.x - 1 || c.y == (int)fm.M.n.y - 1) {
            EXPECT_EQ(fm.cust_sca[i], 0.0);
        }
    }
    EXPECT_GT(nonzero, 0);
    // one or two cut-offs: all defaults; a stencil of 2 fails the parse
    EXPECT_EQ(code_of("dp_fitnonadiabatic 0.5"), 0);
    EXPECT_EQ(code_of("dp_fitnonadiabatic 0 0 0 2"), ERRCODE_OUTOFBOUNDS);
}

}  // namespace
