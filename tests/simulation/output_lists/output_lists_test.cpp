/*
 * Checks the two lists of output data, the one to save and the one shown in the data box, from
 * adding and editing entries to showing and reloading them. Each test starts from the fixture's
 * new simulation with both lists emptied, so entries sit at the positions in which the test adds
 * them. The save list is shared static data reached through saveList(), while the data box list
 * belongs to the simulation. The data box tests run one check routine against two displays, and
 * the last test sends the lists and the display through text and back.
 */
#include "../output_test_support.h"
#include "ui/WindowDisplay.h"

using outputtest::MESH;
using outputtest::OutputTest;

namespace {

const Rect WHOLE(DBL3(), DBL3(80e-9, 80e-9, 10e-9));
const Rect PART(DBL3(10e-9, 20e-9, 0), DBL3(30e-9, 40e-9, 10e-9));

// both lists as a simulation file holds them
struct ListsFile : public ProgramState<ListsFile, std::tuple<vector_lut<DatumConfig>, vector_lut<DatumConfig>>, std::tuple<>> {
    // Binds to the live lists instead of holding copies: the save list is static and the data box
    // list is the caller's, so the simulation owning dataBox must outlive this object.
    explicit ListsFile(vector_lut<DatumConfig>& dataBox)
        : ProgramState(this, {SavedMember<vector_lut<DatumConfig>>(&SimulationSharedData::saveDataList, "saveDataList"),
                              SavedMember<vector_lut<DatumConfig>>(&dataBox, "dataBoxList")})
    {}
    void after_load() override {}
    std::string save() const
    {
        std::ostringstream os(std::ios::out | std::ios::binary);
        save_state(os);
        // The closing line is written here, after save_state, so that load() gets it with the
        // rest; the display's text at the end of the last test is closed the same way.
        os << "end type\n";
        return os.str();
    }
    bool load(const std::string& text)
    {
        std::istringstream is(text, std::ios::in | std::ios::binary);
        return load_state(is);
    }
};

} // namespace

