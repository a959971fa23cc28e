// The console listings: their markup as the listing commands print it, the line builders the
// refresher uses, and what a terminal shows of them (plain words for state colours, ANSI
// backgrounds, columns lined up at tied anchors).

#include "console_objects_support.h"

#include <algorithm>

using namespace objtest;

namespace {

// A plain terminal that also keeps the markup of every printed block.
class RecordingTerminal : public TerminalDisplay {
public:
    // A reference, because the display is handed to the simulation and the tests need the record
    // outside it. The vector lives in the fixture, and TearDown resets sim while the fixture still
    // exists, so the reference stays valid for the terminal's whole life.
    std::vector<std::string>& blocks;
    RecordingTerminal(std::ostream& os, bool colour, std::vector<std::string>& blocks_) : TerminalDisplay(os, colour), blocks(blocks_) {}
    // One call makes one entry, so the size of blocks is the number of separate prints a command
    // made. The text still goes on to the real terminal, which keeps the rendered output and the
    // markup available from the same command.
    void PrintMarkup(std::string text) override
    {
        // The copy has to be taken before the next line moves the text away.
        blocks.push_back(text);
        TerminalDisplay::PrintMarkup(std::move(text));
    }
};

// The search resumes one character after each hit, so overlapping occurrences count separately:
// "aa" is found twice in "aaa".
int count_of(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
    return n;
}

// code points before the first occurrence of the piece in the line of the text that holds the key
int column_of(const std::string& text, const std::string& key, const std::string& piece)
{
    // Returns -1 when the key is nowhere or the piece is not on the key's line. The piece is
    // searched from the start of that line, so it may also stand before the key.
    size_t start = text.find(key);
    if (start == std::string::npos) return -1;
    start = text.rfind('\n', start);
    // No newline before the key means it stands on the first line, which starts at 0; otherwise
    // the line starts one past the newline.
    start = start == std::string::npos ? 0 : start + 1;
    const size_t at = text.find(piece, start);
    // On a last line without a newline the inner find gives npos, the largest value, so it is
    // never below the piece's position and the piece is accepted.
    if (at == std::string::npos || text.find('\n', start) < at) return -1;
    int n = 0;
    // UTF-8 continuation bytes have 10 as their top two bits and are skipped. With the bytes C2 B5
    // 73 before the piece, B5 does not count and the result is 2, the columns seen on screen
    // rather than the 3 bytes.
    for (size_t i = start; i < at; i++)
        if (((unsigned char)text[i] & 0xC0) != 0x80) n++;
    return n;
}

class ListingTest : public ConsoleObjectTest {
protected:
    // Markup of the prints so far. Only markup() and the tests themselves empty it; console() does
    // not, so tests that call a listing method directly clear it first.
    std::vector<std::string> blocks;

    void SetUp() override
    {
        // The base makes the simulation, so it runs first. The display set next replaces the
        // base's plain one but writes to the same stream, so console() still returns the rendered
        // text.
        ConsoleObjectTest::SetUp();
        sim->SetDisplay(std::make_unique<RecordingTerminal>(out, false, blocks));
        // two meshes, three stages of different types, five output data entries (one boxed), a
        // user constant
        for (const char* line : {"addconductor cu 0 0 20nm 100nm 50nm 30nm", "addstage Hequation", "addstage Iequation",
                                 "deldata -1", "adddata iter", "adddata sstep", "adddata <M> permalloy",
                                 "adddata Ha permalloy", "equationconstants a 2.5"})
            console(line);
        // console() does not check for errors, so a set-up command that failed shows up in these
        // counts. A fatal failure in SetUp keeps the test body from running, and the bodies rely
        // on these sizes for their fixed indexes. The four adddata lines bring the data list to
        // five, so one entry stands after "deldata -1".
        ASSERT_EQ(sim->SMesh.size(), 2);
        ASSERT_EQ(SimulationSharedData::simStages.size(), 3);
        ASSERT_EQ(SimulationSharedData::saveDataList.size(), 5);
    }
    // the markup of the one block the command prints
    std::string markup(const std::string& command)
    {
        // The record is emptied first, so the result holds this command's prints alone, joined
        // without a separator. It is left filled afterwards, which lets a test look at the number
        // of blocks too.
        blocks.clear();
        console(command);
        std::string all;
        for (const std::string& b : blocks) all += b;
        return all;
    }
    std::string obj(int kind, int a) const { return sim->MakeInteractiveObjectText(kind, a); }
};

} // namespace

// The expected text takes its objects from the simulation's own MakeInteractiveObjectText, so the
// test fixes the words, tags, anchors and order around the objects and not the content of the
// objects themselves.
TEST_F(ListingTest, MeshListingIsItsHeadingSuperMeshLineAndOneBuiltLinePerMesh)
{
    const std::string text = markup("mesh");
    const std::string sm = sim->SMesh.superMeshHandle;
    const std::string expected =
        "[tc1,1,1,1/tc]Available meshes (* in focus) :\n</c>Magnetic <b>" + sm + "</b> " +
        sim->MakeInteractiveObjectText(IOKIND_FM_SMESH_RECT) + "</c> with cell " + sim->MakeInteractiveObjectText(IOKIND_FM_SMESH_CELLSIZE) +
        "</c> Electric <b>" + sm + "</b> " + sim->MakeInteractiveObjectText(IOKIND_E_SMESH_RECT) + "</c> with cell " +
        sim->MakeInteractiveObjectText(IOKIND_E_SMESH_CELLSIZE) + "\n" + sim->ListMeshLine(0) + "\n" + sim->ListMeshLine(1) + "\n";
    EXPECT_EQ(text, expected);
    // The conductor's line carries the same five anchors, sa0 to sa4, as the other mesh's line,
    // with a Magnetic cell entry although it has none to show. Leaving an entry out would shift
    // the later ones out of their columns.
    EXPECT_EQ(sim->ListMeshLine(1), "Mesh " + obj(IOKIND_MESH_FOR_MESHLIST, 1) + "</c> [sa0/sa]with rectangle " + obj(IOKIND_MESH_RECT, 1) +
                                        "</c> [sa1/sa]Magnetic cell " + obj(IOKIND_FM_CELLSIZE, 1) + "</c> [sa2/sa]Electric cell " +
                                        obj(IOKIND_E_CELLSIZE, 1) + "</c> [sa3/sa]Thermal cell " + obj(IOKIND_T_CELLSIZE, 1) +
                                        "</c> [sa4/sa]Mechanical cell " + obj(IOKIND_M_CELLSIZE, 1) + "</c>");
    // These two prefixes run the command without printing, while ">" prints the very same listing.
    for (const char* prefix : {"*", "~"}) EXPECT_EQ(markup(std::string(prefix) + "mesh"), "") << prefix;
    EXPECT_EQ(markup(">mesh"), expected);
}

