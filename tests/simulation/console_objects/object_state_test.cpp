// The state refresher of printed interactive objects: rules by kind, listings that follow the
// mesh list, the password object, and state read only under the command mutex.

#include "console_objects_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <thread>

using namespace objtest;

namespace {

// the mesh listing's line: the mesh name object and its rectangle
std::string mesh_line(const Simulation& sim, int index)
{
    // The parsed line has the text "Mesh " as part 0, the name object as part 1, then " rect " and
    // the rectangle object. Tests below reach the name object as lines[i][1], so a change to this
    // layout moves that index.
    return "Mesh " + sim.MakeInteractiveObjectText(IOKIND_MESH_FOR_MESHLIST, index) + " rect " +
           sim.MakeInteractiveObjectText(IOKIND_MESH_RECT, index);
}

// Passes the markup through the same parser as printed text, so the result can be compared with
// what a console shows rather than with raw markup.
std::string mesh_line_plain(const Simulation& sim, int index) { return markup_plain_text(parse_markup(mesh_line(sim, index))); }

} // namespace

// Prints one object of each kind that has a refresh rule, draws it twice and expects the second
// drawing to report no change. A rule that kept reporting changes on an unchanged state would fail
// here, whatever text it shows.
TEST_F(ConsoleObjectTest, EveryRuleAnswersNoChangeOnceItShowsTheState)
{
    // a state in which every kind names something: two meshes, a transport solver with an
    // electrode, a stage, an output-data entry and a user constant
    for (const char* line : {"addmesh film 100nm 0 0 200nm 50nm 10nm", "addmodule transport", "addmodule supermesh stransport",
                             "addelectrode 0 0 0 10nm 80nm 10nm", "adddata time", "addstage Relax", "equationconstants a 2.5"})
        console(line);
    // These checks stop the test if a setup command did not take effect. Otherwise some kinds
    // would refer to an entry that does not exist, and their rules would be tried on nothing.
    ASSERT_GT(SimulationSharedData::simStages.size(), 0);
    ASSERT_GT(SimulationSharedData::saveDataList.size(), 0);
    ASSERT_EQ(SimulationSharedData::userConstants.size(), 1);
    ASSERT_NE(sim->SMesh.FindSuperMeshModule(MOD_STRANSPORT), nullptr);
    // Ids are looked up by name at run time and turned into text, because the markup below is
    // built from parameter texts rather than numbers.
    const std::string demag = std::to_string(sim->moduleNameTable.get_id_from_value("demag"));
    const std::string llg = std::to_string(sim->equationNameTable.get_id_from_value("LLG"));
    const std::string ms = std::to_string(sim->SMesh.pMesh[0]->get_meshparam_id("Ms"));
    // Lists the kinds for which zeros would not name an existing item. For example {"0", demag} is
    // mesh position 0 followed by the module id. A kind absent from this map gets "0" for each of
    // its parameters.
    const std::map<int, std::vector<std::string>> parameters = {
        {IOKIND_MODULE, {"0", demag}},      {IOKIND_DISPLAY_MODULE, {"0", demag}}, {IOKIND_SMESH_MODULE, {demag}},
        {IOKIND_ODE, {llg}},                {IOKIND_ATOM_ODE, {llg}},              {IOKIND_DATA_SAVE, {"0", "1"}},
        {IOKIND_MESH_PARAM, {"0", ms}},     {IOKIND_MESH_PARAM_TEMP, {"0", ms}},   {IOKIND_MESH_PARAM_VAR, {"0", ms}},
        {IOKIND_MESH_DISPLAY, {"0", "4"}},  {IOKIND_SMESH_DISPLAY, {"4"}},         {IOKIND_INSULATING_SIDE, {"0", "-x"}},
        {IOKIND_ROUGHNESS_REFINEMENT, {"permalloy"}}, {IOKIND_USER_CONSTANT, {"a", "2.5", "0"}},
    };
    int checked = 0;
    for (int kind = 0; kind < IOKIND_NUMBER; kind++) {
        // A number in the range may have no table entry or an entry without a rule, so both are
        // tested before the entry is used.
        const IOKindEntry* entry = iokind_entry(kind);
        // the free memory of the machine moves by itself
        if (!entry || !entry->refresh || kind == IOKIND_CPU_FREE_MEMORY) continue;
        const auto given = parameters.find(kind);
        // The entry's own parameter count sets the length: a kind with two parameters gets {"0",
        // "0"}.
        const std::vector<std::string> p = given != parameters.end() ? given->second : std::vector<std::string>(entry->parameters, "0");
        const std::string markup = sim->MakeInteractiveObjectTextFromTexts(kind, p);
        ASSERT_FALSE(markup.empty()) << kind;
        // A fresh console for each kind makes the refresh result and the line count speak for this
        // one object alone.
        TestConsole c;
        c.print(markup);
        // The first drawing may change the object, so its answer is ignored; the one after it has
        // to be false.
        c.refresh(*sim);
        EXPECT_FALSE(c.refresh(*sim)) << kind;
        // Some rules remove a line whose item is gone. An emptied console would also answer "no
        // change", so the line must still be there for the check above to mean anything.
        ASSERT_EQ(c.lines.size(), 1u) << kind;
        checked++;
    }
    // Guards against a loop that skipped every kind and so passed without checking a rule.
    EXPECT_GT(checked, 0);
    // kinds without a rule and kinds outside the table keep their object as printed
    for (int kind : {-1, 3, (int)IOKIND_SHOWDATA, (int)IOKIND_TEMP_DEP_TYPE, 145}) {
        MarkupObject m;
        m.text = " x ";
        // The refresher is called directly here, without a console, so that numbers outside the
        // table such as -1 reach it as they are.
        InteractiveObjectProperties p(kind, 0, 0, "x");
        MarkupObjectAccess access(m);
        EXPECT_FALSE(sim->RefreshInteractiveObject(p, access).changed) << kind;
        EXPECT_EQ(m.text, " x ");
    }
}