TEST_F(OutputTest, SaveDataEntryRules)
{
    struct Case {
        const char* name;
        std::string handle, mesh;
        Rect given;
        bool stored;
        std::string storedMesh;
        Rect storedRect;
    };
    const Case cases[] = {
        {"a null rectangle becomes the whole mesh", "<M>", MESH, Rect(), true, MESH, WHOLE},
        {"a rectangle is kept", "<M>", MESH, PART, true, MESH, PART},
        {"a boxless kind drops the rectangle", "Ha", MESH, PART, true, MESH, Rect()},
        {"a meshless kind drops the mesh name", "time", MESH, PART, true, "", Rect()},
        {"a meshless kind needs no mesh", "time", "nowhere", Rect(), true, "", Rect()},
        {"an unknown mesh is refused", "<M>", "nowhere", Rect(), false, "", Rect()},
        {"an unknown mesh is refused for a boxless kind", "Ha", "", Rect(), false, "", Rect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for every case, so that the entry under test is at index 0 and the one edited
        // later at index 1.
        saveList().clear();
        sim->AddSaveDataEntry(id(c.handle), c.mesh, c.given);
        ASSERT_EQ(saveList().size(), c.stored ? 1 : 0);
        // A refused case leaves nothing to inspect; refusal by an edit is checked after the loop.
        if (!c.stored) continue;
        EXPECT_EQ(saveList()[0].datumId, id(c.handle));
        EXPECT_EQ(saveList()[0].meshName, c.storedMesh);
        EXPECT_EQ(saveList()[0].rectangle, c.storedRect);

        // editing applies the same rules in place
        sim->AddSaveDataEntry(id("iter"), "", Rect());
        sim->EditSaveDataEntry(1, id(c.handle), c.mesh, c.given);
        EXPECT_EQ(saveList()[1].meshName, c.storedMesh);
        EXPECT_EQ(saveList()[1].rectangle, c.storedRect);
    }

    // an edit outside the list, or one the rules refuse, changes nothing
    saveList().clear();
    sim->AddSaveDataEntry(id("iter"), "", Rect());
    // With one entry in the list, index 1 is just past the end and -1 just before the start; index
    // 0 exists, but the edit names an unknown mesh.
    sim->EditSaveDataEntry(1, id("time"), "", Rect());
    sim->EditSaveDataEntry(-1, id("time"), "", Rect());
    sim->EditSaveDataEntry(0, id("<M>"), "nowhere", Rect());
    ASSERT_EQ(saveList().size(), 1);
    EXPECT_EQ(saveList()[0].datumId, id("iter"));
}

TEST_F(OutputTest, MeshRectangleChangeRescalesEntriesOfThatMesh)
{
    ASSERT_FALSE(sim->SMesh.AddMesh("other", MESHTYPE_FERROMAGNETIC, Rect(DBL3(0, 0, 20e-9), DBL3(80e-9, 80e-9, 30e-9))));
    sim->AddSaveDataEntry(id("<M>"), MESH, PART);
    sim->AddSaveDataEntry(id("Ha"), MESH, Rect());
    sim->AddSaveDataEntry(id("<M>"), "other", PART);
    sim->AddDataBoxEntry(DatumConfig(id("<M>"), MESH, PART));
    sim->AddDataBoxEntry(DatumConfig(id("<M>"), MESH, Rect()));

    // the callback of a change of mesh rectangle, as the super-mesh calls it
    const Rect old = mesh().GetMeshRect();
    // The old rectangle is copied before this call, since the rescaling needs the extents from
    // both before and after the change.
    ASSERT_FALSE(mesh().SetMeshRect(Rect(old.s, DBL3(old.e.x * 2, old.e.y, old.e.z))));
    sim->UpdateDataRectanglesForMesh(MESH, old);

    // The x extent goes from 80 to 160 nm, a ratio of 2, so PART's x range of 10 to 30 nm becomes
    // 20 to 60 nm; y and z have a ratio of 1 and stay. Null rectangles stay null, and the entry of
    // "other" is untouched.
    const Rect doubled(DBL3(20e-9, 20e-9, 0), DBL3(60e-9, 40e-9, 10e-9));
    EXPECT_EQ(saveList()[0].rectangle, doubled);
    EXPECT_TRUE(saveList()[1].rectangle.is_null());
    EXPECT_EQ(saveList()[2].rectangle, PART);
    EXPECT_EQ(sim->dataBoxList[0].rectangle, doubled);
    EXPECT_TRUE(sim->dataBoxList[1].rectangle.is_null());

    // an axis of no extent has no ratio: it keeps its coordinates rather than becoming NaN
    sim->UpdateSaveDataRectangles(Rect(DBL3(), DBL3(80e-9, 80e-9, 0)), Rect(DBL3(), DBL3(40e-9, 80e-9, 10e-9)), MESH);
    // Here x shrinks from 80 to 40 nm, taking 20 to 60 nm back to 10 to 30 nm, while z, which had
    // no extent, keeps 0 to 10 nm.
    EXPECT_EQ(saveList()[0].rectangle, Rect(DBL3(10e-9, 20e-9, 0), DBL3(30e-9, 40e-9, 10e-9)));
}

TEST_F(OutputTest, RenamingAndRemovingAMesh)
{
    sim->AddSaveDataEntry(id("<M>"), MESH, Rect());
    sim->AddSaveDataEntry(id("time"), "", Rect());
    sim->AddSaveDataEntry(id("Ha"), MESH, Rect());
    sim->AddDataBoxEntry(DatumConfig(id("<M>"), MESH, Rect()));
    sim->AddDataBoxEntry(DatumConfig(id("time")));
    sim->AddDataBoxEntry(DatumConfig(id("Ha"), MESH, Rect()));

    sim->RenameMeshInSaveDataList(MESH, "py");
    sim->RenameMeshInDataBoxList(MESH, "py");
    for (auto* list : {&saveList(), &sim->dataBoxList}) {
        EXPECT_EQ((*list)[0].meshName, "py");
        EXPECT_EQ((*list)[1].meshName, "");
        EXPECT_EQ((*list)[2].meshName, "py");
    }
    // Removal must go by the new name, as no entry holds the old one any more. The entries to go
    // are on both sides of the one that stays.
    sim->RemoveMeshFromSaveDataList("py");
    sim->RemoveMeshFromDataBoxList("py");
    for (auto* list : {&saveList(), &sim->dataBoxList}) {
        ASSERT_EQ(list->size(), 1);
        EXPECT_EQ((*list)[0].datumId, id("time"));
    }
}

// the same lines whichever display shows them
class DataBoxTest : public OutputTest {
protected:
    void check_lines();
};

TEST_F(DataBoxTest, LinesOfTheTerminalConsole) { check_lines(); }

TEST_F(DataBoxTest, LinesOfTheWindowedConsole)
{
    // The display is replaced before any entry is added, because check_lines() takes its reference
    // to the box from sim->TD.
    sim->SetDisplay(std::make_unique<WindowDisplay>());
    check_lines();
}

void DataBoxTest::check_lines()
{
    sim->SMesh.odeSolver.time = 1.5e-9;
    // The markup shared by all cases; what follows it is the entry's identifier, its position in
    // the list and its mesh name, with a blank where there is none.
    const std::string open = "<b>[tc0,0,0,1/tc][io3,";
    struct Case {
        const char* name;
        DatumConfig datum;
        std::string markup;
    };
    const Case cases[] = {
        {"meshless", DatumConfig(id("time"), MESH, Rect()), open + "0,0, /io]Time : </io></b>"},
        {"bound to a mesh", DatumConfig(id("<M>"), MESH, Rect()), open + "1,1,permalloy/io]<permalloy> <M> : </io></b>"},
        {"mesh-bound without a mesh name", DatumConfig(id("<M>")), open + "2,2, /io]<M> : </io></b>"},
    };
    for (const Case& c : cases) sim->AddDataBoxEntry(c.datum);
    // an id without a kind adds nothing
    sim->AddDataBoxEntry(DatumConfig(39));
    sim->AddDataBoxEntry(DatumConfig(1000));
    ASSERT_EQ(sim->dataBoxList.size(), 3);

    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(sim->DataBoxLineMarkup(cases[i].datum, i, i), cases[i].markup);
    }

    // the box: one line per entry before its last empty line, label then value
    TavikDisplay& box = *sim->TD;
    // Three entries and the empty last line make four.
    ASSERT_EQ(box.DataBoxLineCount(), 4);
    EXPECT_EQ(box.DataBoxLineText(0), "Time : 1.5ns");
    // The value is the magnetisation the fixture sets in every cell, 8e5 A/m along z.
    EXPECT_EQ(box.DataBoxLineText(1), "<permalloy> <M> : 0A/m, 0A/m, 800kA/m");
    EXPECT_EQ(box.DataBoxLineText(3), "");

    // values are refreshed in place
    sim->SMesh.odeSolver.time = 2e-12;
    sim->UpdateDataBoxValues();
    EXPECT_EQ(box.DataBoxLineText(0), "Time : 2ps");
    // Still two objects, label and value, so the refresh replaced the value's text and did not
    // append another.
    ASSERT_EQ(box.DataBoxLines().lines[0].size(), 2);
    EXPECT_EQ(box.DataBoxLines().lines[0].objects[1].text, "2ps");

    // rebuilt from the list: identifiers stay with their entries, positions follow the list
    sim->dataBoxList.erase(0);
    sim->RebuildDataBox();
    ASSERT_EQ(box.DataBoxLineCount(), 3);
    EXPECT_EQ(box.DataBoxLineText(0), "<permalloy> <M> : 0A/m, 0A/m, 800kA/m");
    // The erased entry had identifier 0, so the remaining first entry still has identifier 1 but
    // is now at position 0, giving "1,0".
    EXPECT_EQ(sim->DataBoxLineMarkup(sim->dataBoxList[0], sim->dataBoxList.get_id_from_index(0).y, 0),
              open + "1,0,permalloy/io]<permalloy> <M> : </io></b>");

    // clearing the screen keeps the data box's lines
    sim->TD->PrintPlain("some text");
    sim->ClearScreen();
    EXPECT_EQ(box.DataBoxLineCount(), 3);
}