TEST_F(ListingTest, StageAndDataListingsFollowTheirRows)
{
    const std::string stages = markup("stages");
    // Relax takes no value: no blank and no value object before the first anchor
    EXPECT_EQ(sim->ListStageLine(0).find(obj(IOKIND_STAGE, 0) + "</c>[sa0/sa]</c> [sa1/sa]Stop: "), 0u) << sim->ListStageLine(0);
    // A find result of 0 means that the line begins with this text. Stage 1 takes a value, so here
    // there is a blank after the stage object and the value object follows the first anchor
    // directly.
    EXPECT_EQ(sim->ListStageLine(1).find(obj(IOKIND_STAGE, 1) + "</c> [sa0/sa]" + sim->MakeInteractiveObjectText(IOKIND_STAGE_VALUE, 1)), 0u);
    // The newline on both sides makes the match a whole line, so a builder that gave just a part
    // of the printed line would fail.
    for (int p = 0; p < 3; p++) EXPECT_NE(stages.find("\n" + sim->ListStageLine(p) + "\n"), std::string::npos) << p;
    // seven stop conditions on free anchors, five save conditions on tied ones
    const std::string stopRow = stages.substr(stages.find("apply to all stages : "));
    // stopRow is not cut at its line end, so a count of one also says that no later row uses the
    // same free anchor. The opening bracket in the pattern keeps tied anchors such as "[sa0/sa]"
    // from being counted.
    for (int n = 0; n < 7; n++) EXPECT_EQ(count_of(stopRow, "[a" + std::to_string(n) + "/a]"), 1) << n;
    EXPECT_EQ(count_of(stopRow, "[a7/a]"), 0);
    const std::string saveRow = stages.substr(stages.find("Data saving conditions"));
    // Other rows use tied anchors with the same numbers, so the text is cut at the end of the row
    // before counting.
    for (int n = 0; n < 5; n++) EXPECT_EQ(count_of(saveRow.substr(0, saveRow.find('\n')), "[sa" + std::to_string(n) + "/sa]"), 1) << n;
    // the equation-sequence stage types are invisible and never offered
    const std::string addRow = stages.substr(stages.find("Add a stage"));
    // Comparing the two truth values checks both directions at once: a visible stage type has to
    // be offered and an invisible one must be absent.
    for (int i = 0; i < sim->stageTypeTable.size(); i++) {
        const std::string object = sim->MakeInteractiveObjectText(IOKIND_STAGE_TYPE, sim->stageTypeTable.get_id_from_index(i).x);
        EXPECT_EQ(addRow.find(object) != std::string::npos, !sim->stageTypeTable[i].invisible) << i;
    }
    // addRow reaches to the end of the listing, so this also fixes that the listing closes with a
    // blank and not with a newline.
    EXPECT_EQ(addRow.back(), ' ');

    const std::string data = markup("data");
    EXPECT_NE(data.find("</c>[tc1,1,1,1/tc]List of output data as: dataname (<meshname>, ((box)) :\n"), std::string::npos);
    for (int p = 0; p < 5; p++) EXPECT_NE(data.find(sim->ListDataSaveLine(p) + "\n"), std::string::npos) << p;
    // the available data follow in a block of their own
    EXPECT_EQ(blocks.size(), 2u);
    EXPECT_EQ(markup("~data"), "");
}

TEST_F(ListingTest, LineBuildersGiveTheLinesOfAFreshListingAfterChanges)
{
    // Each change moves the rows behind it: deleting stage 1 puts the former stage 2 at index 1,
    // and deleting data entry 0 leaves four entries, the last at index 3. The builders must
    // therefore follow the current lists and not positions remembered from an earlier listing.
    console("renamemesh cu copper");
    console("delstage 1");
    console("deldata 0");
    // Pairs the object kind that starts a line with the method that makes that line. The refresher
    // finds its builder by kind, so a builder registered under the wrong kind gives a different
    // text for row 1 below.
    const std::vector<std::pair<int, std::string (Simulation::*)(int) const>> builders = {
        {IOKIND_MESH_FOR_MESHLIST, &Simulation::ListMeshLine},          {IOKIND_MESH_FOR_MODULES, &Simulation::ListModulesLine},
        {IOKIND_MESH_FOR_DISPLAY, &Simulation::ListDisplayOptionsLine}, {IOKIND_MESH_FOR_DISPLAY_MODULES, &Simulation::ListDisplayModulesLine},
        {IOKIND_MESH_FOR_PARAMS, &Simulation::ListMeshParamsLine},      {IOKIND_OUTPUT_DATA, &Simulation::ListDataSaveLine},
        {IOKIND_STAGE, &Simulation::ListStageLine},
    };
    for (const auto& [kind, member] : builders) {
        const ListingLineBuilder builder = listing_line_builder(kind);
        ASSERT_TRUE(builder) << kind;
        EXPECT_EQ(builder(*sim, 1), ((*sim).*member)(1)) << kind;
    }
    EXPECT_NE(markup("mesh").find(sim->ListMeshLine(1) + "\n"), std::string::npos);
    EXPECT_NE(sim->ListMeshLine(1).find("copper"), std::string::npos);
    EXPECT_NE(markup("modules").find(sim->ListModulesLine(1) + "\n"), std::string::npos);
    EXPECT_NE(markup("stages").find(sim->ListStageLine(1) + "\n"), std::string::npos);
    EXPECT_NE(markup("data").find(sim->ListDataSaveLine(3) + "\n"), std::string::npos);
    // paramstemp: the head line, four group lines and the line of the dependence kinds
    const std::string temp = markup("paramstemp permalloy");
    // Six lines need five newlines, so the last line has none of its own.
    EXPECT_EQ(count_of(temp, "\n"), 5) << temp;
    EXPECT_EQ(temp.find(sim->ListMeshParamsTemperatureLine(0)), 0u);
    // The listing method is called directly and not through markup(), so the record is emptied by
    // hand. An unknown mesh name must print nothing at all, not even a heading.
    blocks.clear();
    sim->ListMeshParams("nosuch");
    EXPECT_TRUE(blocks.empty());
}

