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
    std::vector<std::string>& blocks;
    RecordingTerminal(std::ostream& os, bool colour, std::vector<std::string>& blocks_) : TerminalDisplay(os, colour), blocks(blocks_) {}
    void PrintMarkup(std::string text) override
    {
        blocks.push_back(text);
        TerminalDisplay::PrintMarkup(std::move(text));
    }
};

int count_of(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
    return n;
}

// code points before the first occurrence of the piece in the line of the text that holds the key
int column_of(const std::string& text, const std::string& key, const std::string& piece)
{
    size_t start = text.find(key);
    if (start == std::string::npos) return -1;
    start = text.rfind('\n', start);
    start = start == std::string::npos ? 0 : start + 1;
    const size_t at = text.find(piece, start);
    if (at == std::string::npos || text.find('\n', start) < at) return -1;
    int n = 0;
    for (size_t i = start; i < at; i++)
        if (((unsigned char)text[i] & 0xC0) != 0x80) n++;
    return n;
}

class ListingTest : public ConsoleObjectTest {
protected:
    std::vector<std::string> blocks;

    void SetUp() override
    {
        ConsoleObjectTest::SetUp();
        sim->SetDisplay(std::make_unique<RecordingTerminal>(out, false, blocks));
        // two meshes, three stages of different types, five output data entries (one boxed), a
        // user constant
        for (const char* line : {"addconductor cu 0 0 20nm 100nm 50nm 30nm", "addstage Hequation", "addstage Iequation",
                                 "deldata -1", "adddata iter", "adddata sstep", "adddata <M> permalloy",
                                 "adddata Ha permalloy", "equationconstants a 2.5"})
            console(line);
        ASSERT_EQ(sim->SMesh.size(), 2);
        ASSERT_EQ(SimulationSharedData::simStages.size(), 3);
        ASSERT_EQ(SimulationSharedData::saveDataList.size(), 5);
    }
    // the markup of the one block the command prints
    std::string markup(const std::string& command)
    {
        blocks.clear();
        console(command);
        std::string all;
        for (const std::string& b : blocks) all += b;
        return all;
    }
    std::string obj(int kind, int a) const { return sim->MakeInteractiveObjectText(kind, a); }
};

} // namespace

TEST_F(ListingTest, MeshListingIsItsHeadingSuperMeshLineAndOneBuiltLinePerMesh)
{
    const std::string text = markup("mesh");
    const std::string sm = sim->SMesh.superMeshHandle;
    const std::string expected =
        "[tc1,1,1,1/tc]Available meshes ([tc0,0.5,0,1/tc]green [tc1,1,1,1/tc]in focus) :\n</c>Magnetic <b>" + sm + "</b> " +
        sim->MakeInteractiveObjectText(IOKIND_FM_SMESH_RECT) + "</c> with cell " + sim->MakeInteractiveObjectText(IOKIND_FM_SMESH_CELLSIZE) +
        "</c> Electric <b>" + sm + "</b> " + sim->MakeInteractiveObjectText(IOKIND_E_SMESH_RECT) + "</c> with cell " +
        sim->MakeInteractiveObjectText(IOKIND_E_SMESH_CELLSIZE) + "\n" + sim->ListMeshLine(0) + "\n" + sim->ListMeshLine(1) + "\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(sim->ListMeshLine(1), "Mesh " + obj(IOKIND_MESH_FOR_MESHLIST, 1) + "</c> [sa0/sa]with rectangle " + obj(IOKIND_MESH_RECT, 1) +
                                        "</c> [sa1/sa]Magnetic cell " + obj(IOKIND_FM_CELLSIZE, 1) + "</c> [sa2/sa]Electric cell " +
                                        obj(IOKIND_E_CELLSIZE, 1) + "</c> [sa3/sa]Thermal cell " + obj(IOKIND_T_CELLSIZE, 1) +
                                        "</c> [sa4/sa]Mechanical cell " + obj(IOKIND_M_CELLSIZE, 1) + "</c>");
    for (const char* prefix : {"*", "~"}) EXPECT_EQ(markup(std::string(prefix) + "mesh"), "") << prefix;
    EXPECT_EQ(markup(">mesh"), expected);
}

