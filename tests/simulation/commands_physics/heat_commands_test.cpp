// The heat-flow commands (setheatdt, ambient, robinalpha, insulatingside, tmodel), loading a
// temperature from an OVF 2.0 file, the heat-source equation stages and the heat time step as an
// output value.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "meshes/HeatBase.h"
#include "meshes/Mesh.h"
#include "services/OVF2.h"
#include "solvers/ODEDefs.h"
#include "simulation/Simulation.h"
#include "simulation/user_folders_test_support.h"
#include "text/TextConversion.h"
#include "ui/TerminalDisplay.h"

namespace {

using Strings = std::vector<std::string>;

class HeatCommands : public ::testing::Test {
protected:
    std::filesystem::path dir = fresh_test_folder("heatcmd");
    TestUserFolders folders{dir};
    std::ostringstream out;
    Simulation* sim = nullptr;

    void SetUp() override
    {
        sim = new Simulation();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        sim->log_errors = false;
        SimulationSharedData::directory = dir.string() + "/";
        // the default mesh kept tiny: 2 x 2 x 1 cells of 5 nm
        ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(10e-9, 10e-9, 5e-9)), {}));
        ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshCellsize(DBL3(5e-9)));
    }
    void TearDown() override
    {
        delete sim;
        SetTextPrecision(6);
        std::filesystem::remove_all(dir);
    }

    Strings script(const std::string& line)
    {
        out.str("");
        return sim->ExecuteScriptCommand(line);
    }
    int code_of(const std::string& line)
    {
        const Strings returned = script("*" + line);
        if (returned.size() != 1 || returned[0].rfind("ERROR : ", 0) != 0) return 0;
        for (int code = 1; code < ErrorReporter::num_error_codes; code++)
            if (returned[0].rfind("ERROR : " + ErrorReporter::error_message(code) + " ", 0) == 0 ||
                returned[0] == "ERROR : " + ErrorReporter::error_message(code))
                return code;
        return -1;
    }
    HeatBase* heat(const std::string& name)
    {
        MeshBase* m = sim->SMesh[name];
        return m ? dynamic_cast<HeatBase*>(m->GetModule(MOD_HEAT)) : nullptr;
    }
    void add_mesh(const std::string& name, int type, double x0)
    {
        ASSERT_FALSE(sim->SMesh.AddMesh(name, type, Rect(DBL3(x0, 0, 0), DBL3(x0 + 10e-9, 10e-9, 5e-9))));
        ASSERT_FALSE(sim->SMesh[name]->SetMeshCellsize(DBL3(5e-9)));
    }
};

TEST_F(HeatCommands, SettingsBoundsAndReturns)
{
    // without the super-mesh heat module setheatdt sets nothing and returns 0
    EXPECT_EQ(script("*setheatdt 1e-13"), Strings({"0"}));
    ASSERT_FALSE(sim->SMesh.AddModule(sim->SMesh.superMeshHandle, MOD_SHEAT));
    EXPECT_EQ(script("*setheatdt 1e-13"), Strings({"1e-13"}));
    EXPECT_EQ(code_of("setheatdt 2e-6"), ERRCODE_OUTOFBOUNDS);
    EXPECT_EQ(script("*setheatdt"), Strings({"1e-13"}));
    EXPECT_EQ(sim->GetDataValueString(DatumConfig(DATUM_HEATDT), true), "1e-13");

    // the boundary values of a mesh without a heat module read 0; its sides return nothing
    EXPECT_EQ(script("*ambient 250"), Strings({"0"}));
    EXPECT_EQ(script("*insulatingside permalloy x 1"), Strings());

    ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_HEAT));
    add_mesh("ins", MESHTYPE_INSULATOR, 20e-9);
    ASSERT_FALSE(sim->SMesh.AddModule("ins", MOD_HEAT));
    EXPECT_EQ(script("*ambient 250"), Strings({"250"}));
    EXPECT_EQ(heat("ins")->GetAmbientTemperature(), 250.0);
    EXPECT_EQ(code_of("ambient 4000"), ERRCODE_OUTOFBOUNDS);
    EXPECT_EQ(script("*robinalpha ins 5e6"), Strings({"5e+06"}));
    EXPECT_EQ(heat("permalloy")->GetAlphaBoundary(), 1e7);
    EXPECT_EQ(script("*insulatingside permalloy -y 1"), Strings({"0", "0", "0", "1", "0", "0"}));
    // a side that names no face is refused and changes nothing
    EXPECT_EQ(code_of("insulatingside permalloy w 1"), ERRCODE_INCORRECTVALUE);
    EXPECT_EQ(heat("permalloy")->GetInsulatingSides(), std::vector<bool>({false, false, false, true, false, false}));

    // temperature models: 0 is out of bounds, 3 has no step; an insulator keeps one temperature
    EXPECT_EQ(code_of("tmodel permalloy 0"), ERRCODE_OUTOFBOUNDS);
    EXPECT_EQ(code_of("tmodel permalloy 3"), ERRCODE_INCORRECTVALUE);
    EXPECT_EQ(heat("permalloy")->Get_TMType(), 1);
    EXPECT_EQ(code_of("tmodel permalloy 2"), 0);
    EXPECT_EQ(heat("permalloy")->Get_TMType(), 2);
    EXPECT_EQ(sim->SMesh["permalloy"]->Temp_l.linear_size(), sim->SMesh["permalloy"]->Temp.linear_size());
    EXPECT_EQ(code_of("tmodel ins 2"), 0);
    EXPECT_EQ(heat("ins")->Get_TMType(), 1);
}