// Changes four settings together, then expects one drawing to report the change and the next to
// report none. The time step 2.5e-14 s has to appear as 25fs and the speedup value 3 as
// "Quadratic".
TEST_F(ConsoleObjectTest, ValuesAndFlagsFollowTheStateOnce)
{
    TestConsole c;
    c.print(sim->MakeInteractiveObjectText(IOKIND_ODE_DT));
    c.print(sim->MakeInteractiveObjectText(IOKIND_SPEEDUP));
    c.print(sim->MakeInteractiveObjectText(IOKIND_ERROR_LOG, sim->log_errors));
    c.print(sim->MakeInteractiveObjectText(IOKIND_THREADS, 0));
    // Brings the freshly printed objects up to date first, so that the true answer expected below
    // can come only from the changes made after this line.
    c.refresh(*sim);
    sim->SMesh.SetTimeStep(2.5e-14);
    sim->SMesh.odeSolver.use_evaluation_speedup = 3;
    sim->log_errors = !sim->log_errors;
    sim->OmpThreads = 3;
    EXPECT_TRUE(c.refresh(*sim));
    EXPECT_FALSE(c.refresh(*sim));
    EXPECT_EQ(c.texts()[0], " 25fs ");
    EXPECT_EQ(c.texts()[1], " Quadratic ");
    // The flag was inverted from whatever it was at the start, so the expected text is taken from
    // its present value.
    EXPECT_EQ(c.texts()[2], sim->log_errors ? " On " : " Off ");
    EXPECT_EQ(c.texts()[3], " 3 ");
}

TEST_F(ConsoleObjectTest, AMeshListingFollowsAddedRenamedAndDeletedMeshes)
{
    // The registered builder supplies lines for meshes that did not exist when the listing was
    // printed. Without it the refresher would have no text for the third and fourth mesh.
    set_listing_line_builder(IOKIND_MESH_FOR_MESHLIST, mesh_line);
    console("addmesh film 100nm 0 0 200nm 50nm 10nm");
    TestConsole c;
    for (int i = 0; i < sim->SMesh.size(); i++) c.print(mesh_line(*sim, i));
    c.refresh(*sim);
    // One line for the mesh the fixture starts with and one for "film".
    ASSERT_EQ(c.lines.size(), 2u);
    // the focused mesh is green, the other red
    EXPECT_TRUE(same_colour(c.lines[0][1].shown.style.background, io_colour::green()));
    EXPECT_TRUE(same_colour(c.lines[1][1].shown.style.background, io_colour::red()));

    // The listing starts with positions 0 and 1; the two additions, each followed by a drawing,
    // take positions 2 and 3.
    console("addmesh third 200nm 0 0 300nm 50nm 10nm");
    c.refresh(*sim);
    console("addmesh fourth 300nm 0 0 400nm 50nm 10nm");
    c.refresh(*sim);
    // A line put in by one drawing has its objects refreshed by the next, so the last added mesh
    // gets a second drawing before its text is compared.
    c.refresh(*sim);
    ASSERT_EQ(c.lines.size(), 4u);
    EXPECT_EQ(c.texts()[2], mesh_line_plain(*sim, 2));
    EXPECT_EQ(c.texts()[3], mesh_line_plain(*sim, 3));

    console("renamemesh third layer");
    console("meshrect layer 200nm 0 0 320nm 50nm 10nm");
    c.refresh(*sim);
    EXPECT_EQ(c.texts()[2], mesh_line_plain(*sim, 2));
    EXPECT_NE(c.texts()[2].find("layer"), std::string::npos);
    // "film" is at position 1, so the meshes behind it move up by one. One drawing must drop a
    // line and leave three that already match, since the next reports no change.
    console("delmesh film");
    c.refresh(*sim);
    EXPECT_EQ(c.lines.size(), 3u);
    EXPECT_FALSE(c.refresh(*sim));
    // The builder is registered through a free function and not on the fixture, so the test takes
    // it back to keep later tests from inheriting it.
    set_listing_line_builder(IOKIND_MESH_FOR_MESHLIST, nullptr);
}