TEST_F(ListingTest, PlainTerminalShowsPlainTextAndLinesColumnsUp)
{
    const std::string meshes = console("mesh");
    // The escape character starts each ANSI sequence, so its absence shows that no colour code
    // reached the plain output.
    EXPECT_EQ(meshes.find('\x1b'), std::string::npos);
    // the metal mesh has no magnetic cell; no colour is named in plain text
    EXPECT_NE(meshes.find("Mesh  cu  "), std::string::npos) << meshes;
    EXPECT_NE(meshes.find("Magnetic cell  N/A  "), std::string::npos) << meshes;
    // The mesh in focus has a "*" before its name, so its line is longer before the first anchor.
    // The labels still have to start in the same column on both lines.
    for (const char* label : {"with rectangle", "Magnetic cell", "Electric cell", "Thermal cell", "Mechanical cell"})
        EXPECT_EQ(column_of(meshes, "Mesh  *permalloy", label), column_of(meshes, "Mesh  cu", label)) << label << "\n" << meshes;

    const std::string modules = console("modules");
    // Cutting at the mesh name leaves the other text before it out of the search. In the patterns
    // below, three blanks separate two modules: the blank that ends one object, one between them,
    // and the blank that starts the next.
    const std::string permalloy = modules.substr(modules.find(" permalloy "));
    EXPECT_NE(permalloy.find(" *demag   *exchange "), std::string::npos) << modules;
    EXPECT_NE(permalloy.find(" aniuni   anicubi "), std::string::npos) << modules;

    EXPECT_NE(console("data").find("Data save   On "), std::string::npos);
    console("savedataflag 0");
    EXPECT_NE(console("data").find("Data save   Off "), std::string::npos) << console("data");
    // 1e-13 s is 100e-15 s, so the display has to pick the femto prefix and show 100fs.
    console("setdt 1e-13");
    EXPECT_NE(console("ode").find("Time Step:  100fs "), std::string::npos) << console("ode");

    const std::string stages = console("stages");
    // Relax has no value object and Iequation has one, so the texts before the anchor differ in
    // length; the anchors must still bring both labels to one column.
    for (const char* label : {"Stop:", "Save:"})
        EXPECT_EQ(column_of(stages, " 0. Relax", label), column_of(stages, " 2. Iequation", label)) << label << "\n" << stages;
    // display and its setting commands given without values show the display choices
    const std::string display = console("display");
    EXPECT_NE(display.find("Dual mesh display transparency"), std::string::npos) << display;
    EXPECT_EQ(console("displaytransparency"), display);
    EXPECT_EQ(column_of(display, " permalloy  display", "display options"), column_of(display, " cu  ", "display options"));
    for (const std::string& listing : {meshes, modules, stages, display, console("ode"), console("data")})
        for (const char* word : {"(red)", "(gray)", "(orange)", "(green)"}) EXPECT_EQ(listing.find(word), std::string::npos) << listing;
}

// Plain output marks what is set with "*" before its name, and each legend names the marker:
// a listing before and after a change differs where the state changed.
TEST_F(ListingTest, PlainTerminalMarksWhatIsSet)
{
    // The items of before and after have to appear in the listing taken at that time, and those of
    // unmarked in both. The blank directly before a name matters: " demag " does not match "
    // *demag ", so an unmarked item cannot be satisfied by a marked name.
    const struct Case {
        const char* listing;
        const char* change;
        const char* legend;
        std::vector<std::string> before, after, unmarked;
    } cases[] = {
        {"modules", "delmodule permalloy demag", "Available modules (* added, unmarked not added) :",
         {" permalloy  modules ", " *demag ", " *exchange "}, {" demag ", " *exchange "}, {" aniuni ", " sdemag "}},
        {"ode", "setode sLLG RK4", "(* set, unmarked not set or not available) :", {" *LLG ", " *RKF45 "}, {" *sLLG ", " *RK4 ", " LLG "},
         {" LLB ", " Euler "}},
        {"stages", "editdatasave 0 step", "Simulation schedule stages (* save condition chosen) :", {" 0. Relax", " *none "},
         {" *step "}, {" iter "}},
        {"mesh", "meshfocus cu", "Available meshes (* in focus) :", {"Mesh  *permalloy ", "Mesh  cu "},
         {"Mesh  permalloy ", "Mesh  *cu "}, {}},
        {"displaymodule", "displaymodule permalloy exchange", "(* selected, unmarked not selected) :", {" permalloy  modules "},
         {" *exchange "}, {" demag "}},
    };
    // The cases share one simulation, so their changes add up: demag stays deleted and cu stays in
    // focus for the later rows. The check after the loop depends on the first row's change.
    for (const Case& c : cases) {
        const std::string before = console(c.listing);
        // A refused command would leave the listing as it was, so this stops with the command's
        // name before the comparisons give a less clear failure.
        ASSERT_EQ(console(c.change).find("ERROR"), std::string::npos) << c.change;
        const std::string after = console(c.listing);
        EXPECT_NE(before, after) << c.listing;
        for (const std::string& listing : {before, after}) {
            EXPECT_NE(listing.find(c.legend), std::string::npos) << listing;
            EXPECT_EQ(listing.find("green"), std::string::npos) << listing;
            for (const std::string& item : c.unmarked) EXPECT_NE(listing.find(item), std::string::npos) << item << "\n" << listing;
        }
        for (const std::string& item : c.before) EXPECT_NE(before.find(item), std::string::npos) << item << "\n" << before;
        for (const std::string& item : c.after) EXPECT_NE(after.find(item), std::string::npos) << item << "\n" << after;
    }
    // the demag module, once deleted, is marked nowhere in the modules listing
    EXPECT_EQ(console("modules").find("*demag"), std::string::npos);
}

