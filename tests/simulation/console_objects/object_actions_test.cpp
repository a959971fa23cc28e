// Actions on interactive console objects: the line each kind issues or puts into the input line
// for a press, double click, edit or drag, and what the issued lines and drags do to the
// simulation, as typed lines would.

#include "console_objects_support.h"

#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "platform/Files.h"
#include "simulation/Simulation_ObjectActions.h"
#include "text/StringUtils.h"

using namespace objtest;
using namespace console_object_actions;

namespace {

class ObjectActionTest : public ConsoleObjectTest {
protected:
    void SetUp() override
    {
        ConsoleObjectTest::SetUp();
        for (const char* line : {"addconductor cu 0 0 20nm 100nm 50nm 30nm", "equationconstants a 2.5"}) console(line);
        ASSERT_EQ(sim->SMesh.size(), 2);
    }
    IOActionResult act(int action, InteractiveObjectProperties p, const std::string& source = "")
    {
        TextObject object(source, TextStyle());
        // the prefill and the busy notice go out on the input-line slot: waited for here
        sim->request_blocking_slot(THREADSLOT_INPUTLINE);
        const IOActionResult result = sim->ConsoleActionHandler(action, p, object);
        sim->withdraw_blocking_request(THREADSLOT_INPUTLINE);
        return result;
    }
    // the action, its issued line run before it returns
    IOActionResult act_and_run(int action, InteractiveObjectProperties p, const std::string& source = "")
    {
        sim->request_blocking_slot(THREADSLOT_COMMAND);
        const IOActionResult result = act(action, p, source);
        sim->withdraw_blocking_request(THREADSLOT_COMMAND);
        return result;
    }
    static InteractiveObjectProperties props(int kind, int minor = 0, int aux = 0, std::string text = "")
    {
        return InteractiveObjectProperties(kind, minor, aux, std::move(text));
    }
    static InteractiveObjectProperties drag(InteractiveObjectProperties p, int major, int minor)
    {
        p.interactingId = INT2(major, minor);
        return p;
    }
    int module_id(const char* handle) const { return sim->moduleNameTable.get_id_from_value(handle); }
    int param_id(const char* handle) const { return sim->SMesh.pMesh[0]->get_meshparam_id(handle); }
};

// The command slot held by a job that waits for the test to let it go: every line an action
// issues is then refused, and only built.
class HeldCommandSlot {
    std::promise<void> gate;

public:
    explicit HeldCommandSlot(Simulation& sim)
    {
        std::shared_future<void> open = gate.get_future().share();
        EXPECT_TRUE(sim.LaunchConsoleJob([open] { open.wait(); }));
    }
    ~HeldCommandSlot() { gate.set_value(); }
};

} // namespace

TEST(ConsoleObjectTexts, NormalisationsAndTheCutOfTheLastEnclosedPart)
{
    struct Cut {
        std::string text, open, close, enclosed, left;
    };
    const Cut cuts[] = {
        {"3.<M><permalloy>", "<", ">", "permalloy", "3.<M>"},
        {"no delimiters", "<", ">", "", "no delimiters"},
        {"a>b<c", "<", ">", "", "a>b<c"},
        {"x<>y", "<", ">", "", "xy"},
        {"2.Mx(0,0,0;1,1,1)", "(", ")", "0,0,0;1,1,1", "2.Mx"},
    };
    for (Cut c : cuts) {
        EXPECT_EQ(CutLastEnclosed(c.text, c.open, c.close), c.enclosed) << c.text;
        EXPECT_EQ(c.text, c.left);
    }
    const std::pair<std::string, std::string> trims[] = {{"", ""}, {" ", ""}, {"  ", ""}, {"  a ", " a"}, {"a", "a"}, {" a b ", "a b"}};
    for (const auto& [text, trimmed] : trims) EXPECT_EQ(TrimEdgeBlanks(text), trimmed) << "'" << text << "'";
    EXPECT_EQ(vector_text(" 4nm, 4nm ;4 nm"), "4nm 4nm 4nm");
    EXPECT_EQ(condition_text(" iter: 100; "), "iter 100");
    // values of the state read back bit for bit
    for (double v : {1.23456789e-5, 0.1, 1e-13, 3.3e-12, 300.0}) EXPECT_EQ(std::stod(argument(v)), v) << argument(v);
    EXPECT_EQ(argument(Rect(DBL3(0, 0, 0), DBL3(1e-7, 5e-8, 2e-9))), "0, 0, 0; 1e-07, 5e-08, 2e-09");
    EXPECT_EQ(argument(false), "0");
}

