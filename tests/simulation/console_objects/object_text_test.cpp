// The markup of interactive console objects: the frame (kinds, parameter counts), the markup
// writer, the object of each kind read back through the console's parser.

#include "console_objects_support.h"

#include <cmath>
#include <set>

using namespace objtest;

namespace {

// Checks the console's interactive objects by a round trip: the simulation builds markup for a
// kind and its parameters, and the helpers parse that markup back into ids, aux text, shown text
// and colour to be compared with literal expectations. Parameters go in either as typed values or
// as a list of texts, and an empty string is the answer for a request that makes no object.
// Several tests first run console commands, because the objects read meshes, stages, constants and
// output data from the simulation's current state. Ids are looked up after that setup, while
// positions in the lists are written as plain numbers.
const FLT4 green = io_colour::green(), red = io_colour::red(), gray = io_colour::gray();

} // namespace

// Walks the kinds from -1 to 145, one step past the table at both ends, so numbers without an
// entry are tried along with real ones. The set of kinds that answered is compared as a whole at
// the end, so a kind that wrongly answers and one that wrongly stays silent both fail.
TEST_F(ConsoleObjectTest, OnlyTheKindsWithoutParametersAnswerAnEmptyListAndCountsAreExact)
{
    // Must agree with the kinds whose table entry has zero parameters. Adding such a kind, or
    // giving one of these a parameter, means changing this list too.
    const std::set<int> withoutParameters = {0,  9,  10, 11, 12, 13, 14, 33, 34, 35, 36, 45, 51,  52,  70, 72,
                                             73, 74, 75, 79, 80, 81, 82, 83, 84, 123, 124, 125, 127, 128, 129};
    std::set<int> answered;
    for (int kind = -1; kind <= 145; kind++) {
        // Runs before the entry lookup on purpose: a number without an entry that still produced
        // markup would land in the set and break the final comparison.
        if (!sim->MakeInteractiveObjectTextFromTexts(kind, {}).empty()) answered.insert(kind);
        const IOKindEntry* entry = iokind_entry(kind);
        if (!entry) continue;
        const int n = entry->parameters;
        // The early continue also protects the lines below, where n - 1 would be -1 and turn into
        // a huge vector size.
        if (n == 0) {
            // parameters are ignored
            EXPECT_EQ(sim->MakeInteractiveObjectText(kind, 7), sim->MakeInteractiveObjectText(kind)) << kind;
            continue;
        }
        // One text too few and one too many must both be refused. For a kind with one parameter
        // the short list is the empty list; for two parameters the lists hold one and three texts.
        EXPECT_EQ(sim->MakeInteractiveObjectTextFromTexts(kind, std::vector<std::string>(n - 1, "0")), "") << kind;
        EXPECT_EQ(sim->MakeInteractiveObjectTextFromTexts(kind, std::vector<std::string>(n + 1, "0")), "") << kind;
    }
    EXPECT_EQ(answered, withoutParameters);
    // Below the range, a gap inside it and just past its end: the lookup gives null, and the typed
    // call gives an empty string whatever the number of arguments.
    for (int kind : {-1, 3, 145}) {
        EXPECT_EQ(iokind_entry(kind), nullptr);
        EXPECT_EQ(sim->MakeInteractiveObjectText(kind, 0), "");
        EXPECT_EQ(sim->MakeInteractiveObjectText(kind, 0, 0), "");
    }
}