// Runs the same steps with two passwords of different length. Equal masks show that the text gives
// away neither the password nor its length.
TEST_F(ConsoleObjectTest, ThePasswordObjectKeepsNoPasswordAndShowsOneMask)
{
    std::vector<std::string> shown;
    for (const char* password : {"first-secret", "a second, much longer secret"}) {
        console(std::string("serverpassword ") + password);
        // Confirms that the command stored the password; if it had not, the searches below would
        // find nothing for the wrong reason.
        ASSERT_EQ(sim->server_pwd, password);
        TestConsole c;
        c.print(sim->MakeInteractiveObjectText(IOKIND_SERVER_PASSWORD, std::string()));
        c.refresh(*sim);
        const auto& object = c.lines[0][0];
        // The id text is checked as well as the shown text, because it belongs to the printed
        // object even though it is not what the console displays.
        EXPECT_EQ(object.properties.textId.find(password), std::string::npos);
        EXPECT_EQ(object.shown.text.find(password), std::string::npos);
        EXPECT_FALSE(c.refresh(*sim));
        shown.push_back(object.shown.text);
    }
    EXPECT_EQ(shown[0], shown[1]);
    // Two spaces are the padding around an object's text with nothing between them, so the mask
    // has to be more than that.
    EXPECT_NE(shown[0], "  ");
}

// A drawing must give up at once when the command mutex is taken. If it waited instead, this test
// would hang, because the mutex is released only after the refresh has returned.
TEST_F(ConsoleObjectTest, ADrawingWhileACommandHoldsTheStateLeavesObjectsAsTheyAre)
{
    TestConsole c;
    c.print(sim->MakeInteractiveObjectText(IOKIND_SCALE_RECTS, false));
    sim->SMesh.scale_rects = true;

    // "locked" tells the test that the mutex is held, and "release" tells the holder to let go.
    // Together they fix the order of the two threads without relying on sleeps.
    std::promise<void> locked, release;
    std::thread holder([&] {
        // The lock is taken on another thread because trying a std::mutex that the calling thread
        // already owns is undefined behaviour.
        std::lock_guard<std::mutex> lock(sim->commandMutex);
        locked.set_value();
        release.get_future().wait();
    });
    // Without this wait the refresh could run before the holder has the mutex, and it would then
    // update the object.
    locked.get_future().wait();
    EXPECT_FALSE(c.refresh(*sim));
    EXPECT_EQ(c.lines[0][0].shown.text, " Off ");
    // Has to come before the join: the holder waits on this promise and would otherwise never end.
    release.set_value();
    holder.join();
    // the next drawing brings it up to date
    EXPECT_TRUE(c.refresh(*sim));
    EXPECT_EQ(c.lines[0][0].shown.text, " On ");
}