TEST_F(HeatCommands, TemperatureFromAnOvfFile)
{
    // 2 x 2 x 1 cells; a zero cell becomes empty
    VEC<double> T;
    ASSERT_TRUE(T.assign(DBL3(5e-9), Rect(DBL3(), DBL3(10e-9, 10e-9, 5e-9)), 300.0));
    T[1] = 0.0;
    T[2] = 350.0;
    OVF2 ovf2;
    ASSERT_FALSE(ovf2.Write_OVF2_SCA((dir / "temp.ovf").string(), T, "bin8"));

    // without the heat module the error reaches a script client
    EXPECT_EQ(code_of("loadovf2temp permalloy temp.ovf"), ERRCODE_NOHEAT);
    ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_HEAT));
    EXPECT_EQ(code_of("loadovf2temp permalloy temp.ovf"), 0);
    const VEC_VC<double>& Temp = sim->SMesh["permalloy"]->Temp;
    EXPECT_EQ(Temp[0], 300.0);
    EXPECT_TRUE(Temp.is_empty(1));
    EXPECT_EQ(Temp[2], 350.0);
    EXPECT_EQ(code_of("loadovf2temp permalloy missing.ovf"), ERRCODE_FILE_OPEN);
}

TEST_F(HeatCommands, HeatSourceEquationStages)
{
    ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_HEAT));
    HeatBase* h = heat("permalloy");
    sim->SetStageType(0, STAGE_QEQUATION_SEQ, "permalloy");
    ASSERT_FALSE(sim->EditStageValue(0, "4: 1e17 * Ss * x / Lx"));
    for (int step : {0, 2, 3}) {
        SimulationSharedData::stage_step = INT2(0, step);
        sim->ApplyStageValue();
        ASSERT_TRUE(h->Q_equation.is_set());
        EXPECT_NEAR(h->Q_equation.evaluate(5e-9, 0, 0, 0), 0.5e17 * step, 1e3) << step;
    }
    sim->SetStageType(0, STAGE_QEQUATION, "supermesh");
    ASSERT_FALSE(sim->EditStageValue(0, "2e18"));
    SimulationSharedData::stage_step = INT2(0, 0);
    sim->ApplyStageValue();
    EXPECT_DOUBLE_EQ(h->Q_equation.evaluate(0, 0, 0, 0), 2e18);
}

TEST_F(HeatCommands, SolverStepsAdvanceTheTemperature)
{
    // an insulated mesh heated by Q: after N fixed solver steps of dt, T = T0 + Q N dt / (rho C)
    ASSERT_FALSE(sim->SMesh.AddModule(sim->SMesh.superMeshHandle, MOD_SHEAT));
    ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_HEAT));
    for (const char* side : {"x", "-x", "y", "-y", "z", "-z"}) EXPECT_EQ(code_of(std::string("insulatingside permalloy ") + side + " 1"), 0);
    ASSERT_FALSE(sim->SMesh.SetODE(ODE_LLG, EVAL_RK4));
    sim->SMesh.SetTimeStep(1e-13);
    Mesh& m = *dynamic_cast<Mesh*>(sim->SMesh["permalloy"]);
    m.Q.set_value(1e19);
    const double T0 = m.Temp[0];
    // the 5 nm film has two thermal cells of 2.5 nm across: the default heat step is too long
    EXPECT_EQ(sim->SMesh.InitializeAllModules().error_code, ERRCODE_INCORRECTCONFIG);
    EXPECT_EQ(code_of("setheatdt 1e-13"), 0);
    ASSERT_FALSE(sim->SMesh.InitializeAllModules());
    const int steps = 20;
    for (int i = 0; i < steps; i++) sim->SMesh.AdvanceTime();
    EXPECT_NEAR(m.Temp[0] - T0, 1e19 * steps * 1e-13 / (8740.0 * 430.0), 1e-9);

    // two temperatures on 5 nm cells need a shorter heat step than the default: the run start is refused
    EXPECT_EQ(code_of("tmodel permalloy 2"), 0);
    const ErrorRecord refused = sim->SMesh.InitializeAllModules();
    EXPECT_EQ(refused.error_code, ERRCODE_INCORRECTCONFIG);
    EXPECT_EQ(code_of("setheatdt 1e-14"), 0);
    EXPECT_FALSE(sim->SMesh.InitializeAllModules());
}

} // namespace