TEST_F(ConsoleObjectTest, MarkupIsWrittenPieceByPieceAndColoursFollowTheTextPrecision)
{
    // Pins the exact layout: kind, minor id, aux id and aux text in the io tag, then the style
    // tags, the text colour, the background colour and the text with one blank on each side. Here
    // kind 1 has minor id -1 and aux id 1 because true was passed.
    EXPECT_EQ(sim->MakeInteractiveObjectText(IOKIND_START_CHECK_UPDATES, true),
              "[io1,-1,1,On/io]<b>[or][tc1,1,1,1/tc][bc0,0.501961,0,1/bc] On </io>");
    EXPECT_EQ(sim->MakeInteractiveObjectText(IOKIND_VERSION_STATUS),
              "[io0,0,-1,Checking for updates.../io]<b>[or][tc1,1,1,1/tc][bc0.501961,0.501961,0.501961,1/bc] "
              "Checking for updates... </io>");
    // an empty text and aux text still make four fields and an object of two blanks
    const std::string empty = Simulation::MakeInteractiveObjectMarkup("", 5, -1, -1, "", red);
    EXPECT_EQ(empty, "[io5,-1,-1,/io]<b>[or][tc1,1,1,1/tc][bc1,0,0,1/bc]  </io>");
    const auto line = parse_markup(empty);
    // Fatal because the next lines index the first element.
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].text, "  ");
    EXPECT_EQ(line[0].ids.minorId, -1);

    // Colour components are written with the current text precision, so the green component grows
    // from 0.501961 at six digits to 0.50196081 at eight. The setting outlives the call, which is
    // why it is put back to 6 before the next conversion.
    SetTextPrecision(8);
    const std::string wide = sim->MakeInteractiveObjectText(IOKIND_START_SCRIPTSERVER, 1);
    EXPECT_NE(wide.find("[bc0,0.50196081,0,1/bc]"), std::string::npos) << wide;
    auto o = read_object(wide);
    ASSERT_TRUE(o);
    // Compares the parsed colour with the constant itself, so the longer digits must also survive
    // reading.
    EXPECT_TRUE(same_colour(o->colour, green));
    // a double parameter reaches its maker at the text precision
    SetTextPrecision(6);
    // Six significant digits turn 1.234567891e-5 into 1.23457e-05, and the object shows that
    // already rounded text.
    o = read_object(sim->MakeInteractiveObjectText(IOKIND_ASTEP_DT_MIN, 1.234567891e-5));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->text, "1.23457e-05");
}