// Adds and deletes a mesh repeatedly while another thread keeps drawing the listing. The painter's
// intermediate results are not checked; the test looks at the final state and depends on the run
// getting there without a crash.
TEST_F(ConsoleObjectTest, PaintsBesideMeshCommandsReadNoMeshBeingChanged)
{
    set_listing_line_builder(IOKIND_MESH_FOR_MESHLIST, mesh_line);
    // a console painted by a thread of its own while commands run
    TestConsole painted;
    painted.print(mesh_line(*sim, 0));
    // Atomic because the test thread writes it while the painter reads it.
    std::atomic<bool> done{false};
    std::thread painter([&] {
        while (!done) {
            painted.refresh(*sim);
            // The pause lies outside the refresh, so the commands get time in which no drawing
            // competes for the state.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // 1,000 commands: a second or two with passive OpenMP waiting, as the tests run
    for (int i = 0; i < 500; i++) {
        // Each pass leaves the mesh count where it was, so the listing keeps switching between one
        // mesh and two.
        console("addmesh m" + std::to_string(i) + " 100nm 0 0 120nm 20nm 10nm");
        console("delmesh m" + std::to_string(i));
    }
    done = true;
    // The join comes before "painted" is used again below, since the console would otherwise be
    // used by two threads at once.
    painter.join();
    EXPECT_EQ(sim->SMesh.size(), 1);
    // whatever the painter saw, the next drawing shows the one mesh left
    painted.refresh(*sim);
    // The first of these drawings may still add or drop a line; the second refreshes what is left,
    // so the comparison does not depend on where the painter stopped.
    painted.refresh(*sim);
    EXPECT_EQ(painted.texts(), std::vector<std::string>{mesh_line_plain(*sim, 0)});
    set_listing_line_builder(IOKIND_MESH_FOR_MESHLIST, nullptr);
}

// Searches the tables for a suitable pair instead of naming one: a method both current equations
// allow, and another equation that does not allow it. The object must turn grey under that
// equation and regain its colour afterwards.
TEST_F(ConsoleObjectTest, AnEvaluationMethodEitherEquationDisallowsIsGrey)
{
    // a method the current equations allow, and an equation that disallows it
    auto allows = [&](int e, int m) {
        // An equation without an entry is taken to allow no method, and the test keeps the lookup
        // below from being made with an id that is not there.
        if (!sim->allowedEvalTable.is_id_set(LUTId(e, 0))) return false;
        const auto& allowed = sim->allowedEvalTable.get_by_major_id(e);
        return std::find(allowed.begin(), allowed.end(), m) != allowed.end();
    };
    int e0, a0, equation = -1, method = -1;
    sim->SMesh.GetODE(e0);
    sim->SMesh.GetAtomODE(a0);
    // The break further down leaves only the inner loop, so this condition ends the outer search
    // once a pair is found.
    for (int j = 0; j < sim->evalMethodNameTable.size() && equation < 0; j++) {
        const int m = sim->evalMethodNameTable.get_id_from_index(j).x;
        // The method must start out allowed by both equations, or the object would be grey before
        // anything changes.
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
    // Both values are still -1 if the tables hold no such pair, and then there is nothing to test.
    ASSERT_GE(equation, 0);
    TestConsole c;
    c.print(sim->MakeInteractiveObjectText(IOKIND_ODE_EVAL, method));
    c.refresh(*sim);
    // A copy, not a reference, because the object's background is overwritten by the drawings that
    // follow.
    const FLT4 before = c.lines[0][0].shown.style.background;
    EXPECT_FALSE(same_colour(before, io_colour::gray()));
    const int previous = sim->SMesh.odeSolver.setODE;
    // Only this equation is replaced and the atomistic one stays as it was, so a single
    // disallowing equation is enough for grey.
    sim->SMesh.odeSolver.setODE = equation;
    // The answer is false although the background does turn grey: a change of colour alone is not
    // reported here, so a false answer does not prove that the colours stayed the same.
    EXPECT_FALSE(c.refresh(*sim));
    EXPECT_TRUE(same_colour(c.lines[0][0].shown.style.background, io_colour::gray()));
    sim->SMesh.odeSolver.setODE = previous;
    c.refresh(*sim);
    EXPECT_TRUE(same_colour(c.lines[0][0].shown.style.background, before));
}

namespace {

// a heat module of a mesh as far as the refresher reads it
// one listing line per item: its object of the kind, made with the item's position
template <int kind>
std::string item_line(const Simulation& sim, int index)
{
    // The text "Item " is part 0 and the object part 1. The kind is a template argument, so each
    // instance is a plain function that can be registered as a line builder without capturing
    // anything.
    return "Item " + sim.MakeInteractiveObjectText(kind, index);
}

} // namespace

// Positions count from 0, so the entry added fourth shows as "3. Ha". Deleting position 2 moves it
// up, and its line must then read "2. Ha" while still carrying the entry's own id.
TEST_F(ConsoleObjectTest, AnOutputDataListingFollowsAddedEditedAndDeletedEntries)
{
    set_listing_line_builder(IOKIND_OUTPUT_DATA, item_line<IOKIND_OUTPUT_DATA>);
    for (const char* line : {"setdata time", "adddata iter", "adddata <M>"}) console(line);
    TestConsole c;
    for (int i = 0; i < 3; i++) c.print(item_line<IOKIND_OUTPUT_DATA>(*sim, i));
    c.refresh(*sim);
    console("adddata Ha");
    c.refresh(*sim);
    ASSERT_EQ(c.lines.size(), 4u);
    EXPECT_NE(c.texts()[3].find("3. Ha"), std::string::npos) << c.texts()[3];
    // Read before the deletion, because index 3 no longer exists afterwards.
    const int fourth = SimulationSharedData::saveDataList.get_id_from_index(3).y;
    console("deldata 2");
    c.refresh(*sim);
    ASSERT_EQ(c.lines.size(), 3u);
    // the entry now at position 2 took over the line, with its id
    EXPECT_NE(c.texts()[2].find("2. Ha"), std::string::npos) << c.texts()[2];
    EXPECT_EQ(c.lines[2][1].properties.minorId, fourth);
    EXPECT_FALSE(c.refresh(*sim));
    set_listing_line_builder(IOKIND_OUTPUT_DATA, nullptr);
}

TEST_F(ConsoleObjectTest, StageLinesFollowTheScheduleAndItsSaveConditions)
{
    // a stage line: the stage and one object per save condition
    set_listing_line_builder(IOKIND_STAGE, [](const Simulation& sim, int index) {
        // The stage object is part 0 and a single space separates the objects, so the save
        // conditions are at parts 2, 4, 6 and so on.
        std::string line = sim.MakeInteractiveObjectText(IOKIND_STAGE, index);
        for (int k = 0; k < sim.saveConditionTable.size(); k++)
            line += " " + sim.MakeInteractiveObjectText(IOKIND_DATA_SAVE, index, sim.saveConditionTable.get_id_from_index(k).x);
        return line;
    });
    // Fetched back from the registry so that the lines printed first are built exactly like those
    // the refresher makes later.
    const ListingLineBuilder line = listing_line_builder(IOKIND_STAGE);
    const int stages = SimulationSharedData::simStages.size();
    TestConsole c;
    for (int i = 0; i < stages; i++) c.print(line(*sim, i));
    c.refresh(*sim);
    const int iter = sim->saveConditionTable.get_id_from_key("iter");
    console("editdatasave 0 iter 10");
    c.refresh(*sim);
    c.refresh(*sim);
    const auto& objects = c.lines[0];
    // Starts at 2 and steps by 2 to visit the save condition objects and pass over the spaces
    // between them.
    for (size_t o = 2; o < objects.size(); o += 2) {
        const bool chosen = objects[o].properties.auxId == iter;
        // Just the condition in use is green, and it alone shows its value, as in "iter: 10"; the
        // others are red with their bare name.
        EXPECT_TRUE(same_colour(objects[o].shown.style.background, chosen ? io_colour::green() : io_colour::red())) << o;
        const std::string name = sim->saveConditionTable.get_key_from_id(objects[o].properties.auxId);
        EXPECT_EQ(objects[o].shown.text, chosen ? " iter: 10 " : " " + name + " ");
    }
    EXPECT_FALSE(c.refresh(*sim));
    // a changed type rebuilds the line, a stage added at the end gets its line
    console("editstage 0 Hxyz");
    // the drawing after the rebuild refreshes the new line
    c.refresh(*sim);
    c.refresh(*sim);
    console("addstage Relax");
    c.refresh(*sim);
    c.refresh(*sim);
    ASSERT_EQ((int)c.lines.size(), stages + 1);
    // rfind with start position 0 matches only at the beginning, which makes this a "starts with"
    // check.
    EXPECT_EQ(c.texts()[0].rfind(" 0. Hxyz", 0), 0u) << c.texts()[0];
    // With positions counted from 0, the added stage carries the former number of stages as its
    // number.
    EXPECT_NE(c.texts()[stages].find(std::to_string(stages) + ". Relax"), std::string::npos);
    set_listing_line_builder(IOKIND_STAGE, nullptr);
}

// The first object shows the temperature dependence of Ms on mesh 0 and the second its value.
// Unlike the lines of a mesh listing, which take over a new mesh name, these lines disappear when
// the mesh is renamed.
TEST_F(ConsoleObjectTest, ParameterObjectsFollowTheirDependenceAndGoWithARenamedMesh)
{
    const int ms = sim->SMesh.pMesh[0]->get_meshparam_id("Ms");
    TestConsole c;
    c.print(sim->MakeInteractiveObjectText(IOKIND_MESH_PARAM_TEMP, 0, ms));
    c.print(sim->MakeInteractiveObjectText(IOKIND_MESH_PARAM, 0, ms));
    c.refresh(*sim);
    // Red stands for a parameter without a temperature dependence; setting the equation turns the
    // object green and puts the formula into its text.
    EXPECT_TRUE(same_colour(c.lines[0][0].shown.style.background, io_colour::red()));
    console("setparamtempequation Ms 1-T/870");
    c.refresh(*sim);
    EXPECT_TRUE(same_colour(c.lines[0][0].shown.style.background, io_colour::green()));
    EXPECT_NE(c.texts()[0].find("1-T/870"), std::string::npos) << c.texts()[0];
    console("setparam Ms 6e5");
    EXPECT_TRUE(c.refresh(*sim));
    EXPECT_EQ(c.texts()[1], " " + sim->MakeMeshParamText(0, ms) + " ");
    EXPECT_FALSE(c.refresh(*sim));
    console("renamemesh permalloy bar");
    c.refresh(*sim);
    EXPECT_TRUE(c.lines.empty());
}

TEST_F(ConsoleObjectTest, HeatObjectsShowNotAvailableUntilTheMeshHasAHeatModule)
{
    TestConsole c;
    c.print(sim->MakeInteractiveObjectText(IOKIND_AMBIENT_TEMPERATURE, 0));
    c.print(sim->MakeInteractiveObjectText(IOKIND_INSULATING_SIDE, 0, std::string("-x")));
    c.print(sim->MakeInteractiveObjectText(IOKIND_TEMPERATURE_MODEL, 0));
    c.refresh(*sim);
    for (const std::string& text : c.texts()) EXPECT_EQ(text, " N/A ");
    EXPECT_TRUE(same_colour(c.lines[0][0].shown.style.background, io_colour::gray()));

    // One drawing after all four commands has to replace every "N/A", with the temperature model 2
    // shown as "2TM".
    for (const char* line : {"addmodule heat", "ambient 300", "insulatingside -x 1", "tmodel 2"}) console(line);
    EXPECT_TRUE(c.refresh(*sim));
    EXPECT_EQ(c.texts()[0], " 300K ");
    EXPECT_EQ(c.texts()[1], " -x: Yes ");
    // The colours run against the usual sense: an insulating side is red, and one that is not is
    // green.
    EXPECT_TRUE(same_colour(c.lines[1][0].shown.style.background, io_colour::red()));
    EXPECT_EQ(c.texts()[2], " 2TM ");
    EXPECT_FALSE(c.refresh(*sim));
    console("insulatingside -x 0");
    c.refresh(*sim);
    EXPECT_EQ(c.texts()[1], " -x: No ");
    EXPECT_TRUE(same_colour(c.lines[1][0].shown.style.background, io_colour::green()));
}

// the heat-equation time step: "N/A" without the super-mesh heat module, then its step
TEST_F(ConsoleObjectTest, HeatTimeStepFollowsTheSuperMeshHeatModule)
{
    TestConsole c;
    c.print(sim->MakeInteractiveObjectText(IOKIND_HEAT_DT));
    c.refresh(*sim);
    EXPECT_EQ(c.texts()[0], " N/A ");
    // The module is added directly on the super-mesh, and a false result is what counts as success
    // here.
    ASSERT_FALSE(sim->SMesh.AddModule(sim->SMesh.superMeshHandle, MOD_SHEAT));
    // The step is shown with a scaled unit: 1e-14 s appears as 10fs, and 5e-14 s further down as
    // 50fs.
    console("setheatdt 1e-14");
    EXPECT_TRUE(c.refresh(*sim));
    EXPECT_EQ(c.texts()[0], " 10fs ");
    EXPECT_FALSE(c.refresh(*sim));
    console("setheatdt 5e-14");
    EXPECT_TRUE(c.refresh(*sim));
    EXPECT_EQ(c.texts()[0], " 50fs ");
}

TEST_F(ConsoleObjectTest, AnElectrodeListingFollowsTheElectrodesAndTheGround)
{
    set_listing_line_builder(IOKIND_ELECTRODE_RECT, [](const Simulation& sim, int index) {
        // The rectangle object is part 0, the space part 1 and the ground object part 2, which is
        // why the colour checks below read index 2.
        return sim.MakeInteractiveObjectText(IOKIND_ELECTRODE_RECT, index) + " " + sim.MakeInteractiveObjectText(IOKIND_ELECTRODE_GROUND, index);
    });
    // The order matters: the solver modules come first, the old electrodes are cleared so that the
    // new ones take positions 0 to 2, and the ground is named once its electrode exists.
    for (const char* line : {"addmodule transport", "addmodule supermesh stransport", "clearelectrodes", "addelectrode 0 0 0 10nm 80nm 10nm",
                             "addelectrode 70nm 0 0 80nm 80nm 10nm", "addelectrode 30nm 0 0 40nm 80nm 10nm", "designateground 0"})
        console(line);
    const ListingLineBuilder line = listing_line_builder(IOKIND_ELECTRODE_RECT);
    TestConsole c;
    for (int i = 0; i < 3; i++) c.print(line(*sim, i));
    c.refresh(*sim);
    EXPECT_FALSE(c.refresh(*sim));
    EXPECT_TRUE(same_colour(c.lines[0][2].shown.style.background, io_colour::green()));
    // One command changes two lines, as the former ground loses the mark while the new one gains
    // it.
    console("designateground 1");
    c.refresh(*sim);
    EXPECT_TRUE(same_colour(c.lines[0][2].shown.style.background, io_colour::red()));
    EXPECT_TRUE(same_colour(c.lines[1][2].shown.style.background, io_colour::green()));
    // the first electrode goes: every line takes the electrode now at its position
    console("delelectrode 0");
    for (int i = 0; i < 3; i++) c.refresh(*sim);
    ASSERT_EQ(c.lines.size(), 2u);
    // The listing keeps the order in which electrodes were added, not their order in space: the
    // one at 70nm comes before the one at 30nm.
    EXPECT_EQ(c.texts()[0].rfind(" 70nm, 0m, 0m;", 0), 0u) << c.texts()[0];
    EXPECT_EQ(c.texts()[1].rfind(" 30nm, 0m, 0m;", 0), 0u) << c.texts()[1];
    console("addelectrode 50nm 0 0 60nm 80nm 10nm");
    for (int i = 0; i < 2; i++) c.refresh(*sim);
    ASSERT_EQ(c.lines.size(), 3u);
    // a power supply printed while it drives a constant current shows that mode
    console("setcurrent 1mA");
    // A console of its own, so the supply object is the first text whatever the electrode listing
    // holds.
    TestConsole supply;
    supply.print(sim->MakeInteractiveObjectText(IOKIND_POWER_SUPPLY));
    supply.refresh(*sim);
    EXPECT_EQ(supply.texts()[0], " constant current ");
    EXPECT_FALSE(supply.refresh(*sim));
    // without the solver the lines go
    console("delmodule supermesh stransport");
    for (int i = 0; i < 3; i++) c.refresh(*sim);
    EXPECT_TRUE(c.lines.empty());
    set_listing_line_builder(IOKIND_ELECTRODE_RECT, nullptr);
}

TEST_F(ConsoleObjectTest, UpdateStatusMovingMeshAndSuperMeshBoundariesFollowTheState)
{
    TestConsole c;
    c.print(sim->MakeInteractiveObjectText(IOKIND_VERSION_STATUS));
    c.print(sim->MakeInteractiveObjectText(IOKIND_MOVING_MESH));
    c.print(sim->MakeInteractiveObjectText(IOKIND_SMESH_PBC_X));
    sim->versionStatus = 2;
    console("movingmesh permalloy");
    ASSERT_TRUE(sim->SMesh.IsMovingMeshSet());
    c.refresh(*sim);
    EXPECT_EQ(c.texts()[0], " new version available - click here ");
    EXPECT_TRUE(same_colour(c.lines[0][0].shown.style.background, io_colour::red()));
    EXPECT_EQ(c.texts()[1], " permalloy ");
    // The object carries the id of the mesh it names, and -1 when no moving mesh is set. Its shown
    // name follows a rename.
    EXPECT_EQ(c.lines[1][0].properties.minorId, mesh_id(0));
    console("renamemesh permalloy bar");
    c.refresh(*sim);
    EXPECT_EQ(c.texts()[1], " bar ");
    console("movingmesh 0");
    c.refresh(*sim);
    EXPECT_EQ(c.texts()[1], " None ");
    EXPECT_EQ(c.lines[1][0].properties.minorId, -1);

    console("addmodule supermesh sdemag");
    ASSERT_TRUE(sim->SMesh.HasSuperMeshModule(MOD_SDEMAG));
    c.refresh(*sim);
    EXPECT_EQ(c.texts()[2], " 0 ");
    // With the module present but no periodic images set, the count 0 is shown in red; without the
    // module there is no count and the text is "N/A".
    EXPECT_TRUE(same_colour(c.lines[2][0].shown.style.background, io_colour::red()));
    console("delmodule supermesh sdemag");
    c.refresh(*sim);
    EXPECT_EQ(c.texts()[2], " N/A ");
    // back with the same count, the number shows again
    console("addmodule supermesh sdemag");
    c.refresh(*sim);
    EXPECT_EQ(c.texts()[2], " 0 ");
    EXPECT_FALSE(c.refresh(*sim));
}

TEST_F(ConsoleObjectTest, AUserConstantListingGrowsShrinksAndUpdatesInPlace)
{
    set_listing_line_builder(IOKIND_USER_CONSTANT, [](const Simulation& sim, int index) {
        // Only the position differs between the lines made here. The names and values expected
        // below come from the stored constants.
        return sim.MakeInteractiveObjectText(IOKIND_USER_CONSTANT, std::string(), 0.0, index);
    });
    const ListingLineBuilder line = listing_line_builder(IOKIND_USER_CONSTANT);
    console("equationconstants a 1");
    console("equationconstants b 2");
    TestConsole c;
    for (int i = 0; i < 2; i++) c.print(line(*sim, i));
    c.refresh(*sim);
    console("equationconstants c 3");
    c.refresh(*sim);
    ASSERT_EQ(c.texts(), (std::vector<std::string>{" a: 1 ", " b: 2 ", " c: 3 "}));
    console("equationconstants b 2.5");
    console("delequationconstant c");
    c.refresh(*sim);
    c.refresh(*sim);
    EXPECT_EQ(c.texts(), (std::vector<std::string>{" a: 1 ", " b: 2.5 "}));
    EXPECT_FALSE(c.refresh(*sim));
    set_listing_line_builder(IOKIND_USER_CONSTANT, nullptr);
}

TEST_F(ConsoleObjectTest, SettingsTakeTheirNewTextOnceAndKeepTextsForUnknownValues)
{
    console("addconductor cu 200nm 0 0 300nm 50nm 10nm");
    MeshBase* mesh = sim->SMesh.pMesh[0];
    TavikMeshWindow* window = sim->TD->ptMeshWin;
    // One row of the table: the object as printed, the change made to the state, and the text
    // expected afterwards without its surrounding spaces.
    struct Case {
        std::string markup;
        std::function<void()> change;
        std::string text;
    };
    // The markups and expected texts are made here, before any change runs, while the changes run
    // later in the loop and stay in force for the rows after them. The second threshold's row
    // therefore hands back the first and third values unchanged, because the row after it expects
    // the third as it was.
    const std::vector<Case> cases = {
        {sim->MakeInteractiveObjectText(IOKIND_ASTEP_DT_MIN, sim->SMesh.GetStepSizeLimits().y),
         [&] { sim->SMesh.SetAdaptiveTimeStepCtrl(sim->SMesh.GetStepErrorLimit(), 1.01, 2e-15, 3e-13); }, "2e-15"},
        {sim->MakeInteractiveObjectText(IOKIND_SHAPE_DISPLACEMENT, sim->shape_displacement),
         [&] { sim->shape_displacement = DBL3(5e-9, 0, 2e-9); }, ValueToTextWithUnit(DBL3(5e-9, 0, 2e-9), "m")},
        {sim->MakeInteractiveObjectText(IOKIND_SHAPE_REPETITIONS, sim->shape_repetitions), [&] { sim->shape_repetitions = INT3(2, 3, 1); },
         "2, 3, 1"},
        {sim->MakeInteractiveObjectText(IOKIND_IMAGE_CROPPING), [&] { sim->image_cropping = DBL4(0.1, 0.2, 0.9, 0.8); }, "0.1, 0.2, 0.9, 0.8"},
        {sim->MakeInteractiveObjectText(IOKIND_RENDER_THRESHOLD_2, window->GetRenderThresholds().y),
         [&] { window->SetRenderThresholds(VAL3<int>(window->GetRenderThresholds().x, 5000, window->GetRenderThresholds().z)); }, "5000"},
        {sim->MakeInteractiveObjectText(IOKIND_RENDER_THRESHOLD_3, window->GetRenderThresholds().z), [] {},
         std::to_string(window->GetRenderThresholds().z)},
        // a component the text table does not know keeps the text
        {sim->MakeInteractiveObjectText(IOKIND_DISPLAY_THRESHOLD_TRIGGER), [&] { sim->displayThresholdTrigger = 4; }, "Z"},
        {sim->MakeInteractiveObjectText(IOKIND_DWPOS_COMPONENT, -1), [&] { sim->SMesh.dwpos_component = 7; }, "Auto"},
        {sim->MakeInteractiveObjectText(IOKIND_MC_COMPUTATION_TYPE, 0), [&] { mesh->mc_parallel = false; }, "Serial"},
        {sim->MakeInteractiveObjectText(IOKIND_MC_ALGORITHM_TYPE, 0),
         [&] {
             // With the constraint on, the object shows the direction itself, so the flag and the
             // vector are set together.
             mesh->mc_constrain = true;
             mesh->cmc_n = DBL3(0, 0, 1);
         },
         "0, 0, 1"},
        {sim->MakeInteractiveObjectText(IOKIND_MC_STATUS, 0), [] {}, "Enabled"},
        // a conductor has no tracking multiplier
        {sim->MakeInteractiveObjectText(IOKIND_SKYPOS_MUL, 1), [] {}, "N/A"},
        {sim->MakeInteractiveObjectText(IOKIND_MULTICONV_COMMON_N, SZ3()), [] {}, "N/A"},
    };
    for (const Case& k : cases) {
        TestConsole c;
        c.print(k.markup);
        // Settles the object on the old state, so that the next drawing is the one that has to
        // bring in the change. Rows with an empty change check that the text holds over two
        // drawings.
        c.refresh(*sim);
        k.change();
        c.refresh(*sim);
        EXPECT_EQ(c.texts()[0], " " + k.text + " ") << k.markup;
        EXPECT_FALSE(c.refresh(*sim)) << k.markup;
    }
}

TEST_F(ConsoleObjectTest, ModuleAndDisplayColoursAndPeriodicImagesFollowTheMesh)
{
    MeshBase* mesh = sim->SMesh.pMesh[0];
    const int demag = sim->moduleNameTable.get_id_from_value("demag");
    TestConsole c;
    c.print(sim->MakeInteractiveObjectText(IOKIND_MODULE, 0, demag));
    c.print(sim->MakeInteractiveObjectText(IOKIND_MESH_DISPLAY, 0, 0));
    c.print(sim->MakeInteractiveObjectText(IOKIND_PBC_X, 0));
    // Reads the background anew at each call, so the same helper serves before and after a
    // drawing.
    auto colour = [&](int line) { return c.lines[line][0].shown.style.background; };
    // a demag module the multilayered convolution stands in for
    console("delmodule permalloy demag");
    console("addmodule supermesh sdemag");
    mesh->exclude_from_multiconvdemag = true;
    mesh->displayedPhysicalQuantity = 4;
    mesh->displayedBackgroundPhysicalQuantity = 0;
    c.refresh(*sim);
    EXPECT_TRUE(same_colour(colour(0), io_colour::orange()));
    // the quantity 0 in the background is never the second selection
    EXPECT_TRUE(same_colour(colour(1), io_colour::red()));
    // Once the mesh has its own demag module, green replaces orange, although the super-mesh
    // module and the exclusion flag are still set.
    console("addmodule permalloy demag");
    console("pbc permalloy x 10");
    c.refresh(*sim);
    EXPECT_TRUE(same_colour(colour(0), io_colour::green()));
    EXPECT_EQ(c.texts()[2], " 10 ");
    EXPECT_TRUE(same_colour(colour(2), io_colour::green()));
    EXPECT_FALSE(c.refresh(*sim));
}