TEST_F(OutputTest, HandlesBetweenPercentSigns)
{
    sim->SMesh.odeSolver.time = 1.5e-9;
    sim->SMesh.odeSolver.iteration = 250;
    struct Case {
        std::string text, result;
    };
    // Signs pair from left to right, and a pair around an unknown name is kept and used up. In
    // "100% of %iter%" the first two signs enclose " of ", which leaves "iter%" with a single
    // sign, so nothing is replaced.
    const Case cases[] = {
        {"t = %time%, n = %iter%.", "t = 1.5ns, n = 250."},
        {"%iter%%time%", "2501.5ns"},
        {"%nothing% %iter%", "%nothing% 250"},
        {"100% of %iter%", "100% of %iter%"},
        {"%%iter%", "%%iter%"},
        {"50%", "50%"},
        {"%", "%"},
        {"", ""},
        // a mesh quantity is of the first mesh
        {"%<M>%", "0A/m, 0A/m, 800kA/m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sim->ReplaceDataNamesWithValues(c.text), c.result);
    }
}

TEST_F(OutputTest, QueriesOfTheModulesAndTrackers)
{
    sim->InstallOutputDataQueries();
    sim->AddSaveDataEntry(id("e_exch"), MESH, Rect());
    sim->AddSaveDataEntry(id("e_anis"), MESH, PART);
    sim->AddSaveDataEntry(id("time"), "", Rect());

    const MeshBase* m = &mesh();
    EXPECT_TRUE(sim->SMesh.IsOutputDataSet(id("e_exch"), m));
    // The null rectangle was stored as the whole mesh, and that does not count as having a
    // rectangle.
    EXPECT_FALSE(sim->SMesh.IsOutputDataSet_withRect(id("e_exch"), m));
    EXPECT_TRUE(sim->SMesh.IsOutputDataSet_withRect(id("e_anis"), m));
    EXPECT_FALSE(sim->SMesh.IsOutputDataSet(id("e_zee"), m));

    const auto rects = sim->SMesh.GetOutputDataRects();
    // One element per entry in list order, the meshless "time" included, so index 1 is "e_anis".
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[1].first, id("e_anis"));
    EXPECT_EQ(rects[1].second, PART);
}