TEST_F(ConsoleObjectTest, EachKindReadsBackWithItsTextIdsAndColour)
{
    // Ids are looked up by name so that the expected rows do not depend on the order of the
    // tables. A negative result stops the test before it could be used as a parameter below.
    const int id0 = mesh_id(0);
    const int demag = sim->moduleNameTable.get_id_from_value("demag");
    ASSERT_GE(demag, 0);
    const int rkf = sim->evalMethodNameTable.get_id_from_value("RKF45");
    ASSERT_GE(rkf, 0);
    const int llg = sim->equationNameTable.get_id_from_value("LLG");
    ASSERT_GE(llg, 0);
    const int timeId = sim->outputQuantityTable.get_id_from_key("time");
    ASSERT_GE(timeId, 0);
    // Parameters are passed as texts, so idx is the mesh's position in the list, not its id; the
    // expected minor or aux id is id0.
    const std::string m = "permalloy", idx = "0";

    // One row holds the kind, the parameter texts and what must be read back. Text and aux text
    // are separate fields because they can differ: an insulating side shows "-x: No" but carries
    // "-x", and the displayed module shows its name but carries "0".
    struct Case {
        int kind;
        std::vector<std::string> p;
        std::string text;
        int minorId, auxId;
        std::string auxText;
        FLT4 colour;
    };
    // The expected text leaves out the one blank the writer adds on each side, so " None " is a
    // text with blanks of its own. Ids are not a plain echo of the parameters: the script server
    // row passes 2 and expects aux id 1. An unknown output quantity, 100000, still makes an object
    // with empty text, unlike the unknown mesh positions and ids after the loop.
    const Case cases[] = {
        {IOKIND_START_CHECK_UPDATES, {"0"}, "Off", -1, 0, "Off", red},
        {IOKIND_START_SCRIPTSERVER, {"2"}, "On", -1, 1, "On", green},
        {IOKIND_MODULE, {idx, std::to_string(demag)}, "demag", demag, id0, "demag", green},
        {IOKIND_DISPLAY_MODULE, {idx, std::to_string(demag)}, "demag", demag, id0, "0", green},
        {IOKIND_SMESH_MODULE, {std::to_string(demag)}, "demag", demag, -1, "demag", green},
        {IOKIND_ODE, {std::to_string(llg)}, "LLG", llg, -1, "LLG", green},
        {IOKIND_ODE_EVAL, {std::to_string(rkf)}, "RKF45", -1, rkf, "RKF45", green},
        {IOKIND_ODE_DT, {}, "0", 0, 0, "0", green},
        {IOKIND_LINK_STOCH_DT, {}, "On", 0, 1, "On", green},
        {IOKIND_MESH_FOR_PARAMS, {idx}, m, id0, 0, m, green},
        {IOKIND_MESH_FOR_MESHLIST, {idx}, m, id0, 1, m, green},
        {IOKIND_MESH_FOR_MONTE_CARLO, {idx}, m, id0, 1, m, green},
        {IOKIND_FM_SMESH_CELLSIZE, {}, "5nm, 5nm, 5nm", 0, 0, "5nm, 5nm, 5nm", green},
        {IOKIND_MESH_RECT, {idx}, "0m, 0m, 0m; 80nm, 80nm, 10nm", id0, 0, "0m, 0m, 0m; 80nm, 80nm, 10nm", green},
        {IOKIND_FM_CELLSIZE, {idx}, "5nm, 5nm, 5nm", id0, 1, "5nm, 5nm, 5nm", green},
        {IOKIND_E_CELLSIZE, {idx}, "N/A", id0, 0, "N/A", red},
        {IOKIND_T_CELLSIZE, {idx}, "N/A", id0, 0, "N/A", red},
        {IOKIND_S_CELLSIZE, {idx}, "5nm, 5nm, 5nm", id0, 1, "5nm, 5nm, 5nm", green},
        {IOKIND_LINK_S_CELLSIZE, {idx}, "On", id0, 1, "On", green},
        {IOKIND_MACROCELL_SIZE, {idx}, "N/A", id0, 0, "N/A", red},
        {IOKIND_SPEEDUP, {}, " None ", 0, 0, " None ", green},
        {IOKIND_SHOWDATA, {std::to_string(timeId)}, "time", timeId, 0, "time", gray},
        {IOKIND_AVAILABLE_DATA, {"100000"}, "", 100000, 0, "", gray},
        {IOKIND_DIRECTORY, {"/tmp/my runs/"}, "/tmp/my runs/", 0, 0, "/tmp/my runs/", green},
        {IOKIND_DATA_SAVE_SWITCH, {}, "On", -1, -1, "On", green},
        {IOKIND_DISPLAY_THRESHOLD_TRIGGER, {}, "Z", -1, 3, "Z", green},
        {IOKIND_MOVING_MESH, {}, "None", -1, 0, "None", red},
        {IOKIND_POWER_SUPPLY, {}, " ", -1, 1, " ", green},
        {IOKIND_TSOLVER_ERROR_V, {}, "0", -1, -1, "0", green},
        {IOKIND_SOR_DAMPING, {}, "0, 0", -1, -1, "0, 0", green},
        {IOKIND_TSOLVER_STATUS, {}, "Enabled", 0, 0, "Enabled", green},
        {IOKIND_CUDA_STATE, {"1"}, "N/A", -1, -1, "N/A", gray},
        {IOKIND_CUDA_DEVICE, {"0"}, "N/A", 0, -1, "N/A", gray},
        {IOKIND_THREADS, {"4"}, "4", -1, 4, "4", green},
        {IOKIND_SERVER_PORT, {"1542"}, "1542", -1, 1542, "1542", green},
        {IOKIND_SERVER_PASSWORD, {""}, " ", -1, 0, " ", green},
        {IOKIND_EXCHANGE_COUPLED_MESHES, {idx}, "Off", id0, 0, "Off", red},
        {IOKIND_MULTICONV_COMMON_N, {"0, 0, 0"}, "N/A", 0, -1, "0, 0, 0", gray},
        {IOKIND_GPU_KERNELS, {"1"}, "On", 0, 1, "On", green},
        {IOKIND_PBC_Y, {idx}, "0", id0, 0, "0", red},
        {IOKIND_DISPLAY_THRESHOLDS, {"0, 1"}, "0, 1", -1, -1, "0, 1", green},
        {IOKIND_BASE_TEMPERATURE, {idx}, "0K", id0, -1, "0K", green},
        {IOKIND_ROBIN_ALPHA, {idx}, "0W/m2K", id0, 1, "0W/m2K", green},
        {IOKIND_INSULATING_SIDE, {idx, "-x"}, "-x: No", id0, 0, "-x", green},
        {IOKIND_TEMPERATURE_MODEL, {idx}, " 1TM ", id0, 1, " 1TM ", green},
        {IOKIND_SMESH_PBC_Z, {}, "N/A", 0, 0, "N/A", gray},
        {IOKIND_INDIVIDUAL_SHAPE, {"0"}, "Off", 0, 0, "Off", red},
        {IOKIND_IMAGE_CROPPING, {}, "0, 0, 1, 1", 0, 0, "0, 0, 1, 1", green},
        {IOKIND_MC_COMPUTEFIELDS, {"0"}, "Disabled", 0, 0, "Disabled", red},
    };
    for (const Case& c : cases) {
        const auto o = read_object(sim->MakeInteractiveObjectTextFromTexts(c.kind, c.p));
        // Stops at the first row that yields no object, since the checks below dereference it. The
        // other mismatches are only recorded, and the kind in the message tells which row failed.
        ASSERT_TRUE(o) << c.kind;
        EXPECT_EQ(o->kind, c.kind);
        EXPECT_EQ(o->text, c.text) << c.kind;
        EXPECT_EQ(o->minorId, c.minorId) << c.kind;
        EXPECT_EQ(o->auxId, c.auxId) << c.kind;
        EXPECT_EQ(o->auxText, c.auxText) << c.kind;
        EXPECT_TRUE(same_colour(o->colour, c.colour)) << c.kind;
    }
    // an index or id that names nothing makes no object
    for (const auto& [kind, p] : std::vector<std::pair<int, std::vector<std::string>>>{
             {IOKIND_MESH_FOR_MESHLIST, {"1"}}, {IOKIND_MESH_RECT, {"-1"}}, {IOKIND_MODULE, {"0", "9999"}}, {IOKIND_ODE, {"9999"}}})
        EXPECT_EQ(sim->MakeInteractiveObjectTextFromTexts(kind, p), "") << kind;
}

