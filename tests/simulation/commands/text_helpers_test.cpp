// Argument-field helpers: numbers cut from file names, unique mesh names, the leading mesh name.

#include "command_test_support.h"

#include "simulation/CommandText.h"
#include "text/StringUtils.h"

using namespace commandtest;

TEST(SplitTextAndNumbers, PiecesOfTheTable)
{
    struct Case {
        const char* text;
        Strings pieces;
    };
    const Case cases[] = {
        {"my file.txt 0 1 2", {"my file.txt", "0 1 2"}},
        {"run 5 data.txt 0 1", {"run", "5", "data.txt", "0 1"}},
        {"file.txt", {"file.txt"}},
        {"a 1", {"a", "1"}},
        {"1 2 x 3", {"1 2", "x", "3"}},
        {"1 2 x", {"1 2", "x"}},
        {"ab 12 34", {"ab", "12 34"}},
        {"12ab cd", {"12ab cd"}},
        {"   ", {""}},
        {"", {}},
        // trailing spaces leave every piece; after two spaces the second one is tested
        {"out.txt 3 4  ", {"out.txt", "3 4"}},
        {"a  1", {"a  1"}},
        // a group needs a space or the end of the text: "2x" is no number
        {"v2x 5", {"v2x", "5"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitTextAndNumbers(c.text), c.pieces) << '"' << c.text << '"';
}

TEST(MakeUniqueName, CountsUpATrailingNumber)
{
    auto taken_of = [](Strings names) {
        return [names](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    };
    EXPECT_EQ(MakeUniqueName("free", taken_of({"permalloy"})), "free");
    EXPECT_EQ(MakeUniqueName("permalloy", taken_of({"permalloy", "permalloy_1"})), "permalloy_2");
    EXPECT_EQ(MakeUniqueName("a_b", taken_of({"a_b"})), "a_b_1");
    EXPECT_EQ(MakeUniqueName("mesh_09", taken_of({"mesh_09"})), "mesh_10");
    EXPECT_EQ(MakeUniqueName("m_", taken_of({"m_"})), "m__1");
    // a number too long for any integer type still counts up
    EXPECT_EQ(MakeUniqueName("m_99999999999999999999", taken_of({"m_99999999999999999999"})), "m_100000000000000000000");
}

TEST(NormalizePathSeparators, CollapsesInnerRuns)
{
    EXPECT_EQ(NormalizePathSeparators("C:\\data\\\\run"), "C:/data/run");
    EXPECT_EQ(NormalizePathSeparators("a//b/"), "a/b/");
    EXPECT_EQ(NormalizePathSeparators("a//"), "a//");
}

TEST_F(CommandTest, EnsureMeshNameFirstTakesTheFirstMeshName)
{
    ASSERT_FALSE(sim->SMesh.AddMesh("M2", MESHTYPE_FERROMAGNETIC, Rect(DBL3(1e-6, 0, 0), DBL3(1.04e-6, 40e-9, 10e-9))));
    const std::string focus = sim->SMesh.GetMeshFocus();
    ASSERT_NE(focus, "M2");

    Strings fields = {"<M>", "M2", "permalloy"};
    EXPECT_TRUE(sim->EnsureMeshNameFirst(fields, false));
    EXPECT_EQ(fields, (Strings{"M2", "<M>", "permalloy"}));

    fields = {"<M>"};
    EXPECT_FALSE(sim->EnsureMeshNameFirst(fields, false));
    EXPECT_EQ(fields, (Strings{focus, "<M>"}));

    fields = {};
    EXPECT_FALSE(sim->EnsureMeshNameFirst(fields, false));
    EXPECT_EQ(fields, Strings{focus});

    // the super-mesh's handle only where it is allowed
    fields = {"Relax", "supermesh"};
    EXPECT_FALSE(sim->EnsureMeshNameFirst(fields, false));
    EXPECT_EQ(fields, (Strings{focus, "Relax", "supermesh"}));
    fields = {"Relax", "supermesh"};
    EXPECT_TRUE(sim->EnsureMeshNameFirst(fields, true));
    EXPECT_EQ(fields, (Strings{"supermesh", "Relax"}));

    EXPECT_EQ(sim->MakeUniqueMeshName("M2"), "M2_1");
    EXPECT_EQ(sim->MakeUniqueMeshName("M3"), "M3");
}

// The nearest names by edit distance with case ignored, within a quarter of the name's length (at
// least one edit, at most three), nearest first, three at most; a name near none gives none.
TEST(SimilarCommandNames, NearestNamesOfTheTable)
{
    vector_key<CommandSpec> table;
    for (const char* name : {"", "setfield", "setfieldequation", "setangle", "cellsize", "ecellsize", "tcellsize", "mcellsize", "run"})
        table.push_back(CommandSpec(), name);
    struct Case {
        const char* name;
        Strings nearest;
    };
    const Case cases[] = {
        {"setfeld", {"setfield"}},
        {"SetField", {"setfield"}},
        {"celsize", {"cellsize"}},
        // equally near names keep the table's order, three at most
        {"xcellsize", {"cellsize", "ecellsize", "tcellsize"}},
        {"rnu", {}},
        {"rum", {"run"}},
        {"setfieldequatoin", {"setfieldequation"}},
        {"zzzzzz", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SimilarCommandNames(table, c.name), c.nearest) << c.name;
    EXPECT_EQ(UnknownCommandText(table, ""), "");
}

