// The state refresher of printed interactive objects: rules by kind, listings that follow the
// mesh list, the password object, and state read only under the command mutex.

#include "console_objects_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

using namespace objtest;

namespace {

// the mesh listing's line: the mesh name object and its rectangle
std::string mesh_line(const Simulation& sim, int index)
{
    return "Mesh " + sim.MakeInteractiveObjectText(IOKIND_MESH_FOR_MESHLIST, index) + " rect " +
           sim.MakeInteractiveObjectText(IOKIND_MESH_RECT, index);
}

std::string mesh_line_plain(const Simulation& sim, int index) { return markup_plain_text(parse_markup(mesh_line(sim, index))); }

bool same_colour(FLT4 a, FLT4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.t == b.t; }

} // namespace

TEST_F(ConsoleObjectTest, EveryRuleAnswersNoChangeOnceItShowsTheState)
{
    // a state in which every kind names something: two meshes, a transport solver with an
    // electrode, a stage, an output-data entry and a user constant
    for (const char* line : {"addmesh film 100nm 0 0 200nm 50nm 10nm", "addmodule transport", "addmodule supermesh stransport",
                             "addelectrode 0 0 0 10nm 80nm 10nm", "adddata time", "addstage Relax", "equationconstants a 2.5"})
        console(line);
    ASSERT_GT(SimulationSharedData::simStages.size(), 0);
    ASSERT_GT(SimulationSharedData::saveDataList.size(), 0);
    ASSERT_EQ(SimulationSharedData::userConstants.size(), 1);
    ASSERT_NE(sim->SMesh.FindSuperMeshModule(MOD_STRANSPORT), nullptr);
    const std::string demag = std::to_string(sim->moduleNameTable.get_id_from_value("demag"));
    const std::string llg = std::to_string(sim->equationNameTable.get_id_from_value("LLG"));
    const std::string ms = std::to_string(sim->SMesh.pMesh[0]->get_meshparam_id("Ms"));
    const std::map<int, std::vector<std::string>> parameters = {
        {IOKIND_MODULE, {"0", demag}},      {IOKIND_DISPLAY_MODULE, {"0", demag}}, {IOKIND_SMESH_MODULE, {demag}},
        {IOKIND_ODE, {llg}},                {IOKIND_ATOM_ODE, {llg}},              {IOKIND_DATA_SAVE, {"0", "1"}},
        {IOKIND_MESH_PARAM, {"0", ms}},     {IOKIND_MESH_PARAM_TEMP, {"0", ms}},   {IOKIND_MESH_PARAM_VAR, {"0", ms}},
        {IOKIND_MESH_DISPLAY, {"0", "4"}},  {IOKIND_SMESH_DISPLAY, {"4"}},         {IOKIND_INSULATING_SIDE, {"0", "-x"}},
        {IOKIND_ROUGHNESS_REFINEMENT, {"permalloy"}}, {IOKIND_USER_CONSTANT, {"a", "2.5", "0"}},
    };
    int checked = 0;
    for (int kind = 0; kind < IOKIND_NUMBER; kind++) {
        const IOKindEntry* entry = iokind_entry(kind);
        // the free memory of the machine moves by itself
        if (!entry || !entry->refresh || kind == IOKIND_CPU_FREE_MEMORY) continue;
        const auto given = parameters.find(kind);
        const std::vector<std::string> p = given != parameters.end() ? given->second : std::vector<std::string>(entry->parameters, "0");
        const std::string markup = sim->MakeInteractiveObjectTextFromTexts(kind, p);
        ASSERT_FALSE(markup.empty()) << kind;
        TestConsole c;
        c.print(markup);
        c.refresh(*sim);
        EXPECT_FALSE(c.refresh(*sim)) << kind;
        ASSERT_EQ(c.lines.size(), 1u) << kind;
        checked++;
    }
    EXPECT_GT(checked, 0);
    // kinds without a rule and kinds outside the table keep their object as printed
    for (int kind : {-1, 3, (int)IOKIND_SHOWDATA, (int)IOKIND_TEMP_DEP_TYPE, 145}) {
        MarkupObject m;
        m.text = " x ";
        InteractiveObjectProperties p(kind, 0, 0, "x");
        MarkupObjectAccess access(m);
        EXPECT_FALSE(sim->RefreshInteractiveObject(p, access).changed) << kind;
        EXPECT_EQ(m.text, " x ");
    }
}