// The default mesh is at position 0, so film becomes 1 and cu becomes 2; the positions used below
// rely on this order of commands.
TEST_F(ConsoleObjectTest, MeshNamesFollowTheListAndARenameKeepsTheId)
{
    console("addmesh film 100nm 0 0 200nm 50nm 10nm");
    console("addconductor cu 200nm 0 0 300nm 50nm 10nm");
    auto o = read_object(sim->MakeInteractiveObjectText(IOKIND_MESH_FOR_PBC, 2));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->text, "cu");
    // The object is asked for by position but carries the mesh's id.
    EXPECT_EQ(o->minorId, mesh_id(2));
    // a conductor has no magnetic cells
    o = read_object(sim->MakeInteractiveObjectText(IOKIND_FM_CELLSIZE, 2));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->text, "N/A");
    EXPECT_EQ(read_object(sim->MakeInteractiveObjectText(IOKIND_EXCHANGE_COUPLED_MESHES, 2))->text, "N/A");

    // Taken before the rename, so the last check compares the old id with the one found under the
    // new name. The mesh stays at position 1.
    const int id = mesh_id(1);
    console("renamemesh film layer");
    o = read_object(sim->MakeInteractiveObjectText(IOKIND_MESH_FOR_MESHLIST, 1));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->text, "layer");
    EXPECT_EQ(o->minorId, id);
}