// Every kind's rows: (kind, action, properties, source text) -> result code and the line issued
// or put into the input line.
TEST_F(ObjectActionTest, RowsIssueTheirLines)
{
    const int pm = mesh_id(0), cu = mesh_id(1);
    sim->TD->MeshWindow().SetRenderThresholds(VAL3<int>(10, 20, 30));
    HeldCommandSlot held(*sim);
    struct Row {
        InteractiveObjectProperties p;
        int action;
        std::string source;
        int code;
        std::string issued, prefilled;
    };
    const int L = WINACTION_LEFTDOWN, R = WINACTION_RIGHTDOWN, D = WINACTION_DOUBLECLICK, E = WINACTION_EDITDONE;
    const Row rows[] = {
        {props(IOKIND_START_CHECK_UPDATES, 0, 0), L, "", 0, "startupupdatecheck 1", ""},
        {props(IOKIND_START_SCRIPTSERVER, 0, 1), R, "", 0, "startupscriptserver 0", ""},
        {props(3, 4, 2), L, "", OUTCOME_POPUPTEXTBOX, "", ""},
        {props(IOKIND_MODULE, module_id("aniuni"), pm), L, "", 0, "addmodule permalloy aniuni", ""},
        // demag without the super-mesh demag is deleted like any module
        {props(IOKIND_MODULE, MOD_DEMAG, pm), R, "", 0, "delmodule permalloy demag", ""},
        // a stale object: the mesh is gone, its name is empty
        {props(IOKIND_MODULE, module_id("aniuni"), 999), L, "", 0, "addmodule  aniuni", ""},
        {props(IOKIND_SMESH_MODULE, module_id("sdemag")), L, "", 0, "addmodule supermesh sdemag", ""},
        {props(IOKIND_DISPLAY_MODULE, module_id("exchange"), pm), R, "", 0, "displaymodule none permalloy", ""},
        {props(IOKIND_ODE, ODE_SLLG), L, "", 0, "setode sLLG AHeun", ""},
        {props(IOKIND_ODE_DT), D, "", OUTCOME_POPUPEDITBOX, "", ""},
        {props(IOKIND_ODE_DT), E, " 1e-13 ", 0, "setdt 1e-13", ""},
        {props(IOKIND_LINK_STOCH_DT, 0, 1), L, "", 0, "linkdtstochastic 0", ""},
        {props(IOKIND_ODE_EVAL, 0, 0, "RK4"), L, "", 0, "setodeeval RK4", ""},
        {props(IOKIND_MESH_FOR_MESHLIST, cu, 0, "cu"), L, "", OUTCOME_POPUPTEXTBOX, "meshfocus cu", ""},
        {props(IOKIND_MESH_FOR_PARAMS, cu, 0, "cu"), L, "", 0, "meshfocus cu", ""},
        {props(IOKIND_MESH_FOR_MESHLIST, cu, 0, "cu"), R, "", 0, "delmesh cu", ""},
        {props(IOKIND_MESH_FOR_MESHLIST, cu, 0, "cu"), E, " co pper ", 0, "renamemesh copper", ""},
        // a mesh name dragged over a mesh name of another listing does nothing
        {drag(props(IOKIND_MESH_FOR_MESHLIST, cu, 0, "cu"), IOKIND_MESH_FOR_TEMPERATURE, pm), WINACTION_DRAGOVERSOURCE, "", 0, "", ""},
        {props(IOKIND_FM_SMESH_RECT), D, "", 0, "", ""},
        {props(IOKIND_FM_SMESH_CELLSIZE), E, "5nm, 5nm; 5nm", 0, "fmscellsize 5nm 5nm 5nm", ""},
        // a cell size that does not apply: no focus, no edit box
        {props(IOKIND_FM_CELLSIZE, cu, 0), D, "", 0, "", ""},
        {props(IOKIND_FM_CELLSIZE, pm, 1), D, "", OUTCOME_POPUPEDITBOX, "meshfocus permalloy", ""},
        {props(IOKIND_FM_CELLSIZE, pm, 1), E, "4nm, 4nm, 4nm", 0, "cellsize 4nm 4nm 4nm", ""},
        {props(IOKIND_LINK_S_CELLSIZE, pm, 1), L, "", 0, "linkstochastic 0 permalloy", ""},
        {props(IOKIND_LINK_S_CELLSIZE, pm, 0), L, "", 0, "linkstochastic 1 permalloy", ""},
        {props(IOKIND_LINK_S_CELLSIZE, pm, -1), L, "", 0, "", ""},
        {props(IOKIND_SPEEDUP, 0, 6), L, "", 0, "evalspeedup 0", ""},
        {props(IOKIND_SPEEDUP, 0, 0), R, "", 0, "evalspeedup 6", ""},
        {props(IOKIND_SHOWDATA, 0, 0, "<M>"), L, "", OUTCOME_POPUPTEXTBOX, "", "showdata <M>"},
        {props(IOKIND_SHOWDATA, 0, 0, "<M>"), D, "", 0, "showdata <M>", ""},
        {drag(props(IOKIND_AVAILABLE_DATA, 0, 0, "Ha"), WINSPACE_DATABOX, 0), WINACTION_DRAGOVEROTHER, "", OUTCOME_CLOSEPOPUP, "addpinneddata Ha", ""},
        {drag(props(IOKIND_AVAILABLE_DATA, 0, 0, "Ha"), WINSPACE_CONSOLE, 0), WINACTION_DRAGOVEROTHER, "", 0, "", ""},
        {props(IOKIND_SAVE_FILE), E, " my data.txt ", 0, "savedatafile my data.txt", ""},
        {props(IOKIND_DATA_SAVE_SWITCH), L, "", 0, "savedataflag 0", ""},
        {props(IOKIND_OUTPUT_DATA, 0, 3), R, "", 0, "deldata 3", ""},
        {props(IOKIND_OUTPUT_DATA), E, "2. Mx <permalloy>", 0, "editdata 2 Mx permalloy", ""},
        {props(IOKIND_OUTPUT_DATA), E, "2. Mx <permalloy> (0, 0, 0; 1e-9, 1e-9, 1e-9)", 0, "editdata 2 Mx permalloy 0 0 0 1e-9 1e-9 1e-9", ""},
        // the quantity handle itself between "<" and ">": the mesh is the last such pair
        {props(IOKIND_OUTPUT_DATA), E, "3. <M> <permalloy>", 0, "editdata 3 <M> permalloy", ""},
        {props(IOKIND_OUTPUT_DATA), E, "no index", 0, "", ""},
        {props(IOKIND_STAGE_TYPE, 0, 0, "Hxyz"), D, "", 0, "addstage Hxyz", ""},
        {props(IOKIND_STAGE), E, "1. Hequation <permalloy>", 0, "editstage 1 Hequation permalloy", ""},
        {props(IOKIND_STAGE), E, "0. Relax", 0, "editstage 0 Relax ", ""},
        {props(IOKIND_STAGE_STOP, 0, 2), E, " iter: 100 ", 0, "editstagestop 2 iter 100", ""},
        {props(IOKIND_DATA_SAVE, 999, 2, "iter: 10"), L, "", 0, "editdatasave -1 iter 10", ""},
        {props(IOKIND_STAGE_STOP_ALL, 0, 0, "iter"), L, "", 0, "editstagestop -1 iter", ""},
        {props(IOKIND_STAGE_STOP_ALL, 0, 0, "iter"), D, "", 0, "", "editstagestop -1 iter"},
        {props(IOKIND_MESH_PARAM_TEMP, param_id("Ms"), pm), WINACTION_DROPONSOURCE, "", 0, "", ""},
        {drag(props(IOKIND_MESH_PARAM_TEMP, param_id("Ms"), pm), IOKIND_TEMP_DEP_TYPE, 2), WINACTION_DROPONSOURCE, "", 0,
         "setparamtempequation permalloy Ms 1", ""},
        {props(IOKIND_MESH_PARAM, param_id("Ms"), pm), E, "Ms: 600kA/m", 0, "setparam permalloy Ms 600kA/m", ""},
        {props(IOKIND_DUAL_DISPLAY_TRANSPARENCY), E, " 0.5, 0.6 ", 0, "displaytransparency 0.5 0.6", ""},
        {props(IOKIND_DUAL_DISPLAY_TRANSPARENCY), E, " 0.5 ", 0, "", ""},
        {props(IOKIND_DISPLAY_THRESHOLDS), R, "", 0, "displaythresholds 0 0", ""},
        // the trigger cycle 1, 2, 3, 5
        {props(IOKIND_DISPLAY_THRESHOLD_TRIGGER, 0, 3), L, "", 0, "displaythresholdtrigger 5", ""},
        {props(IOKIND_DISPLAY_THRESHOLD_TRIGGER, 0, 5), L, "", 0, "displaythresholdtrigger 1", ""},
        {props(IOKIND_DISPLAY_THRESHOLD_TRIGGER, 0, 1), R, "", 0, "displaythresholdtrigger 5", ""},
        {props(IOKIND_DISPLAY_THRESHOLD_TRIGGER, 0, 5), R, "", 0, "displaythresholdtrigger 3", ""},
        {props(IOKIND_MESH_VECREP, pm, 5), L, "", 0, "vecrep permalloy 0", ""},
        {props(IOKIND_MOVING_MESH), R, "", 0, "movingmesh 0", ""},
        {props(IOKIND_ELECTRODE_RECT, 0, 1), E, " 0, 0, 0; 5e-9, 1e-9, 1e-9 ", 0, "setelectroderect 1 0 0 0 5e-9 1e-9 1e-9", ""},
        // without the transport module the other value of the pair reads zero
        {props(IOKIND_TSOLVER_ERROR_V), E, " 1e-7 ", 0, "tsolverconfig 1e-7 0", ""},
        {props(IOKIND_TSOLVER_TIMEOUT_S), E, " 50 ", 0, "ssolverconfig 0 50", ""},
        {props(IOKIND_BASE_TEMPERATURE, pm, 0, "0K"), R, "", 0, "temperature 0K permalloy", ""},
        {props(IOKIND_AMBIENT_TEMPERATURE, pm, 0, "297K"), R, "", 0, "", ""},
        {props(IOKIND_INSULATING_SIDE, pm, 0, "-x"), L, "", 0, "insulatingside -x 1 permalloy", ""},
        {props(IOKIND_INSULATING_SIDE, pm, -1, "-x"), L, "", 0, "", ""},
        {props(IOKIND_TEMPERATURE_MODEL, pm, 1), L, "", 0, "tmodel 2 permalloy", ""},
        {props(IOKIND_TEMPERATURE_MODEL, pm, 0), L, "", 0, "tmodel 1 permalloy", ""},
        {props(IOKIND_TEMPERATURE_MODEL, pm, 2), R, "", 0, "tmodel 1 permalloy", ""},
        {props(IOKIND_TEMPERATURE_MODEL, pm, 1), R, "", 0, "tmodel 2 permalloy", ""},
        // kinds with no action
        {props(IOKIND_E_SMESH_RECT), L, "", 0, "", ""},
        {props(IOKIND_CPU_FREE_MEMORY), D, "", 0, "", ""},
        {props(IOKIND_GPU_TOTAL_MEMORY), L, "", 0, "", ""},
        {props(IOKIND_NUMBER + 3), L, "", 0, "", ""},
        {props(IOKIND_CUDA_STATE, 0, -1), L, "", 0, "", ""},
        {props(IOKIND_THREADS), R, "", 0, "threads 0", ""},
        {props(IOKIND_SERVER_PORT), E, " 1,600 ", 0, "serverport 1600", ""},
        // the edit box opens on the mask: left as it is, nothing is set; a password keeps its commas
        {props(IOKIND_SERVER_PASSWORD), E, " ******** ", 0, "", ""},
        {props(IOKIND_SERVER_PASSWORD), E, " a,b c ", 0, "serverpassword a,b c", ""},
        {props(IOKIND_MULTICONV_2D, 0, 2), L, "", 0, "2dmulticonvolution 0", ""},
        {props(IOKIND_MULTICONV_2D, 0, -1), L, "", 0, "", ""},
        {props(IOKIND_PBC_X, pm, 0), L, "", 0, "pbc permalloy x 10", ""},
        {props(IOKIND_PBC_Y, pm, 0), D, "", 0, "", ""},
        {props(IOKIND_SMESH_PBC_Z, 0, 2), D, "", OUTCOME_POPUPEDITBOX, "", ""},
        {props(IOKIND_SMESH_PBC_Z, 0, 2), R, "", 0, "pbc supermesh z 0", ""},
        {props(IOKIND_USER_CONSTANT, 0), R, "", 0, "delequationconstant a", ""},
        {props(IOKIND_USER_CONSTANT, 0), E, "a: 3.5", 0, "equationconstants a 3.5", ""},
        {props(IOKIND_DWPOS_COMPONENT, 0, -1), L, "", 0, "dwposcomponent 0", ""},
        {props(IOKIND_DWPOS_COMPONENT, 0, 2), R, "", 0, "dwposcomponent -1", ""},
        {props(IOKIND_MC_ALGORITHM_TYPE, pm, 0), R, "", 0, "mcconstrain 1, 0, 0 permalloy", ""},
        {props(IOKIND_SHAPE_METHOD, 0, 0, "add"), L, "", 0, "shape_method sub", ""},
        {props(IOKIND_SHAPE_METHOD, 0, 0, "xor"), R, "", 0, "shape_method add", ""},
        {props(IOKIND_SHAPE_METHOD, 0, 0, "junk"), L, "", 0, "shape_method add", ""},
        {props(IOKIND_RENDER_THRESHOLD_1), E, " 100 ", 0, "displayrenderthresholds 100, 20, 30", ""},
        {props(IOKIND_ODE, ODE_LLG), L, "", 0, "setode LLG RKF45", ""},
        {props(IOKIND_STAGE_VALUE, 0, 1), E, " 10kA/m ", 0, "editstagevalue 1 10kA/m", ""},
        {props(IOKIND_MESH_PARAM_VAR, param_id("Ms"), pm), L, "", 0, "setdisplayedparamsvar permalloy Ms", ""},
        {props(IOKIND_MESH_PARAM_VAR, param_id("Ms"), pm), R, "", 0, "clearparamsvar permalloy Ms", ""},
        {props(IOKIND_MESH_PARAM_TEMP, param_id("Ms"), pm), D, "", 0, "", ""},
        {props(IOKIND_BASE_TEMPERATURE, pm), E, " 300K ", 0, "temperature 300K permalloy", ""},
        {props(IOKIND_AMBIENT_TEMPERATURE, pm, 1), E, " 297K ", 0, "ambient 297K permalloy", ""},
        {props(IOKIND_POWER_SUPPLY, 0, 1), L, "", 0, "setpotential 0", ""},
        {props(IOKIND_POWER_SUPPLY, 0, 0), R, "", 0, "setcurrent 0", ""},
        {props(IOKIND_CUDA_STATE, 0, 0), L, "", 0, "cuda 1", ""},
        {props(IOKIND_CUDA_DEVICE, 2), R, "", 0, "selectcudadevice 2", ""},
        {props(IOKIND_THREADS), E, " 1,000 ", 0, "threads 1000", ""},
        {props(IOKIND_ROUGHNESS_REFINEMENT, pm, 0), D, "", 0, "", ""},
        {props(IOKIND_MULTICONV_COMMON_N, 0, -1), D, "", 0, "", ""},
        {props(IOKIND_SKYPOS_MUL, pm, 0, "0"), D, "", 0, "", ""},
        {props(IOKIND_SKYPOS_MUL, pm, 0, "2"), D, "", OUTCOME_POPUPEDITBOX, "", ""},
        {props(IOKIND_MC_ALGORITHM_TYPE, pm, 1), D, "", OUTCOME_POPUPEDITBOX, "", ""},
        {props(IOKIND_MC_ALGORITHM_TYPE, pm, 0), E, "1, 1, 0", 0, "", ""},
        {props(IOKIND_EXCHANGE_COUPLED_MESHES, pm, 1), L, "", 0, "exchangecoupledmeshes 0 permalloy", ""},
    };
    for (const Row& row : rows) {
        sim->lastConsoleCommand.clear();
        sim->TD->SetInputLineText("typed");
        const IOActionResult result = act(row.action, row.p, row.source);
        const std::string what = std::to_string(row.p.majorId) + "/" + std::to_string(row.action) + " '" + row.source + "'";
        EXPECT_EQ(result.code, row.code) << what;
        EXPECT_EQ(sim->lastConsoleCommand, row.issued) << what;
        // a refused command leaves the input line as it was
        EXPECT_EQ(sim->TD->GetInputLineText(), row.prefilled.empty() ? "typed" : row.prefilled) << what;
    }
}

