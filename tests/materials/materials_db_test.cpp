// The materials database: its file (making, repairing, reading and storing it), its entries and
// the exchange formats of the online database (through a stand-in for the web host).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "materials/MaterialsDB.h"
#include "materials/MeshParamsTables.h"
#include "text/StringUtils.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own folder and a database already opened on a default file. The helpers
// build rows and file text in the layout the database itself stores, so tests can compare a stored
// file with the expected table byte for byte.
class MaterialsDBTest : public ::testing::Test {
protected:
    fs::path dir;
    // The parameter list handed over here decides which parameter columns the database expects;
    // header() asks the same object for them.
    MaterialsDB db{params_for_meshtype(MESHPARAMLIST_MATERIALSDB)};

    void SetUp() override
    {
        // The process id and the test name together keep test processes that run at the same time
        // out of each other's folders.
        dir = fs::path(::testing::TempDir()) /
              ("mdb_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an aborted run could carry the same name;
        // its files would make the first open find a database that should not be there.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // the default database of a user folder is in use, as after the program's start
        ASSERT_FALSE(db.Open((dir / "user/").string()));
    }
    void TearDown() override { fs::remove_all(dir); }

    // Binary mode keeps line ends as they are on disk, which the byte comparisons need. A file
    // that cannot be opened reads as an empty string.
    static std::string read(const fs::path& p)
    {
        std::ifstream is(p, std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next call reads it. Former contents are replaced.
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // Tells a file that was left alone from one replaced by another file with the same bytes,
    // which a comparison of contents could not show.
    static ino_t inode(const fs::path& p)
    {
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_ino;
    }
    // the header of a fresh file
    std::vector<std::string> header()
    {
        // Fixed columns come first, then each parameter's column with its DOI column right behind
        // it: the reference of the value at index i is at i + 1.
        std::vector<std::string> h = MaterialsDB::fixed_column_names();
        for (const std::string& name : db.expected_column_names()) {
            h.push_back(name);
            h.push_back("DOI");
        }
        return h;
    }
    // an entry row of the full width: name, type, values "N/A" except the given columns
    std::vector<std::string> entry(const std::string& name, const std::string& type, const std::string& state = "LOCAL")
    {
        // The six cells follow the order of the fixed columns: name, formula, type, description,
        // contributor, status.
        std::vector<std::string> row = {name, "Fe", type, "iron", "me", state};
        // The resize fills every cell after the sixth, values and DOI cells alike.
        row.resize(header().size(), "N/A");
        return row;
    }
    // Returns void because ASSERT_GE needs it. The column is looked up in the header of a fresh
    // file, so this suits rows in that order, not those of a table whose columns were rearranged
    // by a repair.
    void set_cell(std::vector<std::string>& row, const std::string& column, const std::string& value)
    {
        const int at = find_string_index(header(), column);
        ASSERT_GE(at, 0) << column;
        row[at] = value;
    }
    // Every row ends with a newline, the last one too, and a row without cells becomes an empty
    // line.
    std::string file_of(const TextTable& table)
    {
        std::string text;
        for (const auto& row : table) text += JoinText(row, "\t") + "\n";
        return text;
    }
};

TEST_F(MaterialsDBTest, FirstOpenMakesFolderAndHeaderOnlyFile)
{
    // Hides the fixture's member, which SetUp has already opened; this one has not touched any
    // file yet.
    MaterialsDB db{params_for_meshtype(MESHPARAMLIST_MATERIALSDB)};
    // Neither this folder nor its parent exists yet, so the open has to make both.
    const fs::path user = dir / "Documents" / "Tavik Data/";
    EXPECT_FALSE(db.Open(user.string()));
    ASSERT_TRUE(fs::exists(user / "TavikMDB.txt"));
    // The header is row 0 of the table, so a database without materials has one row and the first
    // material is at index 1.
    ASSERT_EQ(db.entries.size(), 1u);
    const std::vector<std::string>& h = db.entries[0];
    // Six fixed columns and 30 parameters with two columns each: 6 + 30 * 2 = 66.
    ASSERT_EQ(h.size(), 66u);
    EXPECT_EQ(h[6], "grel");
    EXPECT_EQ(h[10], "Ms (A/m)");
    EXPECT_EQ(h[11], "DOI");
    EXPECT_EQ(find_string_index(h, "muB (uB)") >= 0 && find_string_index(h, "shc (J/kgK)") >= 0, true);
    // "Name" is the first cell of the header, so a search that included row 0 would find it there.
    EXPECT_EQ(db.find_entry("Name"), -1);

    // a new file while the file in use cannot be read: written, but the switch fails
    MaterialsDB fresh{params_for_meshtype(MESHPARAMLIST_MATERIALSDB)};
    // The path is set directly, without an open, so that the file in use is one whose folder does
    // not exist.
    fresh.mdbFile = (dir / "unreadable" / "db.txt").string();
    EXPECT_EQ(fresh.SwitchDataBase((dir / "new.txt").string()).error_code, ERRCODE_FILE_LOAD);
    EXPECT_TRUE(fs::exists(dir / "new.txt"));
    EXPECT_EQ(fresh.mdbFile, (dir / "unreadable" / "db.txt").string());
}

TEST_F(MaterialsDBTest, RepairRemovesUnknownAndAddsMissingColumns)
{
    // a file without the Ms columns, and with an unknown Foo column before A
    std::vector<std::string> h = header();
    // Two columns go and two come in at the same place, so the width stays 66: the mismatch shows
    // in the names, not in the count.
    const int ms = find_string_index(h, "Ms (A/m)");
    h.erase(h.begin() + ms, h.begin() + ms + 2);
    h.insert(h.begin() + ms, {"Foo", "DOI"});
    std::vector<std::string> full(h.size(), "N/A");
    full[0] = "iron";
    full[2] = "ferromagnetic";
    full[5] = "LOCAL";
    // This value stands under Foo, at the index where Ms is in a fresh file. It must vanish with
    // its column and not be taken for an Ms.
    full[ms] = "42";
    const int a = find_string_index(h, "A (J/m)");
    full[a] = "2.1e-11";
    // Three cells, which end before the Status column and so before any column the repair removes
    // or adds.
    std::vector<std::string> shorter = {"short", "x", "metal"};
    const fs::path file = dir / "old.txt";
    write(file, file_of({h, full, shorter}));

    EXPECT_FALSE(db.SwitchDataBase(file.string()));
    const TextTable& t = db.entries;
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].size(), 66u);
    EXPECT_EQ(find_string_index(t[0], "Foo"), -1);
    // the known columns keep their order; the missing one comes last
    EXPECT_EQ(t[0][64], "Ms (A/m)");
    EXPECT_EQ(t[0][65], "DOI");
    // With Foo and its DOI gone, A moves from index 12 to 10; finding its value under the new
    // header shows that rows are rearranged together with the header.
    EXPECT_EQ(t[1][find_string_index(t[0], "A (J/m)")], "2.1e-11");
    EXPECT_EQ(t[1][64], "N/A");
    EXPECT_EQ(t[1].size(), 66u);
    EXPECT_EQ(find_string_index(t[1], "42"), -1);
    // a row too short for the columns keeps its cells
    EXPECT_EQ(t[2], shorter);
    // the file on disk is the repaired table
    EXPECT_EQ(read(file), file_of(t));

    // a file that already matches is not written again
    const ino_t before = inode(file);
    // The repaired file has Ms last, unlike a fresh one, and still counts as matching: the order
    // of the columns is no reason for a rewrite.
    EXPECT_FALSE(db.SwitchDataBase(file.string()));
    EXPECT_EQ(inode(file), before);
}

TEST_F(MaterialsDBTest, TabSeparatedFileThatIsNoDatabaseIsRefusedUntouched)
{
    const fs::path good = dir / "good.txt";
    ASSERT_FALSE(db.SwitchDataBase(good.string()));
    // The first text shares no column with a database. The second has all six fixed columns but no
    // known parameter behind them, so the fixed names alone do not make a file a database to
    // repair. The third case is an empty file.
    const std::string data = "x\ty\tz\n1\t2\t3\n", longer = "Name\tFormula\tType\tDescription\tContributor\tStatus\ta\tb\n";
    for (const std::string& text : {data, longer, std::string("")}) {
        const fs::path other = dir / "data.txt";
        write(other, text);
        ErrorRecord r = db.SwitchDataBase(other.string());
        EXPECT_EQ(r.error_code, ERRCODE_INCORRECTARRAYS) << text;
        EXPECT_EQ(read(other), text);
        // A refused switch leaves the earlier database in use, both its path and its table with
        // the header row.
        EXPECT_EQ(db.mdbFile, good.string());
        EXPECT_EQ(db.entries.size(), 1u);
    }
}

TEST_F(MaterialsDBTest, CellsAndLinesAreReadWhole)
{
    // The cells of 250 and 60000 characters would come back cut if the reader worked with a line
    // or cell buffer of a smaller fixed size.
    std::vector<std::string> row = entry("long", "ferromagnetic");
    row[3] = std::string(250, 'd');
    row[4] = std::string(60000, 'c');
    // Quotes are dropped from the cell in memory, giving Fe3O4, while the store further down has
    // to write them again.
    row[1] = "\"Fe\"3O\"4";
    const fs::path file = dir / "db.txt";
    // Adds a line holding just a carriage return, then one with two adjacent tabs and a tab at its
    // end. With the header and the two entries that makes five rows.
    write(file, file_of({header(), row, entry("after", "metal")}) + "\r\n" + "a\tb\t\tc\t\n");
    ASSERT_FALSE(db.SwitchDataBase(file.string()));
    ASSERT_EQ(db.entries.size(), 5u);
    EXPECT_EQ(db.entries[1][3].size(), 250u);
    EXPECT_EQ(db.entries[1][4].size(), 60000u);
    EXPECT_EQ(db.entries[1][1], "Fe3O4");
    EXPECT_EQ(db.find_entry("after"), 2);
    // an empty line is a row without cells; adjacent tabs an empty cell; none after the last tab
    EXPECT_TRUE(db.entries[3].empty());
    EXPECT_EQ(db.entries[4], (std::vector<std::string>{"a", "b", "", "c"}));
    // a store writes every row with its own cells, each row as the file held it (its quotes too)
    ASSERT_FALSE(db.store_entries());
    // Rows 3 and 4 come back in plain form: the carriage return and the tab at the end of the line
    // are gone, while the empty cell between b and c stays.
    EXPECT_EQ(read(file), file_of({header(), row, entry("after", "metal"), {}, {"a", "b", "", "c"}}));
}

TEST_F(MaterialsDBTest, FailedStoreKeepsTheOldFile)
{
    const fs::path file = dir / "db.txt";
    ASSERT_FALSE(db.SwitchDataBase(file.string()));
    const std::string before = read(file);
    db.entries.push_back(entry("big", "metal"));
    // A cell of 65536 characters takes the table far beyond the limit of 4096 bytes set below, so
    // the store must fail while writing.
    db.entries.back()[3] = std::string(1 << 16, 'x');

    // a full disk: writes beyond the size limit fail (the signal it raises is ignored)
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Just the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards.
    struct rlimit small = old;
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process. When it is ignored, the write past the limit returns an
    // error, which the store can report.
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit and the signal handler are restored. Both
    // hold for the whole process, so a failing check in between could leave them in force or have
    // its own output cut.
    const ErrorRecord stored = db.store_entries();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(stored.error_code, ERRCODE_FILE_SAVE);
    EXPECT_EQ(read(file), before);
    // A failed store must not leave a partly written file beside the old one; "user" is the folder
    // made by SetUp.
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_TRUE(e.path().filename() == "db.txt" || e.path().filename() == "user");
    // a folder that does not exist cannot be written either
    db.mdbFile = (dir / "none" / "db.txt").string();
    EXPECT_EQ(db.store_entries().error_code, ERRCODE_FILE_SAVE);
}

TEST_F(MaterialsDBTest, LoadMaterialGivesTypeAndValues)
{
    // "magnet" is not a type the database knows, and noMs keeps "N/A" in all its value columns.
    // The row {"x"} written below ends before its Type column.
    std::vector<std::string> iron = entry("iron", "ferromagnetic"), odd = entry("odd", "magnet"), noMs = entry("noMs", "antiferromagnetic");
    set_cell(iron, "Ms (A/m)", "1.7e6");
    set_cell(iron, "damping", "0.005");
    const fs::path file = dir / "db.txt";
    write(file, file_of({header(), iron, odd, noMs, {"x"}}));
    ASSERT_FALSE(db.SwitchDataBase(file.string()));

    int type = -1;
    EXPECT_EQ(db.LoadMaterial("odd", type).error_code, ERRCODE_INCORRECTCONFIG);
    EXPECT_EQ(db.LoadMaterial("missing", type).error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(db.LoadMaterial("x", type).error_code, ERRCODE_INCORRECTARRAYS);
    // the default Ms on the first load of an entry without one
    ASSERT_FALSE(db.LoadMaterial("noMs", type));
    // The type comes back as a number: 5 for antiferromagnetic here, 1 for ferromagnetic below.
    EXPECT_EQ(type, 5);
    // Parameters are asked for by their number: 2 is Ms and 1 is damping.
    EXPECT_EQ(db.stagingParams.get_meshparam_value(2), "800000");
    ASSERT_FALSE(db.LoadMaterial("iron", type));
    EXPECT_EQ(type, 1);
    // The value is read as a number and printed anew, so the "1.7e6" of the file becomes
    // "1.7e+06".
    EXPECT_EQ(db.stagingParams.get_meshparam_value(2), "1.7e+06");
    EXPECT_EQ(db.stagingParams.get_meshparam_value(1), "0.005");
    // N/A is the default whatever was loaded before: the same entry gives the same material
    ASSERT_FALSE(db.LoadMaterial("noMs", type));
    EXPECT_EQ(db.stagingParams.get_meshparam_value(2), "800000");
    EXPECT_EQ(db.stagingParams.get_meshparam_value(1), "0.02");
}

TEST_F(MaterialsDBTest, EntriesThatCannotBeHadSayWhy)
{
    std::vector<std::string> badMs = entry("badMs", "ferromagnetic");
    set_cell(badMs, "Ms (A/m)", "lots");
    const fs::path file = dir / "db.txt";
    // "x" ends before its Type, while "short" has a valid Type but no cell after it, so the two
    // reach different refusals with the same error code. The row order is the order in which the
    // first message below lists the names.
    write(file, file_of({header(), entry("iron", "ferromagnetic"), entry("odd", "magnet"), badMs, {"x"}, {"short", "Fe", "ferromagnetic"}}));
    ASSERT_FALSE(db.SwitchDataBase(file.string()));

    // One refused call: deletion chooses DelMDBEntry over LoadMaterial, and why is a part of the
    // message, which may say more around it.
    struct Case {
        std::string name;
        bool deletion;
        int code;
        std::string why;
    };
    // "Iron" is refused although "iron" exists: names are compared with their case.
    const std::vector<Case> cases = {
        {"missing", false, ERRCODE_INCORRECTNAME, "no entry named \"missing\" in the materials database " + file.string() +
                                                      " (its entries: iron, odd, badMs, x, short)"},
        {"Iron", true, ERRCODE_INCORRECTNAME, "no entry named \"Iron\" in the materials database"},
        {"odd", false, ERRCODE_INCORRECTCONFIG, "gives the Type \"magnet\", which is no mesh type a material makes (ferromagnetic"},
        {"x", false, ERRCODE_INCORRECTARRAYS, "the entry \"x\" of the materials database " + file.string() + " ends before its Type column"},
        {"short", false, ERRCODE_INCORRECTARRAYS, "the entry \"short\" of the materials database " + file.string() + " holds no value for "},
        {"badMs", false, ERRCODE_INCORRECTVALUE, "gives Ms (A/m) the value \"lots\", which it does not take"},
    };
    for (const Case& c : cases) {
        int type = -1;
        const ErrorRecord refused = c.deletion ? db.DelMDBEntry(c.name) : db.LoadMaterial(c.name, type);
        EXPECT_EQ(refused.error_code, c.code) << c.name;
        EXPECT_NE(refused.info().find(c.why), std::string::npos) << c.name << ": " << refused.info();
    }

    // an empty database says so, and how an entry is made
    db.entries.resize(1);
    int type = -1;
    EXPECT_NE(db.LoadMaterial("iron", type).info().find("which holds no entries (addmdbentry adds one)"), std::string::npos);
}

// A change the file does not take (its folder is gone) is put back in the table in use, and the
// refusal says why: a deletion keeps the entry, a new entry is not added, a replaced one keeps
// its former values.
TEST_F(MaterialsDBTest, AChangeTheFileDoesNotTakeIsPutBack)
{
    const fs::path file = dir / "db.txt";
    write(file, file_of({header(), entry("iron", "ferromagnetic"), entry("cobalt", "ferromagnetic")}));
    MeshParams metal(params_for_meshtype(MESHPARAMLIST_METAL));
    struct Case {
        const char* what;
        // The lambdas refer to db and metal, so each change acts on the table as it is when the
        // loop calls it, not when the array is built.
        std::function<ErrorRecord()> change;
        std::string why;
    };
    const Case cases[] = {
        {"a deletion", [&] { return db.DelMDBEntry("iron"); }, "could not be written; the entry \"iron\" stays in it"},
        {"a new entry", [&] { return db.AddMDBEntry("copper", metal, 3); }, "could not be written; no entry \"copper\" was added to it"},
        {"a replaced entry", [&] { return db.AddMDBEntry("cobalt", metal, 3); }, "could not be written; the entry \"cobalt\" keeps its former values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // From the second round on, mdbFile still names the missing folder of the round before;
        // the switch puts the good path back and reads the table afresh.
        ASSERT_FALSE(db.SwitchDataBase(file.string()));
        const TextTable before = db.entries;
        // the file can no longer be written
        db.mdbFile = (dir / "none" / "db.txt").string();
        const ErrorRecord refused = c.change();
        EXPECT_EQ(refused.error_code, ERRCODE_FILE_SAVE);
        EXPECT_NE(refused.info().find(c.why), std::string::npos) << refused.info();
        EXPECT_EQ(db.entries, before);
        int type = -1;
        // These loads tell the three cases apart: iron survives its deletion, copper is not there,
        // and cobalt still has type 1, not the 3 it was to be replaced with.
        EXPECT_FALSE(db.LoadMaterial("iron", type));
        EXPECT_EQ(db.LoadMaterial("copper", type).error_code, ERRCODE_INCORRECTNAME);
        ASSERT_FALSE(db.LoadMaterial("cobalt", type));
        EXPECT_EQ(type, 1);
    }
    EXPECT_EQ(read(file), file_of({header(), entry("iron", "ferromagnetic"), entry("cobalt", "ferromagnetic")}));
}

TEST_F(MaterialsDBTest, AddEntryKeepsTheTextsOfAnEntryItReplaces)
{
    const fs::path file = dir / "db.txt";
    ASSERT_FALSE(db.SwitchDataBase(file.string()));
    MeshParams metal(params_for_meshtype(MESHPARAMLIST_METAL));
    // The 3 is the mesh type, which the row shows as "metal". The texts that parameters cannot
    // supply get placeholders, and the entry starts as LOCAL.
    ASSERT_FALSE(db.AddMDBEntry("cu", metal, 3));
    ASSERT_EQ(db.entries.size(), 2u);
    std::vector<std::string> row = db.entries[1];
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 6),
              (std::vector<std::string>{"cu", "edit this", "metal", "edit this", "N/A", "LOCAL"}));
    const int ms = find_string_index(header(), "Ms (A/m)"), elc = find_string_index(header(), "elC (S/m)");
    // A metal has no Ms, so that column stays "N/A", whereas elC is written with its default.
    EXPECT_EQ(row[ms], "N/A");
    EXPECT_NE(row[elc], "N/A");
    EXPECT_EQ(read(file), file_of(db.entries));

    // edited by hand, then shared: a second add keeps the texts and references, and is LOCAL
    db.entries[1][1] = "Cu";
    db.entries[1][3] = "copper";
    db.entries[1][4] = "someone";
    db.entries[1][5] = "SHARED";
    db.entries[1][elc + 1] = "10.1000/xyz";
    // Parameter 14 is elC, as the changed cell below shows: "5e7" is stored as "5e+07".
    ASSERT_FALSE(metal.set_meshparam_value(14, "5e7"));
    ASSERT_FALSE(db.AddMDBEntry("cu", metal, 3));
    ASSERT_EQ(db.entries.size(), 2u);
    // row is a copy, so it has to be taken again after the second add.
    row = db.entries[1];
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 6),
              (std::vector<std::string>{"cu", "Cu", "metal", "copper", "someone", "LOCAL"}));
    EXPECT_EQ(row[elc], "5e+07");
    EXPECT_EQ(row[elc + 1], "10.1000/xyz");

    // rows the operations do not change are written back as the file held them, quotes and all
    std::string text = read(file);
    std::vector<std::string> quoted = entry("cofe", "ferromagnetic");
    quoted[1] = "\"Co\"Fe";
    text += JoinText(quoted, "\t") + "\n";
    // The file is changed behind the database's back, so RefreshMDB must read it in before the
    // next operation stores the table; otherwise the cofe row would be lost.
    write(file, text);
    ASSERT_FALSE(db.RefreshMDB());
    EXPECT_EQ(db.entries[2][1], "CoFe");
    ASSERT_FALSE(db.AddMDBEntry("cu2", metal, 3));
    EXPECT_NE(read(file).find(JoinText(quoted, "\t") + "\n"), std::string::npos);
    ASSERT_FALSE(db.DelMDBEntry("cu2"));
    // Adding and deleting cu2 stores the table twice, and the file ends up byte for byte as it
    // was, with the quotes that entries[2][1] no longer shows.
    EXPECT_EQ(read(file), text);
    ASSERT_FALSE(db.DelMDBEntry("cofe"));

    EXPECT_EQ(db.DelMDBEntry("none").error_code, ERRCODE_INCORRECTNAME);
    ASSERT_FALSE(db.DelMDBEntry("cu"));
    EXPECT_EQ(db.entries.size(), 1u);
    EXPECT_EQ(read(file), file_of(db.entries));
}