TEST_F(ConsoleObjectTest, ANameThatReadsLikeTagsMakesOneObjectShowingItAsTyped)
{
    // Holds both a closing tag and a complete opening tag. Written into the markup unchanged, it
    // would end the object early and start a second one of kind 4.
    const std::string name = "a</io>[io4,2,5,x/io]b";
    // Renames the key directly in the mesh list instead of through a console command; the
    // assertion after it confirms that the list took the name exactly.
    sim->SMesh.pMesh.rename_key("permalloy", name);
    ASSERT_EQ(sim->SMesh.GetMeshKey(0), name);
    const std::string markup = sim->MakeInteractiveObjectText(IOKIND_MESH_FOR_MESHLIST, 0);
    const auto line = parse_markup(markup);
    // A count other than one would mean that part of the name was read as tags.
    ASSERT_EQ(line.size(), 1u) << markup;
    EXPECT_TRUE(line[0].interactive);
    EXPECT_EQ(line[0].ids.majorId, IOKIND_MESH_FOR_MESHLIST);
    // The id text is the bare name, while the shown text below has the writer's blank on each
    // side.
    EXPECT_EQ(line[0].ids.textId, name);
    EXPECT_EQ(line[0].text, " " + name + " ");
    // the terminal shows the name too
    out.str("");
    // The output buffer was emptied just before, so the search sees only this print. Two blanks
    // follow the colon: one from the literal and one from the object's own padding.
    sim->TD->PrintMarkup("mesh: " + markup);
    EXPECT_NE(out.str().find("mesh:  " + name + " "), std::string::npos) << out.str();
}

TEST_F(ConsoleObjectTest, CountsShowInFullAndPasswordsNeverEnterTheMarkup)
{
    // 2^32 + 5 is 4294967301, which does not fit in 32 bits. The text must show it in full, while
    // the minor id keeps only the low 32 bits, 5. The shift needs a size_t wider than 32 bits.
    const size_t big = (size_t(1) << 32) + 5;
    const auto o = read_object(sim->MakeInteractiveObjectText(IOKIND_CPU_FREE_MEMORY, big));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->text, "4294967301");
    EXPECT_EQ(o->minorId, 5);
    EXPECT_EQ(o->auxId, -1);

    const std::string a = sim->MakeInteractiveObjectText(IOKIND_SERVER_PASSWORD, std::string("s3cret"));
    const std::string b = sim->MakeInteractiveObjectText(IOKIND_SERVER_PASSWORD, std::string("a much longer passphrase"));
    // Two passwords of different length must give identical markup, so neither content nor length
    // shows.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.find("s3cret"), std::string::npos);
    // A single blank is what an empty password shows, so a set password must still look different
    // from none.
    EXPECT_NE(read_object(a)->text, " ");
}