// Issued lines do what typed ones do; a refused one says so and leaves the input line alone.
TEST_F(ObjectActionTest, IssuedLinesActAsTypedOnes)
{
    const int pm = mesh_id(0);
    act_and_run(WINACTION_DOUBLECLICK, props(IOKIND_FM_CELLSIZE, pm, 1));
    act_and_run(WINACTION_EDITDONE, props(IOKIND_FM_CELLSIZE, pm, 1), "4nm, 4nm, 5nm");
    EXPECT_EQ(sim->SMesh.pMesh[0]->GetMeshCellsize(), DBL3(4e-9, 4e-9, 5e-9));
    act_and_run(WINACTION_LEFTDOWN, props(IOKIND_MODULE, module_id("aniuni"), pm));
    EXPECT_TRUE(sim->SMesh.pMesh[0]->IsModuleSet(module_id("aniuni")));
    EXPECT_EQ(sim->TD->GetInputLineText(), "");

    // demag's right press excludes the mesh from the multilayered demag while that is present
    console("addmodule supermesh sdemag");
    act_and_run(WINACTION_RIGHTDOWN, props(IOKIND_MODULE, MOD_DEMAG, pm));
    EXPECT_EQ(sim->lastConsoleCommand, "excludemulticonvdemag 1 permalloy");
    EXPECT_TRUE(sim->SMesh.pMesh[0]->exclude_from_multiconvdemag);
    act_and_run(WINACTION_RIGHTDOWN, props(IOKIND_MODULE, MOD_DEMAG, pm));
    EXPECT_EQ(sim->lastConsoleCommand, "excludemulticonvdemag 0 permalloy");

    // the step-control values not edited are issued exactly
    console("astepctrl 1.23456789e-5 1.1 1.23456789e-15 3.3e-12");
    const double err = sim->SMesh.GetStepErrorLimit();
    const DBL3 limits = sim->SMesh.GetStepSizeLimits();
    act_and_run(WINACTION_EDITDONE, props(IOKIND_ASTEP_DT_INCR), " 1.5 ");
    EXPECT_EQ(sim->SMesh.GetStepErrorLimit(), err);
    EXPECT_EQ(sim->SMesh.GetStepSizeLimits(), DBL3(1.5, limits.y, limits.z));

    // a user constant renamed with its value in one job; a refused one keeps its old name
    act_and_run(WINACTION_EDITDONE, props(IOKIND_USER_CONSTANT, 0), "b: 4");
    ASSERT_EQ(sim->userConstants.size(), 1);
    EXPECT_EQ(sim->userConstants.get_key_from_index(0), "b");
    EXPECT_EQ(sim->userConstants[0], 4.0);
    act_and_run(WINACTION_EDITDONE, props(IOKIND_USER_CONSTANT, 0), "1x: 5");
    EXPECT_EQ(sim->userConstants.get_key_from_index(0), "b");
    EXPECT_EQ(sim->userConstants[0], 4.0);

    // an entry edited with its box as shown keeps its exact rectangle
    console("adddata <M> permalloy 1.23456789e-9 0 0 20nm 20nm 10nm");
    const int last = sim->saveDataList.size() - 1;
    const Rect box = sim->saveDataList[last].rectangle;
    std::string shown = sim->MakeDatumText(last);
    shown.replace(0, shown.find('.'), std::to_string(last));
    act_and_run(WINACTION_EDITDONE, props(IOKIND_OUTPUT_DATA, sim->saveDataList.get_id_from_index(last).y, last), shown);
    EXPECT_EQ(sim->saveDataList[last].rectangle, box) << shown << " / " << sim->lastConsoleCommand;
    EXPECT_EQ(sim->lastConsoleCommand.rfind("editdata " + std::to_string(last) + " <M> permalloy 1.23456789e-09 ", 0), 0u)
        << sim->lastConsoleCommand;

    // the version status opens the download page: without a web host it says so
    out.str("");
    act_and_run(WINACTION_LEFTDOWN, props(IOKIND_VERSION_STATUS));
    EXPECT_NE(out.str().find("No web host is set"), std::string::npos) << out.str();

    out.str("");
    {
        HeldCommandSlot held(*sim);
        sim->TD->SetInputLineText("typed");
        act(WINACTION_LEFTDOWN, props(IOKIND_DATA_SAVE_SWITCH));
        EXPECT_EQ(sim->TD->GetInputLineText(), "typed");
    }
    EXPECT_NE(out.str().find("Busy... please wait."), std::string::npos) << out.str();
    EXPECT_TRUE(sim->saveDataFlag);
}