TEST_F(ListingTest, StageAndDataListingsFollowTheirRows)
{
    const std::string stages = markup("stages");
    // Relax takes no value: no blank and no value object before the first anchor
    EXPECT_EQ(sim->ListStageLine(0).find(obj(IOKIND_STAGE, 0) + "</c>[sa0/sa]</c> [sa1/sa]Stop: "), 0u) << sim->ListStageLine(0);
    EXPECT_EQ(sim->ListStageLine(1).find(obj(IOKIND_STAGE, 1) + "</c> [sa0/sa]" + sim->MakeInteractiveObjectText(IOKIND_STAGE_VALUE, 1)), 0u);
    for (int p = 0; p < 3; p++) EXPECT_NE(stages.find("\n" + sim->ListStageLine(p) + "\n"), std::string::npos) << p;
    // seven stop conditions on free anchors, five save conditions on tied ones
    const std::string stopRow = stages.substr(stages.find("apply to all stages : "));
    for (int n = 0; n < 7; n++) EXPECT_EQ(count_of(stopRow, "[a" + std::to_string(n) + "/a]"), 1) << n;
    EXPECT_EQ(count_of(stopRow, "[a7/a]"), 0);
    const std::string saveRow = stages.substr(stages.find("Data saving conditions"));
    for (int n = 0; n < 5; n++) EXPECT_EQ(count_of(saveRow.substr(0, saveRow.find('\n')), "[sa" + std::to_string(n) + "/sa]"), 1) << n;
    // the equation-sequence stage types are invisible and never offered
    const std::string addRow = stages.substr(stages.find("Add a stage"));
    for (int i = 0; i < sim->stageTypeTable.size(); i++) {
        const std::string object = sim->MakeInteractiveObjectText(IOKIND_STAGE_TYPE, sim->stageTypeTable.get_id_from_index(i).x);
        EXPECT_EQ(addRow.find(object) != std::string::npos, !sim->stageTypeTable[i].invisible) << i;
    }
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
    console("renamemesh cu copper");
    console("delstage 1");
    console("deldata 0");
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
    EXPECT_EQ(count_of(temp, "\n"), 5) << temp;
    EXPECT_EQ(temp.find(sim->ListMeshParamsTemperatureLine(0)), 0u);
    blocks.clear();
    sim->ListMeshParams("nosuch");
    EXPECT_TRUE(blocks.empty());
}

TEST_F(ListingTest, PlainTerminalShowsStateWordsAndLinesColumnsUp)
{
    const std::string meshes = console("mesh");
    EXPECT_EQ(meshes.find('\x1b'), std::string::npos);
    // the metal mesh has no magnetic cell
    EXPECT_NE(meshes.find("Mesh  cu  (red)"), std::string::npos) << meshes;
    EXPECT_NE(meshes.find("Magnetic cell  N/A  (red)"), std::string::npos) << meshes;
    for (const char* label : {"with rectangle", "Magnetic cell", "Electric cell", "Thermal cell", "Mechanical cell"})
        EXPECT_EQ(column_of(meshes, "Mesh  permalloy", label), column_of(meshes, "Mesh  cu", label)) << label << "\n" << meshes;

    const std::string modules = console("modules");
    const std::string permalloy = modules.substr(modules.find(" permalloy "));
    EXPECT_NE(permalloy.find(" demag   exchange "), std::string::npos) << modules;
    EXPECT_NE(permalloy.find(" aniuni  (red)"), std::string::npos) << modules;

    EXPECT_NE(console("data").find("Data save   On "), std::string::npos);
    console("savedataflag 0");
    EXPECT_NE(console("data").find("Data save   Off  (red)"), std::string::npos) << console("data");
    console("setdt 1e-13");
    EXPECT_NE(console("ode").find("Time Step:  100fs "), std::string::npos) << console("ode");

    const std::string stages = console("stages");
    for (const char* label : {"Stop:", "Save:"})
        EXPECT_EQ(column_of(stages, " 0. Relax", label), column_of(stages, " 2. Iequation", label)) << label << "\n" << stages;
    // display and its setting commands given without values show the display choices
    const std::string display = console("display");
    EXPECT_NE(display.find("Dual mesh display transparency"), std::string::npos) << display;
    EXPECT_EQ(console("displaytransparency"), display);
    EXPECT_EQ(column_of(display, " permalloy  display", "display options"), column_of(display, " cu  (red)", "display options"));
}

TEST_F(ListingTest, ColourTerminalGivesObjectsTheirBackgrounds)
{
    sim->SetDisplay(std::make_unique<RecordingTerminal>(out, true, blocks));
    const std::string modules = console("modules");
    // red (not added) and green (added) backgrounds, and no state words
    EXPECT_NE(modules.find(";101m aniuni "), std::string::npos) << modules;
    EXPECT_NE(modules.find(";42m demag "), std::string::npos) << modules;
    EXPECT_EQ(modules.find("(red)"), std::string::npos);
}

TEST(AnchorAlignment, TiedAnchorsLineUpByCodePoints)
{
    std::vector<std::vector<MarkupObject>> lines = {parse_markup("x[a0/a]one[a1/a]z"), parse_markup("\xC2\xB5\xC2\xB5\xC2\xB5[sa0/sa]1[sa1/sa]z"),
                                                    parse_markup("free[a0/a]q")};
    align_anchors(lines, false);
    const std::string a = render_terminal_line(lines[0], false), b = render_terminal_line(lines[1], false),
                      c = render_terminal_line(lines[2], false);
    EXPECT_EQ(a, "x  onez");
    EXPECT_EQ(b, "\xC2\xB5\xC2\xB5\xC2\xB5" "1  z");
    // a free anchor on a line of its own starts a column of its own
    EXPECT_EQ(c, "freeq");
}