TEST_F(OutputTest, ListsSaveAndLoadBackIdentically)
{
    sim->AddSaveDataEntry(id("time"), "", Rect());
    sim->AddSaveDataEntry(id("<M>"), MESH, PART);
    sim->AddSaveDataEntry(id("Ha"), MESH, Rect());
    sim->AddDataBoxEntry(DatumConfig(id("iter")));
    sim->AddDataBoxEntry(DatumConfig(id("<M>"), MESH, WHOLE));
    // Leaves an entry whose identifier differs from its position, so the saved list is not just
    // numbered from zero.
    sim->dataBoxList.erase(0);

    ListsFile file(sim->dataBoxList);
    const std::string saved = file.save();
    saveList().clear();
    sim->dataBoxList.clear();
    ASSERT_TRUE(file.load(saved));
    // Both lists were emptied before loading, so equal text can only come from what load()
    // restored.
    EXPECT_EQ(file.save(), saved);
    ASSERT_EQ(saveList().size(), 3);
    EXPECT_EQ(saveList()[1].rectangle, PART);
    ASSERT_EQ(sim->dataBoxList.size(), 1);
    EXPECT_EQ(sim->dataBoxList[0].meshName, MESH);

    // the display saves and loads back too
    std::ostringstream os(std::ios::out | std::ios::binary);
    sim->TD->save_state(os);
    std::istringstream is(os.str() + "end type\n", std::ios::in | std::ios::binary);
    ASSERT_TRUE(sim->TD->load_state(is));
    std::ostringstream again(std::ios::out | std::ios::binary);
    sim->TD->save_state(again);
    EXPECT_EQ(again.str(), os.str());
}