// Dragging an entry over another moves it there, as a command-slot job; every entry keeps its id.
TEST_F(ObjectActionTest, DragsReorderListsAndSwapMeshes)
{
    // (the time column stays)
    console("deldata -1");
    for (const char* line : {"adddata iter", "adddata sstep", "adddata dt"}) console(line);
    auto order = [&] {
        std::vector<int> ids;
        for (int i = 0; i < sim->saveDataList.size(); i++) ids.push_back(sim->saveDataList.get_id_from_index(i).y);
        return ids;
    };
    const std::vector<int> ids = order();
    ASSERT_EQ(ids.size(), 4u);
    auto drop = [&](int from, int to) {
        return act_and_run(WINACTION_DRAGOVERSOURCE, drag(props(IOKIND_OUTPUT_DATA, ids[to]), IOKIND_OUTPUT_DATA, ids[from])).code;
    };
    EXPECT_EQ(drop(0, 2), OUTCOME_CLOSEPOPUP);
    EXPECT_EQ(order(), std::vector<int>({ids[1], ids[2], ids[0], ids[3]}));
    console("deldata -1");
    for (const char* line : {"adddata iter", "adddata sstep", "adddata dt"}) console(line);
    const std::vector<int> again = order();
    EXPECT_EQ(act_and_run(WINACTION_DRAGOVERSOURCE, drag(props(IOKIND_OUTPUT_DATA, again[1]), IOKIND_OUTPUT_DATA, again[3])).code,
              OUTCOME_CLOSEPOPUP);
    EXPECT_EQ(order(), std::vector<int>({again[0], again[3], again[1], again[2]}));
    // on itself, or from another kind: nothing
    EXPECT_EQ(act_and_run(WINACTION_DRAGOVERSOURCE, drag(props(IOKIND_OUTPUT_DATA, again[1]), IOKIND_OUTPUT_DATA, again[1])).code, 0);
    EXPECT_EQ(act_and_run(WINACTION_DRAGOVERSOURCE, drag(props(IOKIND_OUTPUT_DATA, again[1]), IOKIND_STAGE, again[3])).code, 0);
    EXPECT_EQ(order(), std::vector<int>({again[0], again[3], again[1], again[2]}));

    // two meshes swap places, each keeping its name, each place its id
    const int first = mesh_id(0), second = mesh_id(1);
    EXPECT_EQ(act_and_run(WINACTION_DRAGOVERSOURCE, drag(props(IOKIND_MESH_FOR_MESHLIST, first), IOKIND_MESH_FOR_MESHLIST, second)).code,
              OUTCOME_CLOSEPOPUP);
    EXPECT_EQ(sim->SMesh.GetMeshKey(0), "cu");
    EXPECT_EQ(sim->SMesh.GetMeshKey(1), "permalloy");
    EXPECT_EQ(mesh_id(0), first);
    EXPECT_EQ(sim->SMesh.pMesh[0]->GetMeshType(), MESHTYPE_METAL);
}

