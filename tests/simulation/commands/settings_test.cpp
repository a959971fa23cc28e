// Settings set by "name value" and read back by "*name"; values out of bounds return the error.

#include "command_test_support.h"

#include <fstream>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

using namespace commandtest;

// Each row is sent as a console line that must print nothing, then read back through the query.
// The rows run in order on one simulation, so a later row starts from the state the earlier ones
// left.
TEST_F(CommandTest, SettingsAreSetAndReadBack)
{
    struct Case {
        std::string set;    // the line that sets it
        const char* read;   // the command that reads it back
        std::string value;  // what the client reads afterwards
    };
    std::filesystem::create_directories(dir / "data" / "run1");
    const std::string data = (dir / "data").string();
    // The path is given with backslashes while the expected read-back has forward slashes and a
    // closing slash, so the row covers both conversions.
    std::string backslashed = data + "/run1";
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    // Order matters for the folder: chdir moves to data/run1/, and the later savedatafile row with
    // a path moves it back up to data/, which the check after the loop relies on. That row also
    // shows that a name without an extension gets .txt ("out" reads back as "out.txt"), while
    // "results.dat" keeps its own.
    const Case cases[] = {
        {"iterupdate 250", "iterupdate", "250"},
        {"chdir " + backslashed, "chdir", data + "/run1/"},
        {"savedatafile results.dat", "savedatafile", "results.dat"},
        {"savedatafile " + data + "/out", "savedatafile", "out.txt"},
        {"saveimagefile img", "saveimagefile", "img"},
        {"savedataflag 0", "savedataflag", "0"},
        {"saveimageflag 1", "saveimageflag", "1"},
        {"dataprecision 8", "dataprecision", "8"},
        {"diskbufferlines 500", "diskbufferlines", "500"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console(c.set), "") << c.set;
        EXPECT_EQ(value(c.read), c.value) << c.set;
    }
    // the folder part of the data-file name became the working folder
    EXPECT_EQ(SimulationSharedData::directory, data + "/");
    // These look at the state itself, so a query that merely echoed the text it was given would
    // not pass.
    EXPECT_EQ(sim->imageSaveFileBase, "img");
    EXPECT_FALSE(sim->saveDataFlag);
    EXPECT_EQ(GetTextPrecision(), 8);

    // read-only values
    EXPECT_EQ(value("isrunning"), "0");
    EXPECT_EQ(value("stages"), "1");
    EXPECT_EQ(value("data"), std::to_string(sim->saveDataList.size()));
    EXPECT_EQ(console("*stages"), "");
}

TEST_F(CommandTest, OutOfBoundsSettingsStayAndReturnTheError)
{
    // kept is the value in force before the line runs, so the rows depend on the starting values
    // 6, 100 and 100.
    struct Case {
        const char* line;
        const char* read;
        const char* kept;
        const char* bound;
    };
    // Each value lies one below its minimum (5 under 6, 0 under 1, -1 under 0), which pins the
    // exact edge of the range.
    const Case cases[] = {
        {"dataprecision 5", "dataprecision", "6", "Parameter 0, Min : 6 to Max : 17"},
        {"diskbufferlines 0", "diskbufferlines", "100", "Parameter 0, Min : 1 to Max : N/A"},
        {"iterupdate -1", "iterupdate", "100", "Parameter 0, Min : 0 to Max : N/A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(script(std::string("*") + c.line), Strings{std::string("ERROR : Parameter out of bounds. Info : ") + c.bound});
        EXPECT_EQ(value(c.read), c.kept) << c.line;
    }
    EXPECT_EQ(GetTextPrecision(), 6);
}

// With no value, the folder and file commands print their current setting, whereas the flag
// command prints its help and gives its value only to a query.
TEST_F(CommandTest, SettingsWithoutValueShowTheCurrentOne)
{
    EXPECT_EQ(console("chdir"), "Current working directory : " + SimulationSharedData::directory + "\n");
    EXPECT_EQ(console("savedatafile"), "Current file for output data : " + SimulationSharedData::directory + "out_data.txt\n");
    EXPECT_EQ(console("saveimagefile"), "Current file image saving : " + SimulationSharedData::directory + "mesh_image\n");
    EXPECT_EQ(console("savedataflag"), help_of("savedataflag status", "Sets the data-saving flag.", "status"));
    EXPECT_EQ(value("savedataflag"), "1");

    // names saved one per line refuse line ends
    EXPECT_EQ(script("*saveimagefile a\rb"), Strings{"ERROR : Incorrect std::string. Info : saveimagefile"});
    EXPECT_EQ(sim->imageSaveFileBase, "mesh_image");
}

TEST_F(CommandTest, FilesAndFoldersThatCannotBeHadAreRefusedAtTheCommand)
{
    const std::string folder = SimulationSharedData::directory;
    std::filesystem::create_directories(dir / "locked");
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Permission bits do not stop root from writing, so the outcome is tested instead of assumed;
    // the row for the locked folder is added only when writing is really denied.
    const bool locked_is_writable = access((dir / "locked").c_str(), W_OK) == 0;  // (as root)
    struct Case {
        std::string line;
        std::string looked_for;
    };
    std::vector<Case> cases = {
        {"savedatafile /no/such/folder/x.txt", "no such folder: \"/no/such/folder/\""},
        {"saveimagefile /no/such/folder/img", "no such folder: \"/no/such/folder/\""},
        {"chdir /no/such/folder", "no such folder: \"/no/such/folder/\""},
        {"chdir " + (dir / "file.txt").string(), "\"" + (dir / "file.txt").string() + "/\" is a file, not a folder"},
    };
    // The chdir row above holds only the path; the file must exist before the loop runs, because
    // that row expects the "is a file" reason.
    std::ofstream(dir / "file.txt") << "x";
    if (!locked_is_writable)
        cases.push_back({"savedatafile " + (dir / "locked" / "x.txt").string(), "no file can be made in \"" + (dir / "locked").string() + "/\""});
    for (const Case& c : cases) {
        EXPECT_EQ(script("*" + c.line), Strings{"ERROR : Could not open file. Info : " + c.looked_for}) << c.line;
        // nothing changed
        EXPECT_EQ(value("savedatafile"), "out_data.txt") << c.line;
        // All three settings are compared after every row, since a path carries both a folder and
        // a name and a refusal must not apply just one of them.
        EXPECT_EQ(value("saveimagefile"), "mesh_image") << c.line;
        EXPECT_EQ(SimulationSharedData::directory, folder) << c.line;
    }
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);

    // a bare name goes to the working folder, which exists
    EXPECT_EQ(console("savedatafile fine"), "");
    EXPECT_EQ(value("savedatafile"), "fine.txt");
}