TEST_F(ConsoleObjectTest, ListAndSettingObjectsReadBackFromTheState)
{
    // The rows below depend on these commands: the conductor becomes mesh 1, the added stage
    // becomes stage 1, stage 0 gets its stop condition, and the constant a is the first in its
    // list.
    for (const char* line : {"addconductor cu 200nm 0 0 300nm 50nm 10nm", "addstage Hxyz", "editstagestop 0 nostop", "equationconstants a 2.5"})
        console(line);
    const vector_lut<StageConfig>& stages = SimulationSharedData::simStages;
    ASSERT_GE(stages.size(), 2);
    // The rows for position 0 expect a Relax stage, so a different default stage stops the test
    // here rather than failing several rows.
    ASSERT_EQ(sim->stageTypeTable.get_key_from_id(stages[0].stage_type()), "Relax");
    // The y part of a list id is what the objects carry as minor id, so it is read from the list
    // instead of being assumed equal to the position.
    const int id0 = mesh_id(0), stage0 = stages.get_id_from_index(0).y, stage1 = stages.get_id_from_index(1).y;
    const std::string ms = std::to_string(sim->SMesh.pMesh[0]->get_meshparam_id("Ms"));
    // As a position this is one past the last stage. The data save kind accepts it and answers
    // with minor id -1, while the stage kind makes no object for it, as checked after the loop.
    const std::string nStages = std::to_string(stages.size());

    struct Case {
        int kind;
        std::vector<std::string> p;
        std::string text;
        int minorId, auxId;
        std::string auxText;
        FLT4 colour;
    };
    // Out of range choices are handled by kind: stop condition 7 and generator 18 give empty
    // texts, and component -1 or 3 both read "Auto" while the aux id keeps the number passed.
    // Lengths are shown with a prefix, so "5e-09" becomes "5nm".
    const Case cases[] = {
        {IOKIND_STAGE_TYPE, {"0"}, "Relax", 0, 0, "Relax", gray},
        {IOKIND_STAGE_TYPE, {"33"}, "MonteCarlo", 33, 0, "MonteCarlo", gray},
        {IOKIND_STAGE_STOP_ALL, {"3"}, "time", 3, 0, "time", gray},
        {IOKIND_STAGE_STOP_ALL, {"7"}, "", 7, 0, "", gray},
        {IOKIND_DATA_SAVE_ALL, {"4"}, "time", 4, 0, "time", gray},
        {IOKIND_DATA_SAVE, {"0", "2"}, "step", stage0, 2, "step", green},
        {IOKIND_DATA_SAVE, {nStages, "2"}, "step", -1, 2, "step", green},
        {IOKIND_STAGE, {"0"}, "0. Relax", stage0, 0, "0. Relax", green},
        {IOKIND_STAGE, {"1"}, "1. Hxyz <permalloy>", stage1, 1, "1. Hxyz <permalloy>", green},
        {IOKIND_STAGE_VALUE, {"0"}, "", stage0, 0, "", green},
        {IOKIND_STAGE_STOP, {"0"}, "nostop", stage0, 0, "nostop", green},
        {IOKIND_TEMP_DEP_TYPE, {"1"}, "array", 1, 0, "array", green},
        {IOKIND_VAR_GENERATOR, {"9"}, "vor2D", 9, 0, "vor2D", green},
        {IOKIND_VAR_GENERATOR, {"18"}, "", 18, 0, "", green},
        {IOKIND_SMESH_DISPLAY, {"4"}, "M", 4, -1, "M", green},
        {IOKIND_MESH_DISPLAY, {"0", "5"}, "Heff", 5, id0, "Heff", green},
        {IOKIND_MESH_PARAM_TEMP, {"0", ms}, "Ms: none", std::stoi(ms), id0, "permalloy\tMs: none", red},
        {IOKIND_MESH_PARAM_VAR, {"0", ms}, "Ms: none", std::stoi(ms), id0, "permalloy\tMs: none", red},
        // the name and value passed do not enter the object: the list's entry does
        {IOKIND_USER_CONSTANT, {"b", "7", "0"}, "a: 2.5", 0, 0, "a: 2.5", green},
        {IOKIND_SKYPOS_MUL, {"0"}, "2", id0, -1, "2", green},
        {IOKIND_SKYPOS_MUL, {"1"}, "0", mesh_id(1), -1, "0", green},
        {IOKIND_DWPOS_COMPONENT, {"-1"}, "Auto", 0, -1, "Auto", green},
        {IOKIND_DWPOS_COMPONENT, {"3"}, "Auto", 0, 3, "Auto", green},
        {IOKIND_DWPOS_COMPONENT, {"2"}, "z", 0, 2, "z", green},
        {IOKIND_MC_STATUS, {"0"}, " Disabled ", id0, 1, " Disabled ", red},
        {IOKIND_DISPLAY_DETAIL, {"5e-09"}, "5nm", 0, 0, "5nm", green},
        {IOKIND_RENDER_THRESHOLD_2, {"1000000"}, "1000000", 0, 1000000, "1000000", green},
        {IOKIND_SHAPE_METHOD, {"sub"}, "sub", 0, 0, "sub", green},
        {IOKIND_CURIE_TEMPERATURE, {"0"}, "0K", id0, 1, "0K", green},
        {IOKIND_MATERIAL_CURIE_TEMPERATURE, {"1"}, "870K", mesh_id(1), 1, "870K", green},
        {IOKIND_ATOMIC_MOMENT_AFM, {"0"}, "1uB, 1uB", id0, 1, "1uB, 1uB", green},
        {IOKIND_TAU, {"0"}, "0.5, 0.5, 0.5, 0.5", id0, 1, "0.5, 0.5, 0.5, 0.5", green},
        {IOKIND_ROUGHNESS_REFINEMENT, {"permalloy"}, "N/A", id0, 0, "N/A", gray},
        // without a transport solver an electrode reads as zeros, never as the ground
        {IOKIND_ELECTRODE_RECT, {"1"}, "0m, 0m, 0m; 0m, 0m, 0m", 0, 1, "0m, 0m, 0m; 0m, 0m, 0m", green},
        {IOKIND_ELECTRODE_POTENTIAL, {"0"}, "0V", 0, 0, "0V", green},
        {IOKIND_ELECTRODE_GROUND, {"0"}, "Grnd", 0, 0, "Grnd", red},
    };
    for (const Case& c : cases) {
        const auto o = read_object(sim->MakeInteractiveObjectTextFromTexts(c.kind, c.p));
        // Needed before the dereferences below; a row without an object ends the test.
        ASSERT_TRUE(o) << c.kind;
        EXPECT_EQ(o->text, c.text) << c.kind;
        EXPECT_EQ(o->minorId, c.minorId) << c.kind;
        EXPECT_EQ(o->auxId, c.auxId) << c.kind;
        EXPECT_EQ(o->auxText, c.auxText) << c.kind;
        EXPECT_TRUE(same_colour(o->colour, c.colour)) << c.kind;
    }
    // a displacement and a detail level passed as plain numbers show in prefixed metres
    const std::string displacement = ValueToTextWithUnit(DBL3(20e-9, 10e-9, 10e-9), "m");
    EXPECT_EQ(read_object(sim->MakeInteractiveObjectText(IOKIND_SHAPE_DISPLACEMENT, DBL3(20e-9, 10e-9, 10e-9)))->text, displacement);
    // Makes sure the expected text really differs from the plain numbers, as otherwise the
    // comparison above could pass without any unit being written.
    EXPECT_NE(displacement, ValueToText(DBL3(20e-9, 10e-9, 10e-9)));
    // a material parameter's aux text is the mesh name, a tab and exactly the shown text
    const auto value = read_object(sim->MakeInteractiveObjectTextFromTexts(IOKIND_MESH_PARAM, {"0", ms}));
    ASSERT_TRUE(value);
    // rfind with position 0 tests for a prefix. The value after the name is left open, and the
    // next check only requires the aux text to repeat it.
    EXPECT_EQ(value->text.rfind("Ms: ", 0), 0u) << value->text;
    EXPECT_EQ(value->auxText, "permalloy\t" + value->text);
    // names and positions that name nothing make no object
    for (const auto& [kind, p] : std::vector<std::pair<int, std::vector<std::string>>>{{IOKIND_ROUGHNESS_REFINEMENT, {"nomesh"}},
                                                                                      {IOKIND_STAGE, {nStages}},
                                                                                      {IOKIND_USER_CONSTANT, {"a", "2.5", "1"}},
                                                                                      {IOKIND_MESH_PARAM, {"0", "9999"}},
                                                                                      {IOKIND_OUTPUT_DATA, {"-1"}}})
        EXPECT_EQ(sim->MakeInteractiveObjectTextFromTexts(kind, p), "") << kind;
}