TEST_F(ListingTest, ColourTerminalGivesObjectsTheirBackgrounds)
{
    // The same recorder with colour switched on, in place of the plain one from SetUp; nothing
    // printed before this point is looked at.
    sim->SetDisplay(std::make_unique<RecordingTerminal>(out, true, blocks));
    const std::string modules = console("modules");
    // red (not added) and green (added) backgrounds, no state words, no plain marker, the
    // legend in colour words
    EXPECT_NE(modules.find(";101m aniuni "), std::string::npos) << modules;
    // In ANSI sequences 42 is a green background and 101 a bright red one. The sequence ends in
    // "m", and the blank after it belongs to the object, so the background covers the padded name.
    EXPECT_NE(modules.find(";42m demag "), std::string::npos) << modules;
    EXPECT_EQ(modules.find("(red)"), std::string::npos);
    EXPECT_EQ(modules.find('*'), std::string::npos) << modules;
    EXPECT_NE(modules.find("green"), std::string::npos) << modules;
    EXPECT_EQ(console("mesh").find('*'), std::string::npos);
}

TEST(AnchorAlignment, TiedAnchorsLineUpByCodePoints)
{
    std::vector<std::vector<MarkupObject>> lines = {parse_markup("x[a0/a]one[a1/a]z"), parse_markup("\xC2\xB5\xC2\xB5\xC2\xB5[sa0/sa]1[sa1/sa]z"),
                                                    parse_markup("free[a0/a]q")};
    // Before anchor 0 the first two lines hold 1 and 3 code points, so the column is 3 and "x"
    // gets two blanks. Before anchor 1 they then hold 3+3=6 and 3+1=4, so the second line gets two
    // blanks after its "1". Counting bytes would take the three two-byte characters as 6 columns.
    align_anchors(lines);
    const std::string a = render_terminal_line(lines[0], false), b = render_terminal_line(lines[1], false),
                      c = render_terminal_line(lines[2], false);
    EXPECT_EQ(a, "x  onez");
    // The literal is split because a hexadecimal escape takes in every hex digit after it: without
    // the gap, "\xB5" and "1" would be read as one escape.
    EXPECT_EQ(b, "\xC2\xB5\xC2\xB5\xC2\xB5" "1  z");
    // a free anchor on a line of its own starts a column of its own
    EXPECT_EQ(c, "freeq");
}

