// test: entries added to the local materials database from a mesh.

#include "command_test_support.h"

using namespace commandtest;

TEST_F(CommandTest, MaterialNamesThatWouldBreakTheDatabaseRowsAreRefused)
{
    ASSERT_EQ(console("addmdbentry permalloy py_local"), "Material added to local database.\n");
    const std::string file = sim->materialsDB.mdbFile;
    const std::string before = read(file);
    ASSERT_FALSE(before.empty());

    for (const std::string name : {"my\tmaterial", "a\tb\tc"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> returned = script(">addmdbentry permalloy " + name);
        ASSERT_EQ(returned.size(), 1u);
        EXPECT_NE(returned[0].find(ErrorReporter::error_message(ERRCODE_INCORRECTNAME)), std::string::npos) << returned[0];
        // the file keeps every row as it was, each with the header's number of columns
        EXPECT_EQ(read(file), before);
    }
    EXPECT_EQ(sim->materialsDB.find_entry("my"), -1);
    EXPECT_GT(sim->materialsDB.find_entry("py_local"), 0);
}
