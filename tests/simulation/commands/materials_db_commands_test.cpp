// test: entries added to the local materials database from a mesh.

#include "command_test_support.h"

#include <algorithm>
#include <sstream>

using namespace commandtest;

TEST_F(CommandTest, MaterialNamesThatWouldBreakTheDatabaseRowsAreRefused)
{
    ASSERT_EQ(console("addmdbentry permalloy py_local"), "Material added to local database.\n");
    const std::string file = sim->materialsDB.mdbFile;
    const std::string before = read(file);
    ASSERT_FALSE(before.empty());

    // a tab in a command line separates fields as a blank does: it never reaches a row of the
    // tab-separated file, whose rows keep the header's number of columns
    auto columns = [](const std::string& line) { return std::count(line.begin(), line.end(), '\t'); };
    for (const std::string name : {"my\tmaterial", "a\tb\tc"}) {
        SCOPED_TRACE(name);
        console("addmdbentry permalloy " + name);
        std::string spaced = name;
        std::replace(spaced.begin(), spaced.end(), '\t', ' ');
        EXPECT_GT(sim->materialsDB.find_entry(spaced), 0);
        std::istringstream rows(read(file));
        std::string header, row;
        std::getline(rows, header);
        while (std::getline(rows, row)) {
            if (!row.empty()) {
                EXPECT_EQ(columns(row), columns(header)) << row;
            }
        }
    }
    EXPECT_EQ(sim->materialsDB.find_entry("my"), -1);
    EXPECT_GT(sim->materialsDB.find_entry("py_local"), 0);
}