namespace {

const std::string WHITE = "[tc1,1,1,1/tc]";
// What follows an object where a listing sets its text style again. Other places have a bare
// "</c>", and the comparisons are exact, so the two cannot be swapped. The tag repeats the text of
// WHITE and has to change with it.
const std::string N = "</c>[tc1,1,1,1/tc]";

// Puts together the expected markup of the setting listings from their pieces. The helpers read
// the simulation when they are called, so a test has to make its changes before it builds the text
// it compares with.
class SettingListingTest : public ListingTest {
protected:
    template <typename... A>
    std::string O(int kind, const A&... a) const
    {
        // The arguments go on with their own types, which decide what is built. Names are
        // therefore wrapped in std::string by the callers, as a bare literal would arrive as a
        // character array.
        return sim->MakeInteractiveObjectText(kind, a...);
    }
    // the per-mesh lines of a listing: the pieces of each mesh's line, each followed by "\n"
    template <typename Line>
    std::string per_mesh(Line line) const
    {
        std::string text;
        // The number of meshes is read at each call, so the expected text grows with the
        // simulation. The last line gets its newline too.
        for (int p = 0; p < sim->SMesh.size(); p++) text += line(p) + "\n";
        return text;
    }
    std::string temperature_line(int p) const { return O(IOKIND_MESH_FOR_TEMPERATURE, p) + N + " [sa0/sa]base temperature : " + O(IOKIND_BASE_TEMPERATURE, p); }
    std::string heat_line(int p) const
    {
        std::string t = O(IOKIND_MESH_FOR_HEAT_BOUNDARIES, p) + N + " [sa0/sa]Ambient temperature : " + O(IOKIND_AMBIENT_TEMPERATURE, p) + N +
                        " [sa1/sa]Robin coefficient : " + O(IOKIND_ROBIN_ALPHA, p) + N + " [sa2/sa]Insulating sides : " +
                        O(IOKIND_INSULATING_SIDE, p, std::string("x"));
        const char* const sides[] = {"-x", "y", "-y", "z", "-z"};
        // The first side, "x", stands with the label on anchor 2, so the other five take anchors
        // s+3: "-x" gets 3 and "-z" gets 7.
        for (int s = 0; s < 5; s++) t += "</c>[sa" + std::to_string(s + 3) + "/sa]" + O(IOKIND_INSULATING_SIDE, p, std::string(sides[s]));
        return t;
    }
    std::string curie_line(int p) const
    {
        // Labels and values have separate anchors, so both form columns. This is the wording for
        // meshes that are not antiferromagnetic; those have their own labels and an extra entry
        // for the coupling.
        return O(IOKIND_MESH_FOR_CURIE, p) + N + " [sa0/sa]Set Curie temperature : [sa1/sa]" + O(IOKIND_CURIE_TEMPERATURE, p) + N +
               " [sa2/sa]Indicative material Curie temperature : [sa3/sa]" + O(IOKIND_MATERIAL_CURIE_TEMPERATURE, p) + N +
               " [sa4/sa]Atomic moment (multiple of Bohr magneton) : [sa5/sa]" + O(IOKIND_ATOMIC_MOMENT, p);
    }
    std::string stochastic_listing() const
    {
        return WHITE + "Stochastic time-step : " + O(IOKIND_STOCH_DT) + "</c> Linked to ODE dT : " + O(IOKIND_LINK_STOCH_DT) + "</c>\n" +
               per_mesh([&](int p) {
                   return O(IOKIND_MESH_FOR_STOCH_CELLSIZE, p) + N + " [sa0/sa]Stochastic cellsize : " + O(IOKIND_S_CELLSIZE, p) + N +
                          " [sa1/sa] Linked to magnetic cellize : " + O(IOKIND_LINK_S_CELLSIZE, p);
               });
    }
    std::string speedup_listing() const
    {
        return WHITE + "Evaluation speedup mode : " + O(IOKIND_SPEEDUP) + "</c> Speedup demag field evaluation time-step: " +
               O(IOKIND_SPEEDUP_DT) + "</c> Linked to ODE dT : " + O(IOKIND_LINK_SPEEDUP_DT) + "</c>\n" +
               per_mesh([&](int p) { return O(IOKIND_MESH_FOR_MACROCELL, p) + N + " Macrocell size : " + O(IOKIND_MACROCELL_SIZE, p); });
    }
    std::string montecarlo_listing() const
    {
        return WHITE + "Monte Carlo computefields : " + O(IOKIND_MC_COMPUTEFIELDS, sim->SMesh.Get_MonteCarlo_ComputeFields()) + "\n" +
               per_mesh([&](int p) {
                   return O(IOKIND_MESH_FOR_MONTE_CARLO, p) + N + " [sa0/sa] Computation type: " + O(IOKIND_MC_COMPUTATION_TYPE, p) + N +
                          " [sa1/sa] Monte-Carlo algorithm type: " + O(IOKIND_MC_ALGORITHM_TYPE, p) + N + " [sa2/sa] Status: " +
                          O(IOKIND_MC_STATUS, p);
               });
    }
    std::string server_listing() const
    {
        // The real password is passed in, yet the object text holds just a mask for it, so this
        // string is the same for passwords of different length.
        return WHITE + "Server port : " + O(IOKIND_SERVER_PORT, sim->server_port) + N + " with password : " +
               O(IOKIND_SERVER_PASSWORD, sim->server_pwd) + N + " and receive sleep (ms) : " + O(IOKIND_SERVER_SLEEP, sim->server_recv_sleep_ms);
    }
    std::string moving_mesh_listing() const
    {
        return WHITE + "Moving mesh trigger : " + O(IOKIND_MOVING_MESH) + N + " Moving mesh type : " + O(IOKIND_MOVING_MESH_SYMMETRY) + N +
               " Mesh shift threshold : " + O(IOKIND_MOVING_MESH_THRESHOLD);
    }
    std::string cuda_listing() const
    {
        // (a plain console: the legend names the marker)
        return WHITE + "CUDA status : " + O(IOKIND_CUDA_STATE, sim->cudaEnabled) + "\n" + N +
               "Available CUDA devices (*: selected, unmarked: not selected, or not available - device CUDA Compute version "
               "mismatch)\n";
    }
};

} // namespace