TEST_F(ConsoleObjectTest, ValuesAndFlagsFollowTheStateOnce)
{
    TestConsole c;
    c.print(sim->MakeInteractiveObjectText(IOKIND_ODE_DT));
    c.print(sim->MakeInteractiveObjectText(IOKIND_SPEEDUP));
    c.print(sim->MakeInteractiveObjectText(IOKIND_ERROR_LOG, sim->log_errors));
    c.print(sim->MakeInteractiveObjectText(IOKIND_THREADS, 0));
    c.refresh(*sim);
    sim->SMesh.SetTimeStep(2.5e-14);
    sim->SMesh.odeSolver.use_evaluation_speedup = 3;
    sim->log_errors = !sim->log_errors;
    sim->OmpThreads = 3;
    EXPECT_TRUE(c.refresh(*sim));
    EXPECT_FALSE(c.refresh(*sim));
    EXPECT_EQ(c.texts()[0], " 25fs ");
    EXPECT_EQ(c.texts()[1], " Quadratic ");
    EXPECT_EQ(c.texts()[2], sim->log_errors ? " On " : " Off ");
    EXPECT_EQ(c.texts()[3], " 3 ");
}

TEST_F(ConsoleObjectTest, AMeshListingFollowsAddedRenamedAndDeletedMeshes)
{
    set_listing_line_builder(IOKIND_MESH_FOR_MESHLIST, mesh_line);
    console("addmesh film 100nm 0 0 200nm 50nm 10nm");
    TestConsole c;
    for (int i = 0; i < sim->SMesh.size(); i++) c.print(mesh_line(*sim, i));
    c.refresh(*sim);
    ASSERT_EQ(c.lines.size(), 2u);
    // the focused mesh is green, the other red
    EXPECT_TRUE(same_colour(c.lines[0][1].shown.style.background, io_colour::green()));
    EXPECT_TRUE(same_colour(c.lines[1][1].shown.style.background, io_colour::red()));

    console("addmesh third 200nm 0 0 300nm 50nm 10nm");
    c.refresh(*sim);
    console("addmesh fourth 300nm 0 0 400nm 50nm 10nm");
    c.refresh(*sim);
    c.refresh(*sim);
    ASSERT_EQ(c.lines.size(), 4u);
    EXPECT_EQ(c.texts()[2], mesh_line_plain(*sim, 2));
    EXPECT_EQ(c.texts()[3], mesh_line_plain(*sim, 3));

    console("renamemesh third layer");
    console("meshrect layer 200nm 0 0 320nm 50nm 10nm");
    c.refresh(*sim);
    EXPECT_EQ(c.texts()[2], mesh_line_plain(*sim, 2));
    EXPECT_NE(c.texts()[2].find("layer"), std::string::npos);
    console("delmesh film");
    c.refresh(*sim);
    EXPECT_EQ(c.lines.size(), 3u);
    EXPECT_FALSE(c.refresh(*sim));
    set_listing_line_builder(IOKIND_MESH_FOR_MESHLIST, nullptr);
}

TEST_F(ConsoleObjectTest, ThePasswordObjectKeepsNoPasswordAndShowsOneMask)
{
    std::vector<std::string> shown;
    for (const char* password : {"first-secret", "a second, much longer secret"}) {
        console(std::string("serverpassword ") + password);
        ASSERT_EQ(sim->server_pwd, password);
        TestConsole c;
        c.print(sim->MakeInteractiveObjectText(IOKIND_SERVER_PASSWORD, std::string()));
        c.refresh(*sim);
        const auto& object = c.lines[0][0];
        EXPECT_EQ(object.properties.textId.find(password), std::string::npos);
        EXPECT_EQ(object.shown.text.find(password), std::string::npos);
        EXPECT_FALSE(c.refresh(*sim));
        shown.push_back(object.shown.text);
    }
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_NE(shown[0], "  ");
}