TEST_F(MaterialsDBTest, UploadTextNormalisesReferencesAndEncodesTheForm)
{
    const fs::path file = dir / "db.txt";
    std::vector<std::string> row = entry("Fe3O4", "ferromagnetic");
    // The formula holds the characters that have a meaning in a form (plus, ampersand, equals,
    // percent) and a space.
    row[1] = "Fe2+Fe3+2O4 & more=100%";
    set_cell(row, "Ms (A/m)", "4.8e5");
    const int ms = find_string_index(header(), "Ms (A/m)");
    // Three spellings of a reference: a bare DOI, one with the host name, and a full link. They
    // belong to Ms, A and D, and all must leave as full links. A and D have no value, yet their
    // references are sent too.
    row[ms + 1] = "10.1103/PhysRev.1";
    row[ms + 3] = "doi.org/10.1/a";
    row[ms + 5] = "https://doi.org/10.2/b";
    write(file, file_of({header(), row, {"short", "x"}}));
    ASSERT_FALSE(db.SwitchDataBase(file.string()));

    // The 1 is the index in the table, so it means the first row after the header.
    const std::string text = db.entry_upload_text(1, "N/A");
    // rfind with position 0 looks at the start of the text alone, so a result of 0 means "starts
    // with". From grel on, each field is the parameter's name without its unit, its value and its
    // reference, each closed by a semicolon.
    EXPECT_EQ(text.rfind("Fe3O4\tFe2+Fe3+2O4 & more=100%\tferromagnetic\tiron\tme\tLOCAL\tN/A\tgrel;N/A;N/A;\t", 0), 0u) << text;
    EXPECT_NE(text.find("\tMs;4.8e5;https://doi.org/10.1103/PhysRev.1;\tA;N/A;https://doi.org/10.1/a;\tD;N/A;https://doi.org/10.2/b;\t"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.back(), '\t');

    // a plus is "<asc>43</asc>", then every character that a form would read apart is encoded
    EXPECT_EQ(MaterialsDB::upload_form_body("a+b & c=1%\t"), "newentry=a%3Casc%3E43%3C%2Fasc%3Eb%20%26%20c%3D1%25%09");

    std::string sent, reply;
    // Takes the place of the web host: it records the body, fills in the reply and returns whether
    // the exchange took place.
    MDBPost post = [&](const std::string& host, const std::string& page, const std::string& body, std::string& r, bool) {
        EXPECT_EQ(host, "host");
        EXPECT_EQ(page, "mdbentry.php");
        sent = body;
        r = "Server message: Entry received.";
        return true;
    };
    EXPECT_FALSE(db.RequestMDBSync("Fe3O4", "host", "mdbentry.php", "N/A", reply, post));
    EXPECT_EQ(sent, MaterialsDB::upload_form_body(text));
    EXPECT_EQ(reply, "Server message: Entry received.");

    EXPECT_EQ(db.RequestMDBSync("short", "host", "mdbentry.php", "N/A", reply, post).error_code, ERRCODE_INCORRECTARRAYS);
    EXPECT_EQ(db.RequestMDBSync("none", "host", "mdbentry.php", "N/A", reply, post).error_code, ERRCODE_INCORRECTNAME);
    // The exchange works but the server does not accept the entry: the call fails, and the
    // server's own words still reach the caller in reply.
    MDBPost other = [](const std::string&, const std::string&, const std::string&, std::string& r, bool) {
        r = "Server message: entry refused";
        return true;
    };
    EXPECT_EQ(db.RequestMDBSync("Fe3O4", "host", "p", "N/A", reply, other).error_code, ERRCODE_INCORRECTACTION_SILENT);
    EXPECT_EQ(reply, "Server message: entry refused");
    // Returning false means that no exchange took place, which is told apart from a refusal by its
    // error code.
    MDBPost down = [](const std::string&, const std::string&, const std::string&, std::string&, bool) { return false; };
    EXPECT_EQ(db.RequestMDBSync("Fe3O4", "host", "p", "N/A", reply, down).error_code, ERRCODE_CONNECT);
}

TEST_F(MaterialsDBTest, UpdateReplacesSharedEntriesByTheOnlineOnes)
{
    const fs::path file = dir / "db.txt";
    // One row for each case of the merge: mine is local and unknown online, gone is shared and no
    // longer online, iron is local and also online.
    std::vector<std::string> mine = entry("mine", "metal"), gone = entry("gone", "metal", "SHARED"), iron = entry("iron", "metal");
    write(file, file_of({header(), iron, gone, mine}));
    ASSERT_FALSE(db.SwitchDataBase(file.string()));

    // The online table has one column per parameter, named without its unit, and puts the
    // reference in brackets behind the value: "1.7e6 [10.1/fe]" is split into the Ms cell and the
    // DOI cell after it. It has no Status column.
    const std::string online = "Name\tFormula\tType\tDescription\tContributor\tMs\tdamping\n"
                               "iron\tFe\tferromagnetic\tbcc iron\tlab\t1.7e6 [10.1/fe]\t0.01\n"
                               "nickel\tNi\tferromagnetic\tfcc\tlab\t4.8e5 [10.2/ni]\t0.05\n";
    // Makes a host that answers with the given text. The inner lambda copies body, since the
    // parameter of the outer one is gone by the time the reply is asked for.
    auto host = [](const std::string& body) {
        return [body](const std::string&, const std::string& page, const std::string& form, std::string& r, bool longExchange) {
            EXPECT_EQ(page, "mdb.php");
            EXPECT_EQ(form, "");
            EXPECT_TRUE(longExchange);
            r = body;
            return true;
        };
    };
    std::string message;
    ASSERT_FALSE(db.UpdateMDB("host", "mdb.php", message, host(online)));
    const int ms = find_string_index(header(), "Ms (A/m)"), damping = find_string_index(header(), "damping");
    const TextTable& t = db.entries;
    // The header, iron, mine and nickel.
    ASSERT_EQ(t.size(), 4u);
    // the shared row is gone; the local iron became the shared one in place; nickel is new
    EXPECT_EQ(t[1][0], "iron");
    EXPECT_EQ(t[1][5], "SHARED");
    EXPECT_EQ(t[1][2], "ferromagnetic");
    // The text is taken over as sent, without the number formatting that a load or an add applies.
    EXPECT_EQ(t[1][ms], "1.7e6");
    EXPECT_EQ(t[1][ms + 1], "10.1/fe");
    EXPECT_EQ(t[1][damping], "0.01");
    // A value without brackets leaves its reference empty, not "N/A".
    EXPECT_EQ(t[1][damping + 1], "");
    EXPECT_EQ(t[2][0], "mine");
    EXPECT_EQ(t[3][0], "nickel");
    EXPECT_EQ(t[3][ms + 1], "10.2/ni");
    // The online row gave two parameters; the new entry is still filled to the full width.
    EXPECT_EQ(t[3].size(), 66u);
    EXPECT_EQ(read(file), file_of(t));

    // a failed merge changes nothing, in memory or on disk
    const TextTable before = db.entries;
    // The cobalt row is well formed, but its column "unknown" matches no parameter, and that
    // refuses the whole reply.
    const std::string bad = "Name\tFormula\tType\tDescription\tContributor\tunknown\n"
                            "cobalt\tCo\tferromagnetic\thcp\tlab\t1\n";
    EXPECT_EQ(db.UpdateMDB("host", "mdb.php", message, host(bad)).error_code, ERRCODE_INCORRECTARRAYS);
    EXPECT_EQ(db.entries, before);
    EXPECT_EQ(read(file), file_of(before));
    // a one-line reply is a message; no host is no connection
    EXPECT_EQ(db.UpdateMDB("host", "mdb.php", message, host("Server busy")).error_code, ERRCODE_INCORRECTACTION_SILENT);
    EXPECT_EQ(message, "Server busy");
    MDBPost down = [](const std::string&, const std::string&, const std::string&, std::string&, bool) { return false; };
    EXPECT_EQ(db.UpdateMDB("host", "mdb.php", message, down).error_code, ERRCODE_CONNECT);
    EXPECT_EQ(db.entries, before);
}

} // namespace