// Every setting command given without values prints its listing, made of its pieces in order;
// with "*" or "~" nothing is printed.
TEST_F(SettingListingTest, CommandsWithoutValuesPrintTheirListings)
{
    // As the astepctrl row uses them, x is dT_incr, y is dT_min and z is dT_max.
    const DBL3 limits = sim->SMesh.GetStepSizeLimits();
    // Each row names the commands that share one listing. All expected texts, the two taken from
    // markup() included, are made before the loop runs its first command, so a command without
    // values that changed a listed setting would make its own or a later comparison fail.
    const std::vector<std::pair<std::vector<std::string>, std::string>> table = {
        {{"temperature"}, per_mesh([&](int p) { return temperature_line(p); })},
        {{"ambient", "robinalpha", "insulatingside"}, per_mesh([&](int p) { return heat_line(p); })},
        {{"curietemperature", "matcurietemperature", "atomicmoment", "tau"}, per_mesh([&](int p) { return curie_line(p); })},
        {{"tmodel"},
         per_mesh([&](int p) { return O(IOKIND_MESH_FOR_TEMP_MODEL, p) + N + " [sa0/sa]Temperature model type : " + O(IOKIND_TEMPERATURE_MODEL, p); })},
        {{"stochastic", "linkstochastic", "setdtstoch", "linkdtstochastic"}, stochastic_listing()},
        // dmcellsize naming a mesh that is not atomistic changes nothing and lists as well
        {{"evalspeedup", "setdtspeedup", "linkdtspeedup", "dmcellsize", "dmcellsize permalloy 5nm"}, speedup_listing()},
        {{"skyposdmul"}, per_mesh([&](int p) { return O(IOKIND_MESH_FOR_SKYPOS_MUL, p) + N + " [sa0/sa] skypos multiplier: " + O(IOKIND_SKYPOS_MUL, p); })},
        {{"mcserial", "mcdisable", "mcconstrain", "mccomputefields", "mcconeangle"}, montecarlo_listing()},
        {{"equationconstants"}, WHITE + "Defined user constants :\n" + O(IOKIND_USER_CONSTANT, std::string("a"), 2.5, 0) + "\n"},
        {{"individualshape"}, WHITE + "Individual shape status flag : " + O(IOKIND_INDIVIDUAL_SHAPE, false)},
        {{"multiconvolution"},
         WHITE + "Multi-layered convolution : " + O(IOKIND_MULTICONV, sim->SMesh.GetMultilayerConvolutionFlag()) + "</c> " + WHITE + "Force 2D : " +
             O(IOKIND_MULTICONV_2D, sim->SMesh.GetForce2DConvolutionFlag()) + "</c> " + WHITE + "Use default n : " +
             O(IOKIND_MULTICONV_DEFAULT_N, sim->SMesh.GetUseDefaultNFlag()) + "</c> " + WHITE + "Common n : " +
             O(IOKIND_MULTICONV_COMMON_N, sim->SMesh.GetCommonCellCount())},
        {{"gpukernels"}, WHITE + "Demag kernels initialization on GPU (when in CUDA mode) : " + O(IOKIND_GPU_KERNELS, true)},
        {{"astepctrl"},
         WHITE + "Adaptive time step control. err_fail : " + O(IOKIND_ASTEP_ERR_FAIL, sim->SMesh.GetStepErrorLimit()) + "</c> " + WHITE +
             "dT_incr : " + O(IOKIND_ASTEP_DT_INCR, limits.x) + "</c> " + WHITE + "dT_min : " + O(IOKIND_ASTEP_DT_MIN, limits.y) + "</c> " + WHITE +
             "dT_max : " + O(IOKIND_ASTEP_DT_MAX, limits.z)},
        {{"dwposcomponent"}, WHITE + "Domain wall fitting component (for dwpos runtime data) : " + O(IOKIND_DWPOS_COMPONENT, -1)},
        {{"movingmesh", "movingmeshasym", "movingmeshthresh"}, moving_mesh_listing()},
        // without the transport super-mesh module: the power-supply line alone
        {{"electrodes"}, WHITE + "Using " + O(IOKIND_POWER_SUPPLY) + "</c>\n"},
        {{"cuda", "selectcudadevice"}, cuda_listing()},
        {{"memory"},
         WHITE + "CPU free memory (MB) : " + O(IOKIND_CPU_FREE_MEMORY, SimulationSharedData::cpuMemFree_MB) + N + " [a0/a]out of (MB) : " +
             O(IOKIND_CPU_TOTAL_MEMORY, SimulationSharedData::cpuMemTotal_MB) + "\n" + N + "GPU free memory (MB) : " +
             O(IOKIND_GPU_FREE_MEMORY, SimulationSharedData::gpuMemFree_MB) + N + " [sa0/sa]out of (MB) : " +
             O(IOKIND_GPU_TOTAL_MEMORY, SimulationSharedData::gpuMemTotal_MB) + "\n"},
        {{"errorlog"}, WHITE + "Error log status : " + O(IOKIND_ERROR_LOG, sim->log_errors)},
        {{"startupupdatecheck"}, WHITE + "Check for updates on startup : " + O(IOKIND_START_CHECK_UPDATES, sim->start_check_updates)},
        {{"startupscriptserver"}, WHITE + "Start script server on startup : " + O(IOKIND_START_SCRIPTSERVER, sim->start_scriptserver)},
        {{"threads"}, WHITE + "Threads : up to" + O(IOKIND_THREADS, sim->OmpThreads) + "threads, following the free processors"},
        {{"serverport", "serversleepms"}, server_listing()},
        {{"imagecropping"}, WHITE + "Image cropping settings : " + O(IOKIND_IMAGE_CROPPING)},
        {{"addmodule", "delmodule"}, markup("modules")},
        {{"displaybackground", "vecrep", "displaytransparency", "displaythresholds", "displaythresholdtrigger"}, markup("display")},
    };
    for (const auto& [commands, expected] : table)
        for (const std::string& command : commands) {
            EXPECT_EQ(markup(command), expected) << command;
            for (const char* prefix : {"*", "~"})
                if (command != "electrodes") {
                    EXPECT_EQ(markup(prefix + command), "") << prefix << command;
                }
        }
    // electrodes lists whatever the print flag
    EXPECT_EQ(markup("~electrodes"), WHITE + "Using " + O(IOKIND_POWER_SUPPLY) + "</c>\n");

    // the mesh window's rendering settings (the listing of the detail commands)
    sim->TD->MeshWindow().SetDetailLevel(2e-9);
    // Three different numbers, so thresholds listed in the wrong order would be noticed.
    sim->TD->MeshWindow().SetRenderThresholds(VAL3<int>(10, 20, 30));
    blocks.clear();
    sim->ListDisplayDetail();
    // Stops before blocks[0] is read if the call printed nothing.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], WHITE + "Display rendering settings: " + N + " Detail Level : " + O(IOKIND_DISPLAY_DETAIL, 2e-9) + N +
                             " Cells Threshold 1 : " + O(IOKIND_RENDER_THRESHOLD_1, 10) + N + " Cells Threshold 2 : " +
                             O(IOKIND_RENDER_THRESHOLD_2, 20) + N + " Cells Threshold 3 : " + O(IOKIND_RENDER_THRESHOLD_3, 30));
    // Nothing has emptied the stream since the last command, so the text is searched for and not
    // compared. The value 2e-9 is shown with its unit as 2nm.
    EXPECT_NE(out.str().find("Detail Level :  2nm "), std::string::npos) << out.str();
}