TEST_F(ConsoleObjectTest, ADrawingWhileACommandHoldsTheStateLeavesObjectsAsTheyAre)
{
    TestConsole c;
    c.print(sim->MakeInteractiveObjectText(IOKIND_SCALE_RECTS, false));
    sim->SMesh.scale_rects = true;

    std::promise<void> locked, release;
    std::thread holder([&] {
        std::lock_guard<std::mutex> lock(sim->commandMutex);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    EXPECT_FALSE(c.refresh(*sim));
    EXPECT_EQ(c.lines[0][0].shown.text, " Off ");
    release.set_value();
    holder.join();
    // the next drawing brings it up to date
    EXPECT_TRUE(c.refresh(*sim));
    EXPECT_EQ(c.lines[0][0].shown.text, " On ");
}

TEST_F(ConsoleObjectTest, PaintsBesideMeshCommandsReadNoMeshBeingChanged)
{
    set_listing_line_builder(IOKIND_MESH_FOR_MESHLIST, mesh_line);
    // a console painted by a thread of its own while commands run
    TestConsole painted;
    painted.print(mesh_line(*sim, 0));
    std::atomic<bool> done{false};
    std::thread painter([&] {
        while (!done) {
            painted.refresh(*sim);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // a few commands here; the thread-checking build sets TAVIK_PAINT_COMMANDS to 1000
    const char* count = getenv("TAVIK_PAINT_COMMANDS");
    const int pairs = (count ? atoi(count) : 20) / 2;
    for (int i = 0; i < pairs; i++) {
        console("addmesh m" + std::to_string(i) + " 100nm 0 0 120nm 20nm 10nm");
        console("delmesh m" + std::to_string(i));
    }
    done = true;
    painter.join();
    EXPECT_EQ(sim->SMesh.size(), 1);
    set_listing_line_builder(IOKIND_MESH_FOR_MESHLIST, nullptr);
}

TEST_F(ConsoleObjectTest, AnEvaluationMethodEitherEquationDisallowsIsGrey)
{
    // a method the current equations allow, and an equation that disallows it
    auto allows = [&](int e, int m) {
        if (!sim->allowedEvalTable.is_id_set(LUTId(e, 0))) return false;
        const auto& allowed = sim->allowedEvalTable.get_by_major_id(e);
        return std::find(allowed.begin(), allowed.end(), m) != allowed.end();
    };
    int e0, a0, equation = -1, method = -1;
    sim->SMesh.GetODE(e0);
    sim->SMesh.GetAtomODE(a0);
    for (int j = 0; j < sim->evalMethodNameTable.size() && equation < 0; j++) {
        const int m = sim->evalMethodNameTable.get_id_from_index(j).x;
        if (!allows(e0, m) || !allows(a0, m)) continue;
        for (int i = 0; i < sim->equationNameTable.size(); i++) {
            const int e = sim->equationNameTable.get_id_from_index(i).x;
            if (!allows(e, m)) {
                equation = e;
                method = m;
                break;
            }
        }
    }
    ASSERT_GE(equation, 0);
    TestConsole c;
    c.print(sim->MakeInteractiveObjectText(IOKIND_ODE_EVAL, method));
    c.refresh(*sim);
    const FLT4 before = c.lines[0][0].shown.style.background;
    EXPECT_FALSE(same_colour(before, io_colour::gray()));
    const int previous = sim->SMesh.odeSolver.setODE;
    sim->SMesh.odeSolver.setODE = equation;
    EXPECT_FALSE(c.refresh(*sim));
    EXPECT_TRUE(same_colour(c.lines[0][0].shown.style.background, io_colour::gray()));
    sim->SMesh.odeSolver.setODE = previous;
    c.refresh(*sim);
    EXPECT_TRUE(same_colour(c.lines[0][0].shown.style.background, before));
}