// The help request (action 13): the text of the kind and minor, else of the kind's minor 0.
TEST_F(ObjectActionTest, HelpTextsByKindAndItem)
{
    auto help = [&](int kind, int minor, int aux = 0) {
        const IOActionResult r = act(WINACTION_HOVER, props(kind, minor, aux));
        EXPECT_EQ(r.code, r.text.empty() ? 0 : OUTCOME_HOVERINFO) << kind << "/" << minor;
        return r.text;
    };
    const std::string Y = "[tc1,1,0,1/tc]";
    const std::string odeDt = help(IOKIND_ODE_DT, 0);
    EXPECT_EQ(odeDt, Y + "<b>ODE Time Step</b>\n" + Y + "double-click: edit\n");
    EXPECT_EQ(odeDt.size(), 68u);
    EXPECT_EQ(help(IOKIND_VERSION_STATUS, 0), Y + "<b>Program Version Status</b>\n" + Y + "click: open download page\n");
    // one text for the mesh names of every listing, whatever the mesh id
    const std::string meshName = Y + "<b>mesh name</b>\n" + Y + "<i>green: selected, red: not selected</i>\n" + Y + "dbl-click: edit\n" + Y +
                                 "left-click: select\n" + Y + "right-click: delete";
    for (int kind = IOKIND_MESH_FOR_PARAMS; kind <= IOKIND_MESH_FOR_MONTE_CARLO; kind++) EXPECT_EQ(help(kind, mesh_id(1)), meshName) << kind;
    EXPECT_EQ(help(IOKIND_STAGE, 17), Y + "<b>Set simulation schedule stage</b>\n" + Y + "dbl-click: edit\n\n" + Y + "right-click: delete\n\n" + Y +
                                          "drag: move to change order\n");
    const std::string moduleHead = Y + "<b>computational module</b>\n" + Y + "<i>green: on, red: off</i>\n" + Y + "left-click: enable\n" + Y +
                                   "right-click: disable\n";
    EXPECT_EQ(help(IOKIND_MODULE, MOD_EXCHANGE), moduleHead + "<i><b>Direct exchange interaction");
    EXPECT_EQ(help(IOKIND_MODULE, 7), moduleHead + "<i><b>Surface exchange interaction\n<i><b>Couple to adjacent meshes along z\n<i><b>with surfexchange module enabled");
    // a slot below the kind's items holds no text; beyond them the kind's minor 0, empty here
    EXPECT_EQ(help(IOKIND_MODULE, 3), "");
    EXPECT_EQ(help(IOKIND_MODULE, 500), "");
    EXPECT_NE(help(IOKIND_SMESH_MODULE, 3).find("<i><b>Supermesh demag field"), std::string::npos);
    EXPECT_EQ(help(IOKIND_SHOWDATA, 45).substr(help(IOKIND_SHOWDATA, 45).find("<i><b>")),
              "<i><b>Domain wall position and width\n<i><b>Fit along x through rectangle centre</i>");
    EXPECT_EQ(help(IOKIND_AVAILABLE_DATA, 40).find("<i><b>Topological Charge</i>") != std::string::npos, true);
    EXPECT_EQ(help(IOKIND_MESH_PARAM, 35), "");
    EXPECT_EQ(help(IOKIND_NUMBER + 1, 0), "");

    // every kind explains itself (the unused value 3 aside): an item of it or the kind has a text
    for (int kind = 0; kind < IOKIND_NUMBER; kind++) {
        if (kind == 3) continue;
        bool found = false;
        for (int minor = 0; minor < 100 && !found; minor++)
            found = sim->objectHelpTable.is_id_set(LUTId(kind, minor)) && !sim->objectHelpTable.get_by_id(LUTId(kind, minor)).empty();
        EXPECT_TRUE(found) << kind;
    }

    // a stage's value explains its stage's type (Relax: the head alone); a stage gone has none
    const int relaxId = sim->simStages.get_id_from_index(0).y;
    EXPECT_EQ(help(IOKIND_STAGE_VALUE, relaxId), Y + "<b>Simulation schedule stage value</b>\n" + Y + "dbl-click: edit\n");
    EXPECT_EQ(help(IOKIND_STAGE_VALUE, relaxId + 50), "");
    EXPECT_EQ(help(IOKIND_STAGE_STOP, relaxId + 50), "");
    // a data-save condition on a stage's line explains the condition it stands for
    EXPECT_NE(help(IOKIND_DATA_SAVE, relaxId, 4).find("<i><b>Save after every given time interval"), std::string::npos);
}