// Values out of bounds get the help, and a password is never listed: the help answers serverpassword.
TEST_F(SettingListingTest, OutOfBoundsValuesAndThePasswordGetTheHelp)
{
    // 70000 is above 65535, the highest port number, and a sleep time cannot be negative. The loop
    // below checks that the answer is not one of the listings by looking for their opening labels.
    for (const char* command : {"threads 100000", "serverport 70000", "serversleepms -5", "serverpassword"}) {
        const std::string shown = console(command);
        EXPECT_NE(shown, "") << command;
        for (const char* listing : {"Threads : ", "Server port : "})
            EXPECT_EQ(shown.find(listing), std::string::npos) << command << "\n" << shown;
    }
    // This command without values does get its listing; position 0 means that the heading opens
    // it.
    EXPECT_EQ(markup("displaymodule").find(WHITE + "Modules for effective field display"), 0u);
}

// The refresher's line builder of each listing gives that listing's line of a mesh, an electrode
// or a constant, also after a rename; and a mesh added under a printed listing gets that line.
TEST_F(SettingListingTest, LineBuildersOfTheSettingListingsAreTheirLines)
{
    console("renamemesh cu copper");
    // Gives the constants a second entry, so index 1 exists for every kind in the table below.
    console("equationconstants b -1");
    const std::vector<std::pair<int, std::string>> rows = {
        {IOKIND_MESH_FOR_TEMPERATURE, "temperature"}, {IOKIND_MESH_FOR_HEAT_BOUNDARIES, "ambient"},
        {IOKIND_MESH_FOR_CURIE, "tau"},               {IOKIND_MESH_FOR_TEMP_MODEL, "tmodel"},
        {IOKIND_MESH_FOR_STOCH_CELLSIZE, "stochastic"}, {IOKIND_MESH_FOR_MACROCELL, "evalspeedup"},
        {IOKIND_MESH_FOR_SKYPOS_MUL, "skyposdmul"},   {IOKIND_MESH_FOR_MONTE_CARLO, "mcserial"},
        {IOKIND_MESH_FOR_PBC, "pbc"},                 {IOKIND_MESH_FOR_EXCHANGE_COUPLING, "exchangecoupledmeshes"},
        {IOKIND_USER_CONSTANT, "equationconstants"},
    };
    for (const auto& [kind, command] : rows) {
        const ListingLineBuilder builder = listing_line_builder(kind);
        ASSERT_TRUE(builder) << kind;
        const std::string line = builder(*sim, 1);
        // An empty line would pass the next check, since a lone newline is found in the listing
        // anyway.
        EXPECT_FALSE(line.empty()) << kind;
        EXPECT_NE(markup(command).find(line + "\n"), std::string::npos) << command << "\n" << line;
    }
    EXPECT_NE(sim->ListTemperatureModelLine(1).find(" copper "), std::string::npos);
    // An index one past the last row gives an empty line: the mesh count here, and 2 for the
    // constants, as a and b are at 0 and 1.
    EXPECT_EQ(sim->ListCurieAndMomentLine(sim->SMesh.size()), "");
    EXPECT_EQ(sim->ListEquationConstantLine(2), "");

    TestConsole shown;
    for (const std::string& line : split_console_lines(markup("stochastic"))) shown.print(line);
    // A first drawing before the mesh is added, as a display would have made one; the change then
    // meets a listing already on screen.
    shown.refresh(*sim);
    console("addmesh third 200nm 0 0 300nm 50nm 10nm");
    // One drawing can insert or replace lines whose objects are refreshed only in the next, so
    // drawing goes on until no object answers with a change.
    while (shown.refresh(*sim)) {}
    TestConsole fresh;
    for (const std::string& line : split_console_lines(markup("stochastic"))) fresh.print(line);
    fresh.refresh(*sim);
    EXPECT_EQ(shown.texts(), fresh.texts());
    // The heading and one line for each of the three meshes.
    EXPECT_EQ(shown.texts().size(), 4u);
}

TEST_F(SettingListingTest, NeelWordingForAnAntiferromagneticMesh)
{
    console("addafmesh af 200nm 0 0 300nm 50nm 10nm");
    // The new mesh is the last, so it has index 2; the lines below use that index and must not run
    // without it.
    ASSERT_EQ(sim->SMesh.size(), 3);
    EXPECT_EQ(sim->ListCurieAndMomentLine(2),
              O(IOKIND_MESH_FOR_CURIE, 2) + N + " [sa0/sa]Set Neel temperature : [sa1/sa]" + O(IOKIND_CURIE_TEMPERATURE, 2) + N +
                  " [sa2/sa]Indicative material Neel temperature : [sa3/sa]" + O(IOKIND_MATERIAL_CURIE_TEMPERATURE, 2) + N +
                  " [sa4/sa]Atomic moments (multiples of Bohr magneton) : [sa5/sa]" + O(IOKIND_ATOMIC_MOMENT_AFM, 2) + N +
                  " [sa6/sa]Tc coupling tau11, tau22, tau12, tau21 : [sa7/sa]" + O(IOKIND_TAU, 2));
    // The wording is chosen for each mesh by itself: in the same listing the first two lines still
    // speak of Curie temperatures.
    EXPECT_EQ(markup("curietemperature"), curie_line(0) + "\n" + curie_line(1) + "\n" + sim->ListCurieAndMomentLine(2) + "\n");
}

