// File names of the commands: a relative name, with or without a folder part, is a file of the
// working folder, never of the process's current folder; and the materials database reads only
// regular files of a database's size.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "../run/run_test_support.h"
#include "platform/Files.h"
#include "simulation/mask_test_support.h"

namespace relative_names_test {

namespace fs = std::filesystem;
using namespace runtest;

class RelativeNamesTest : public RunTest {
protected:
    // the error text a script client receives for the line (sent with the return flag): empty on
    // success
    std::string line(const std::string& text)
    {
        const std::vector<std::string> returned = sim->ExecuteScriptCommand("*" + text);
        return returned.size() == 1 && returned[0].rfind("ERROR", 0) == 0 ? returned[0] : std::string();
    }
};

TEST_F(RelativeNamesTest, RelativeFoldersAreTakenInTheWorkingFolder)
{
    // a folder name the process's current folder does not hold
    const std::string sub = "relsub_" + std::to_string(getpid());
    const fs::path current = fs::current_path();
    ASSERT_NE(fs::canonical(current), fs::canonical(dir));
    ASSERT_FALSE(fs::exists(current / sub));
    fs::create_directories(dir / sub / "deeper");

    const struct {
        std::string line;
        fs::path made;
    } cases[] = {
        {"savesim " + sub + "/state", dir / sub / "state.tvm"},
        {"dp_sequence 0 1 1 3", {}},
        {"dp_save " + sub + "/data 0", dir / sub / "data.txt"},
        {"dp_saveasrow " + sub + "\\row 0", dir / sub / "row.txt"},
        {"dp_newfile " + sub + "/empty", dir / sub / "empty.txt"},
        {"saveovf2mag m1 " + sub + "/mag", dir / sub / "mag.ovf"},
        {"savecomment " + sub + "/notes first run", dir / sub / "notes.txt"},
        {"materialsdatabase " + sub + "/mdb.txt", dir / sub / "mdb.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line(c.line), "") << c.line;
        if (!c.made.empty()) {
            EXPECT_TRUE(fs::is_regular_file(c.made)) << c.line;
        }
    }
    // files read from a relative folder: a temperature dependence and a mask
    std::ofstream(dir / sub / "ms.txt") << "0\t1\n300\t0.9\n";
    EXPECT_EQ(line("setparamtemparray m1 Ms " + sub + "/ms"), "");
    masktest::write_half_mask(dir / sub / "mask.png");
    EXPECT_EQ(line("loadmaskfile m1 " + sub + "/mask"), "");
    EXPECT_EQ(sim->materialsDB.mdbFile, (dir / sub / "mdb.txt").string());
    EXPECT_EQ(read(sub + "/notes.txt"), "first run\n");
    EXPECT_FALSE(fs::exists(current / sub));
    // the working folder stays where it was: saving elsewhere does not move it
    EXPECT_EQ(SimulationSharedData::directory, dir.string() + "/");

    // loading from a folder inside the working folder moves there
    EXPECT_EQ(line("loadsim " + sub + "/state"), "");
    EXPECT_EQ(SimulationSharedData::directory, (dir / sub).string() + "/");
    // and the folder commands take a relative folder inside the working folder too
    EXPECT_EQ(line("chdir deeper"), "");
    EXPECT_EQ(SimulationSharedData::directory, (dir / sub / "deeper").string() + "/");
    EXPECT_EQ(line("savesim again"), "");
    EXPECT_TRUE(fs::is_regular_file(dir / sub / "deeper" / "again.tvm"));
    fs::create_directories(dir / sub / "deeper" / "out");
    EXPECT_EQ(line("savedatafile out/rows"), "");
    EXPECT_EQ(SimulationSharedData::directory, (dir / sub / "deeper" / "out").string() + "/");
    EXPECT_EQ(sim->savedataFile, "rows.txt");
    // a full path is taken as it is
    EXPECT_EQ(line("chdir " + dir.string()), "");
    EXPECT_EQ(SimulationSharedData::directory, dir.string() + "/");
    EXPECT_FALSE(fs::exists(current / sub));
    EXPECT_FALSE(fs::exists(current / "deeper"));
    EXPECT_FALSE(fs::exists(current / "out"));
}

// Files the database must not read whole are refused at once with the load error, the reason
// first in the Info; the database in use, its table and its file stay as they were.
TEST_F(RelativeNamesTest, TheMaterialsDatabaseReadsOnlyRegularFilesOfADatabasesSize)
{
    MaterialsDB& db = sim->materialsDB;
    ASSERT_FALSE(db.entries.empty());
    const std::string inUse = db.mdbFile;
    const TextTable table = db.entries;
    const std::string bytes = read("Tavik Data/TavikMDB.txt");
    ASSERT_FALSE(bytes.empty());

    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    write("huge.txt", "");
    fs::resize_file(dir / "huge.txt", MDB_MAX_FILE_BYTES + 1);
    write("notes.txt", "a\tb\tc\n");
    write("locked.txt", "Name\tkept\n");
    ASSERT_EQ(chmod(path("locked.txt").c_str(), 0), 0);
    const bool lockedIsReadable = access(path("locked.txt").c_str(), R_OK) == 0; // (as root)

    struct Case {
        std::string name, error;
    };
    std::vector<Case> cases = {
        {"/dev/zero", "Could not load file. Info : \"/dev/zero\" : a device, not a regular file"},
        {"/dev/urandom", "Could not load file. Info : \"/dev/urandom\" : a device, not a regular file"},
        {"fifo", "Could not load file. Info : \"" + fifo + "\" : a FIFO, not a regular file"},
        {"huge.txt", "Could not load file. Info : \"" + path("huge.txt") + "\" : larger than "},
        {"notes.txt", "Incorrect arrays. Info : \"" + path("notes.txt") + "\" : not a materials database"},
    };
    if (!lockedIsReadable)
        cases.push_back({"locked.txt", "Could not load file. Info : \"" + path("locked.txt") + "\" : cannot be read"});
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = line("materialsdatabase " + c.name);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
        EXPECT_EQ(answer.rfind("ERROR : " + c.error, 0), 0u) << c.name << ": " << answer;
        EXPECT_EQ(db.mdbFile, inUse) << c.name;
        EXPECT_EQ(db.entries, table) << c.name;
    }
    EXPECT_EQ(read("Tavik Data/TavikMDB.txt"), bytes);
    // an existing file that cannot be read is never replaced by an empty database
    ASSERT_EQ(chmod(path("locked.txt").c_str(), 0600), 0);
    EXPECT_EQ(read("locked.txt"), "Name\tkept\n");
    EXPECT_TRUE(fs::is_fifo(fifo));

    // the database in use turned into a FIFO: a refresh is refused as well, the table kept
    fs::remove(inUse);
    ASSERT_EQ(mkfifo(inUse.c_str(), 0600), 0);
    EXPECT_EQ(line("refreshmdb").rfind("ERROR : Could not load file.", 0), 0u);
    EXPECT_EQ(db.entries, table);
    fs::remove(inUse);
}

} // namespace relative_names_test