TEST_F(ConsoleObjectTest, AnOutputDataEntryKeepsItsIdWhenItsPositionMoves)
{
    // The first command leaves time as the only entry and the other two append, giving the size of
    // 3 checked below.
    for (const char* line : {"setdata time", "adddata <M>", "adddata <M> permalloy 0 0 0 20nm 20nm 10nm"}) console(line);
    const vector_lut<DatumConfig>& list = SimulationSharedData::saveDataList;
    ASSERT_EQ(list.size(), 3);
    // Read before the deletion, so it can be compared with the id the same entry has afterwards.
    const int third = list.get_id_from_index(2).y;
    auto o = read_object(sim->MakeInteractiveObjectText(IOKIND_OUTPUT_DATA, 2));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->auxId, 2);
    EXPECT_EQ(o->minorId, third);
    // a quantity of a mesh with a rectangle: position, handle, mesh name and rectangle
    EXPECT_EQ(o->text, "2. <M> <permalloy> (0m, 0m, 0m; 20nm, 20nm, 10nm)");
    EXPECT_EQ(sim->MakeDatumText(0), "0. time");
    // Removing the first entry moves the last one from position 2 to 1. Its shown number must
    // follow the position, while the minor id must stay the one taken before.
    console("deldata 0");
    o = read_object(sim->MakeInteractiveObjectText(IOKIND_OUTPUT_DATA, 1));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->minorId, third);
    EXPECT_EQ(o->text.rfind("1. <M> <permalloy>", 0), 0u) << o->text;
}