// With the transport super-mesh module: the solver's three lines and one line per electrode.
TEST_F(SettingListingTest, TransportListingsNeedTheTransportModule)
{
    EXPECT_EQ(markup("tsolverconfig"), "");
    const std::vector<std::string> refused = sim->ExecuteScriptCommand("*tsolverconfig");
    ASSERT_EQ(refused.size(), 1u);
    // rfind with position 0 looks at the start alone, so the message may be followed by more text.
    EXPECT_EQ(refused[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_INCORRECTACTION), 0), 0u) << refused[0];

    console("meshfocus cu");
    for (const char* line : {"addmodule cu transport", "addmodule supermesh stransport"}) console(line);
    // Everything below depends on the module being there, so the test stops if the two commands
    // did not add it.
    ASSERT_TRUE(super_mesh_transport(*sim));
    const std::string solver = WHITE + "Charge-solver convergence error : " + O(IOKIND_TSOLVER_ERROR_V) + "</c> with iterations timeout : " +
                               O(IOKIND_TSOLVER_TIMEOUT_V) + "</c> Spin-solver convergence error : " + O(IOKIND_TSOLVER_ERROR_S) +
                               "</c> with iterations timeout : " + O(IOKIND_TSOLVER_TIMEOUT_S) + "</c>\n SOR damping values (V, S) : " +
                               O(IOKIND_SOR_DAMPING) + "</c>\nStatic transport solver : " + O(IOKIND_STATIC_TSOLVER) +
                               "</c> Status : " + O(IOKIND_TSOLVER_STATUS) + "</c>\n";
    for (const char* command : {"tsolverconfig", "ssolverconfig", "setsordamping", "statictransportsolver", "disabletransportsolver"})
        EXPECT_EQ(markup(command), solver) << command;
    // The module by itself brings no electrode rows; they appear once electrodes are set.
    EXPECT_EQ(markup("electrodes"), WHITE + "Using " + O(IOKIND_POWER_SUPPLY) + "</c>\n");
    console("setdefaultelectrodes");
    // Called only after the default electrodes are made, because the object texts are built from
    // the electrodes that exist at that moment.
    auto electrode = [&](int i) {
        return WHITE + "Electrode rectangle " + O(IOKIND_ELECTRODE_RECT, i) + N + " [sa0/sa]Potential " + O(IOKIND_ELECTRODE_POTENTIAL, i) + N +
               " [sa1/sa]" + O(IOKIND_ELECTRODE_GROUND, i) + "</c>";
    };
    EXPECT_EQ(markup("electrodes"), WHITE + "Using " + O(IOKIND_POWER_SUPPLY) + "</c>\n" + electrode(0) + "\n" + electrode(1) + "\n");
    // The builder gives the line without a newline; the listing adds it.
    EXPECT_EQ(listing_line_builder(IOKIND_ELECTRODE_RECT)(*sim, 1), electrode(1));
    // with the module the solver settings are listed by the terminal in three lines, columns aside
    EXPECT_EQ(count_of(console("tsolverconfig"), "\n"), 3);
}

// The start-up options panel: five lines, the third the script server's; the password is shown
// as one mask whatever its length, and no listing holds it.
TEST_F(SettingListingTest, StartupPanelAndServerListingMaskThePassword)
{
    // Empties both records and calls the listing directly, then returns its markup and the text
    // shown. With nothing printed the markup is empty, which fails the comparisons instead of
    // reading past the vector.
    auto panel = [&] {
        blocks.clear();
        out.str("");
        sim->ListStartupOptions();
        return std::make_pair(blocks.empty() ? std::string() : blocks[0], out.str());
    };
    // The field is set directly and both outputs are taken before the longer password replaces it,
    // so the two rounds differ in nothing but the password.
    sim->server_pwd = "pw";
    const auto [markupShort, shownShort] = panel();
    const std::string serverShort = console("serverport");
    sim->server_pwd = "a much longer password";
    const auto [markupLong, shownLong] = panel();
    const std::string serverLong = console("serverport");

    EXPECT_EQ(markupLong, WHITE + "Check for updates on startup : [sa0/sa]" + O(IOKIND_START_CHECK_UPDATES, sim->start_check_updates) + "</c>\n" +
                              WHITE + "Start script server on startup : [sa0/sa]" + O(IOKIND_START_SCRIPTSERVER, sim->start_scriptserver) +
                              "</c>\n" + WHITE + "Server port : [sa0/sa]" + O(IOKIND_SERVER_PORT, sim->server_port) + N +
                              " with password : " + O(IOKIND_SERVER_PASSWORD, sim->server_pwd) + N + " and receive sleep (ms) : " +
                              O(IOKIND_SERVER_SLEEP, sim->server_recv_sleep_ms) + "</c>\n" + WHITE + "Error log status : [sa0/sa]" +
                              O(IOKIND_ERROR_LOG, sim->log_errors) + "</c>\n" + WHITE + "CPU Threads : [sa0/sa]" +
                              O(IOKIND_THREADS, sim->OmpThreads));
    // The markup has four newlines and none after the last row; the terminal ends the block
    // itself, which makes five.
    EXPECT_EQ(count_of(shownLong, "\n"), 5) << shownLong;
    // Equal texts for a short and a long password show that not even its length can be read from
    // the panel.
    EXPECT_EQ(markupShort, markupLong);
    EXPECT_EQ(shownShort, shownLong);
    EXPECT_EQ(serverShort, serverLong);
    EXPECT_NE(serverLong.find("with password : "), std::string::npos) << serverLong;
    for (const std::string& text : {markupLong, shownLong, serverLong, markup("serverport"), markup("serversleepms")})
        for (const char* secret : {"a much longer password", "longer", "pw"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    // the options lined up after their labels
    const std::vector<std::string> rows = split_console_lines(shownLong);
    ASSERT_EQ(rows.size(), 5u);
    // The search finds the first " : " of the row and starts on the blank after the colon, so the
    // result is where the value begins. In "ab :   5" the match is at 2, the search starts at 4
    // and the result is 7. The server row has more labels, but the first one counts.
    auto value_column = [](const std::string& row) { return row.find_first_not_of(' ', row.find(" : ") + 2); };
    for (const std::string& row : rows) EXPECT_EQ(value_column(row), value_column(rows[0])) << shownLong;
}