// Drags reorder stages and output data while a run saves data every 10 iterations and typed
// commands run beside them, the dispatch holding the display mutex as the window's does: the
// moves wait for the command mutex like commands, nothing deadlocks and every entry keeps its id.
TEST_F(ObjectActionTest, DragsDuringARunBesideTypedCommands)
{
    for (const char* line : {"addstage Hxyz", "addstage Hxyz", "editstagestop -1 nostop", "editdatasave -1 iter 10", "deldata -1", "adddata iter",
                             "adddata <M> permalloy", "adddata dt"})
        console(line);
    auto ids_of = [](const auto& list) {
        std::multiset<int> ids;
        for (int i = 0; i < list.size(); i++) ids.insert(list.get_id_from_index(i).y);
        return ids;
    };
    const std::multiset<int> stageIds = ids_of(sim->simStages), dataIds = ids_of(sim->saveDataList);
    ASSERT_EQ(stageIds.size(), 3u);
    ASSERT_EQ(dataIds.size(), 4u);
    const std::vector<int> stages(stageIds.begin(), stageIds.end()), data(dataIds.begin(), dataIds.end());

    sim->RunSimulation();
    // the run under way (a bounded wait for its first saved rows)
    auto iterations = [&] {
        std::lock_guard<std::mutex> command(sim->commandMutex);
        return sim->SMesh.GetIteration();
    };
    for (int wait = 0; wait < 1000 && iterations() < 20; wait++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(iterations(), 20);
    std::thread typed([&] {
        for (int i = 0; i < 40; i++) sim->ExecuteCommand(i % 2 ? "iterupdate 5" : "stages");
    });
    for (int i = 0; i < 200; i++) {
        std::lock_guard<std::mutex> display(sim->TD->displayMutex);
        InteractiveObjectProperties stage = drag(props(IOKIND_STAGE, stages[i % 3]), IOKIND_STAGE, stages[(i + 1) % 3]);
        InteractiveObjectProperties entry = drag(props(IOKIND_OUTPUT_DATA, data[i % 4]), IOKIND_OUTPUT_DATA, data[(i + 3) % 4]);
        TextObject object("", TextStyle());
        sim->ConsoleActionHandler(WINACTION_DRAGOVERSOURCE, i % 2 ? stage : entry, object);
    }
    typed.join();
    sim->StopSimulation();
    // the last launched move has ended once the command mutex is free
    { std::lock_guard<std::mutex> command(sim->commandMutex); }
    EXPECT_EQ(ids_of(sim->simStages), stageIds);
    EXPECT_EQ(ids_of(sim->saveDataList), dataIds);
}

// Every help line the texts are given with stands in the program's text unchanged: the rows given
// whole are the texts, the others begin with what is given (help_lines.txt, made by
// scripts/extract_help_lines.py from the texts' notation).
TEST_F(ObjectActionTest, HelpTextsHoldEveryGivenLine)
{
    std::filesystem::path fixture(__FILE__);
    if (fixture.is_relative()) fixture = std::filesystem::path(platform::program_path()).parent_path() / fixture;
    std::ifstream is(fixture.parent_path() / "help_lines.txt");
    ASSERT_TRUE(is.good());
    const std::set<std::pair<int, int>> whole = [] {
        std::set<std::pair<int, int>> w = {{0, 0}, {9, 0}, {33, 0}, {55, 0}, {62, 0}, {73, 0}, {89, 0}, {95, 0}, {104, 0}, {110, 0}, {116, 0},
                                           {141, 0}, {4, 7}, {4, 18}, {46, 45}, {61, 40}, {65, 4}};
        for (int k = 16; k <= 32; k++) w.insert({k, 0});
        for (int k = 120; k <= 125; k++) w.insert({k, 0});
        return w;
    }();
    int read = 0;
    std::string line;
    while (std::getline(is, line)) {
        std::istringstream key(line.substr(0, line.find('\t')));
        int kind = -1, minor = -1;
        key >> kind >> minor;
        std::string expected = line.substr(line.find('\t') + 1);
        ReplaceAll(expected, "\\n", "\n");
        ASSERT_TRUE(sim->objectHelpTable.is_id_set(LUTId(kind, minor))) << kind << " " << minor;
        const std::string& text = sim->objectHelpTable.get_by_id(LUTId(kind, minor));
        if (whole.count({kind, minor})) EXPECT_EQ(text, expected) << kind << " " << minor;
        else EXPECT_EQ(text.substr(0, expected.size()), expected) << kind << " " << minor;
        read++;
    }
    EXPECT_GT(read, 0);
}
