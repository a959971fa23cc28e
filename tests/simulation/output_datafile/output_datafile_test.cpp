#include "../output_test_support.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <limits>
#include <regex>
#include <thread>

#include "platform/Files.h"
#include "platform/Memory.h"

using outputtest::MESH;
using outputtest::OutputTest;

namespace {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);) lines.push_back(line);
    return lines;
}

// The data file's fixture: rows of time and iter, written to out_data.txt in the temporary folder.
class DataFileTest : public OutputTest {
protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        sim->AddSaveDataEntry(id("iter"), "", Rect());
    }

    // a run that starts at the beginning of its schedule
    void start(bool fresh, int rows_per_buffer)
    {
        sim->savedata_diskbuffer_size = rows_per_buffer;
        if (fresh) sim->appendToDataFile = false;
        ASSERT_FALSE(sim->PrepareDataBuffers());
    }
    // rows with the iteration counts from..to-1
    void save_rows(int from, int to)
    {
        for (int i = from; i < to; i++) {
            sim->SMesh.odeSolver.iteration = i;
            sim->SaveData();
        }
    }
    // waits for the writer on slot 7
    void wait_writer() { sim->stop_thread(THREADSLOT_DATAWRITER); }
    std::vector<std::string> file_lines() const { return lines_of(read("out_data.txt")); }
    bool file_exists() const { return std::filesystem::exists(dir / "out_data.txt"); }
    // the rows after the header (the heading line and the empty line after it)
    std::vector<std::string> rows() const
    {
        std::vector<std::string> lines = file_lines();
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i].rfind("Saved data", 0) == 0) return std::vector<std::string>(lines.begin() + i + 4, lines.end());
        return lines;
    }
    // The file as header blocks, each with its heading line and the rows after it (rows before
    // any header have an empty heading); rows are the lines that begin with a number.
    struct Block {
        std::string heading;
        std::vector<std::string> rows;
    };
    static std::vector<Block> blocks_of(const std::vector<std::string>& lines)
    {
        std::vector<Block> blocks;
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i].rfind("Saved data", 0) == 0 && i + 2 < lines.size()) {
                blocks.push_back(Block{lines[i + 2], {}});
                i += 2;
            }
            else if (!lines[i].empty() && (std::isdigit(static_cast<unsigned char>(lines[i][0])) || lines[i][0] == '-')) {
                if (blocks.empty()) blocks.push_back(Block{});
                blocks.back().rows.push_back(lines[i]);
            }
        }
        return blocks;
    }
    std::vector<Block> blocks() const { return blocks_of(file_lines()); }
    // Every row stands under a heading of as many columns as it has fields (a heading gives each
    // column a tab after its name); the first row that does not, else empty.
    static std::string row_not_under_its_heading(const std::vector<Block>& blocks)
    {
        for (const Block& block : blocks)
            for (const std::string& row : block.rows)
                if (block.heading.empty() ||
                    std::count(row.begin(), row.end(), '\t') + 1 != std::count(block.heading.begin(), block.heading.end(), '\t'))
                    return "\"" + row + "\" under \"" + block.heading + "\"";
        return "";
    }
    static std::vector<std::string> numbers(int from, int to)
    {
        std::vector<std::string> v;
        for (int i = from; i < to; i++) v.push_back(std::to_string(i));
        return v;
    }
};

// A mesh window that records the images asked of it.
class RecordingMeshWindow : public TavikMeshWindow {
public:
    std::vector<std::string>* names;
    explicit RecordingMeshWindow(std::vector<std::string>* names_) : names(names_) {}
    bool SaveMeshImage(std::string fileName, DBL4) override
    {
        names->push_back(fileName);
        return true;
    }
};

class ImageTest : public DataFileTest {
protected:
    std::vector<std::string> images;
    std::unique_ptr<TavikMeshWindow> mesh_window() override { return std::make_unique<RecordingMeshWindow>(&images); }
};

} // namespace

TEST_F(DataFileTest, LayoutOfHeaderAndRows)
{
    saveList().clear();
    sim->AddSaveDataEntry(id("time"), "", Rect());
    sim->AddSaveDataEntry(id("iter"), "", Rect());
    sim->AddSaveDataEntry(id("<M>"), MESH, Rect());
    sim->AddSaveDataEntry(id("sstep"), "", Rect());
    sim->AddSaveDataEntry(id("Ha"), MESH, Rect());
    sim->AddSaveDataEntry(id("<Jc>"), MESH, Rect());
    sim->AddSaveDataEntry(id("e_exch"), MESH, Rect());
    ASSERT_FALSE(sim->SMesh.SetField(MESH, DBL3(1, 2, 3)));
    sim->SMesh.odeSolver.time = 2.5e-12;

    start(true, 2);
    save_rows(7, 8);
    sim->FlushDataBuffers();

    const std::string text = read("out_data.txt");
    // the date line: 24 characters of English names, then an empty line
    ASSERT_GE(text.size(), 26u);
    EXPECT_TRUE(std::regex_match(text.substr(0, 24), std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [ 123][0-9] "
                                                                 "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")));
    const std::string expected =
        "\n\n"
        "<permalloy> : Rectangle : 0m, 0m, 0m; 80nm, 80nm, 10nm. Cells : 16, 16, 2. Cellsize : 5nm, 5nm, 5nm\n"
        "<supermesh> : Rectangle : 0m, 0m, 0m; 80nm, 80nm, 10nm. Cells : 16, 16, 2. Cellsize : 5nm, 5nm, 5nm\n"
        "\n"
        "Saved data (dataname (unit) <meshname> (cells_rectangle)) : \n"
        "\n"
        "time (s)\titer\t<M> (A/m) <permalloy> (0m, 0m, 0m; 80nm, 80nm, 10nm)\t\t\tsstep\t\tHa (A/m) <permalloy>\t\t\t"
        "<Jc> (A/m^2) <permalloy> (0m, 0m, 0m; 80nm, 80nm, 10nm)\t\t\te_exch (J/m3) <permalloy> (0m, 0m, 0m; 80nm, 80nm, 10nm)\t\n"
        "\n"
        // sstep two fields, vectors three, the single 0 of a missing transport module padded to three
        "2.5e-12\t7\t0\t0\t800000\t0\t0\t1\t2\t3\t0\t0\t0\t0\n";
    EXPECT_EQ(text.substr(24), expected);
}

TEST_F(DataFileTest, BlocksOfRowsAndTheStop)
{
    // the default buffer of 100 rows: nothing reaches the file before the hundredth
    start(true, 100);
    save_rows(0, 99);
    EXPECT_FALSE(file_exists());
    save_rows(99, 100);
    wait_writer();
    EXPECT_EQ(rows(), numbers(0, 100));

    // 30 more, written by the stop
    save_rows(100, 130);
    EXPECT_EQ(rows().size(), 100u);
    sim->FlushDataBuffers();
    EXPECT_EQ(rows(), numbers(0, 130));

    // rows made while the writer is busy are kept in order: with one-row buffers every row is
    // handed over at once
    start(true, 1);
    save_rows(0, 50);
    sim->FlushDataBuffers();
    EXPECT_EQ(rows(), numbers(0, 50));
}

TEST_F(DataFileTest, FreshStartReplacesResumeAppends)
{
    start(true, 100);
    save_rows(0, 3);
    sim->FlushDataBuffers();
    // resumed after the stop: no new header
    start(false, 100);
    save_rows(3, 5);
    sim->FlushDataBuffers();
    const std::vector<std::string> lines = file_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Saved data", 0) == 0; }), 1);
    EXPECT_EQ(rows(), numbers(0, 5));

    // started from the beginning again: the file is replaced
    start(true, 100);
    save_rows(10, 12);
    sim->FlushDataBuffers();
    EXPECT_EQ(rows(), numbers(10, 12));
}

TEST_F(DataFileTest, DataSavingOff)
{
    sim->saveDataFlag = false;
    start(true, 3);
    save_rows(0, 7);
    sim->FlushDataBuffers();
    EXPECT_FALSE(file_exists());

    // switched on before the first hand-over: the header and every kept row
    start(true, 3);
    save_rows(0, 2);
    sim->saveDataFlag = true;
    save_rows(2, 3);
    wait_writer();
    EXPECT_EQ(rows(), numbers(0, 3));

    // an empty file name writes nothing either
    std::filesystem::remove(dir / "out_data.txt");
    sim->savedataFile.clear();
    start(true, 1);
    save_rows(0, 3);
    sim->FlushDataBuffers();
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(DataFileTest, AFileThatCannotBeWrittenKeepsItsRowsAndIsReportedOnce)
{
    sim->savedataFile = "later/out_data.txt";
    start(true, 2);
    save_rows(0, 5);
    sim->FlushDataBuffers();
    EXPECT_FALSE(std::filesystem::exists(dir / "later"));
    const std::string shown = console.str();
    const std::string message = "ERROR : Could not open file. Info : " + dir.string() + "/later/out_data.txt";
    EXPECT_NE(shown.find(message), std::string::npos) << shown;
    EXPECT_EQ(shown.find(message), shown.rfind(message));
    EXPECT_NE(read("errorlog.txt").find(message), std::string::npos);

    // once the folder exists, the next write puts the header and every row there
    std::filesystem::create_directories(dir / "later");
    start(false, 2);
    save_rows(5, 6);
    sim->FlushDataBuffers();
    const std::vector<std::string> lines = lines_of(read("later/out_data.txt"));
    ASSERT_GT(lines.size(), 7u);
    EXPECT_EQ(lines[3].rfind("<supermesh>", 0), 0u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.end()), numbers(0, 6));
}

TEST_F(DataFileTest, AFileAnotherRunHoldsIsReportedWithItsReasonAlone)
{
    { std::ofstream(dir / "out_data.txt") << "rows of the other run\n"; }
    platform::FileWriteLock other;
    long holder = 0;
    ASSERT_EQ(other.acquire((dir / "out_data.txt").string(), holder), platform::FileWriteLock::Result::TAKEN);
    start(true, 2);
    save_rows(0, 3);
    sim->FlushDataBuffers();
    EXPECT_EQ(read("out_data.txt"), "rows of the other run\n");
    const std::string shown = console.str();
    const std::string message = "ERROR : Could not open file. Info : the data file \"" + (dir / "out_data.txt").string() +
                                "\" is being written by another run (process " + std::to_string(::getpid()) +
                                "): name another file with savedatafile, or wait until that run ends\n";
    EXPECT_NE(shown.find(message), std::string::npos) << shown;
}

TEST_F(DataFileTest, AFileThatTakesNoDataIsReported)
{
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    // opens, but every write fails
    SimulationSharedData::directory = "/dev/";
    sim->savedataFile = "full";
    start(true, 2);
    save_rows(0, 2);
    sim->FlushDataBuffers();
    EXPECT_NE(console.str().find("ERROR : Could not save file. Info : /dev/full"), std::string::npos)
        << console.str();
}

TEST_F(DataFileTest, ListEditedWhileBlocksAreWritten)
{
    // the run loop saves rows under the command mutex while a command edits saveDataList; the
    // writer uses the header it was given and reads no list
    start(true, 3);
    constexpr int ROWS = 600;
    std::thread command([&] {
        for (int i = 0; i < 200; i++) {
            std::lock_guard<std::mutex> lock(sim->commandMutex);
            if (i % 2 == 0) sim->AddSaveDataEntry(id("<M>"), MESH, Rect());
            else saveList().erase(saveList().last());
            if (i % 50 == 0) sim->SMesh.superMeshHandle = "supermesh" + std::to_string(i);
        }
    });
    for (int i = 0; i < ROWS; i++) {
        std::lock_guard<std::mutex> lock(sim->commandMutex);
        sim->SMesh.odeSolver.iteration = i;
        sim->SaveData();
    }
    command.join();
    sim->FlushDataBuffers();

    // every row once, in order, its first field the iteration, under a heading of its columns
    const std::vector<Block> written = blocks();
    EXPECT_EQ(row_not_under_its_heading(written), "");
    std::vector<std::string> got;
    for (const Block& block : written) got.insert(got.end(), block.rows.begin(), block.rows.end());
    ASSERT_EQ(got.size(), (size_t)ROWS);
    for (int i = 0; i < ROWS; i++) ASSERT_EQ(got[i].substr(0, got[i].find('\t')), std::to_string(i));
}

TEST_F(DataFileTest, RowsAppendedToAFileStandUnderAHeadingOfTheirColumns)
{
    // Runs that go on from where the last stopped append to the file; a run's rows get a header
    // of their own in front where the file has none, or last names other columns.
    const std::string iter_heading = "iter\t", two_heading = "iter\ttime (s)\t";
    start(true, 100);
    save_rows(0, 3);
    sim->FlushDataBuffers();

    // a run with one more column: a second header, the first rows stay under theirs
    sim->AddSaveDataEntry(id("time"), "", Rect());
    start(false, 100);
    save_rows(3, 5);
    sim->FlushDataBuffers();
    std::vector<Block> written = blocks();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].heading, iter_heading);
    EXPECT_EQ(written[0].rows, numbers(0, 3));
    EXPECT_EQ(written[1].heading, two_heading);
    EXPECT_EQ(written[1].rows.size(), 2u);
    EXPECT_EQ(row_not_under_its_heading(written), "");

    // a run of the same columns again: no header, its rows join the last block
    start(false, 100);
    save_rows(5, 6);
    sim->FlushDataBuffers();
    written = blocks();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].rows.size(), 3u);

    // columns changed while the run goes, with rows still buffered: those are written under their
    // heading first, and the rows of the new columns follow a header of theirs
    start(false, 100);
    save_rows(6, 8);
    saveList().erase(saveList().last());
    save_rows(8, 10);
    sim->FlushDataBuffers();
    written = blocks();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1].rows.size(), 5u);
    EXPECT_EQ(written[2].heading, iter_heading);
    EXPECT_EQ(written[2].rows, numbers(8, 10));
    EXPECT_EQ(row_not_under_its_heading(written), "");

    // a file named for the run that goes on: its rows begin with a header, in the new file
    // whether it is new or holds rows under no header; the rows buffered before the name
    // changed go to the file they were made for
    { std::ofstream(dir / "bare.txt") << "1\n2\n"; }
    for (const std::string name : {"new.txt", "bare.txt"}) {
        SCOPED_TRACE(name);
        sim->savedataFile = "out_data.txt";
        start(false, 100);
        save_rows(10, 11);
        sim->savedataFile = name;
        save_rows(11, 13);
        sim->FlushDataBuffers();
        written = blocks();
        ASSERT_EQ(written.size(), 3u);
        EXPECT_EQ(written.back().rows.back(), "10");
        const std::vector<Block> other = blocks_of(lines_of(read(name)));
        ASSERT_FALSE(other.empty());
        EXPECT_EQ(other.back().heading, iter_heading);
        EXPECT_EQ(other.back().rows, numbers(11, 13));
        EXPECT_EQ(row_not_under_its_heading(std::vector<Block>(other.end() - 1, other.end())), "");
    }
    // out_data.txt took the row 10 under its last heading, no header more, once: the second
    // pass's row 10 is of the state its last row holds
    written = blocks();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[2].rows, (std::vector<std::string>{"8", "9", "10"}));
}

// A run that goes on at the state of the file's last row (its iteration count and time) saves no
// second row of it; rows of the same values that name no state (no time, no iteration count) are
// each kept, as they may be of other states.
TEST_F(DataFileTest, ARunsFirstRowThatRepeatsTheStateOfTheFilesLastRowIsNotSavedAgain)
{
    for (const bool names_state : {true, false}) {
        SCOPED_TRACE(names_state ? "rows of iter" : "rows of <M> alone");
        saveList().clear();
        if (names_state) sim->AddSaveDataEntry(id("iter"), "", Rect());
        else sim->AddSaveDataEntry(id("<M>"), MESH, Rect());
        start(true, 100);
        save_rows(0, 3);
        sim->FlushDataBuffers();
        start(false, 100);
        save_rows(2, 4);
        sim->FlushDataBuffers();
        EXPECT_EQ(rows().size(), names_state ? 4u : 5u) << read("out_data.txt");
    }
}

TEST_F(DataFileTest, ColumnsEditedInPlaceDuringARunGetAHeaderOfTheirOwn)
{
    // Edits that keep the number of columns but change what the heading shows, through each way
    // the list is changed: the rows after the edit stand under a heading of the columns as they
    // now are, the rows before it under the old one.
    const Rect quarter(DBL3(), DBL3(20e-9, 80e-9, 12.3456789e-9));
    const std::vector<std::pair<std::string, std::function<void()>>> edits = {
        {"an entry edited", [&] { sim->EditSaveDataEntry(1, id("<M>"), MESH, Rect(DBL3(), DBL3(40e-9, 80e-9, 10e-9))); }},
        {"the mesh resized", [&] {
             sim->UpdateSaveDataRectangles(Rect(DBL3(), DBL3(80e-9, 80e-9, 10e-9)), Rect(DBL3(), DBL3(160e-9, 80e-9, 10e-9)), MESH);
         }},
        {"entries reordered", [&] { saveList().move(1, 0); }},
        {"a rectangle set in place", [&] { saveList()[1].rectangle.e.x = 10e-9; }},
        {"the text precision", [&] { SetTextPrecision(3); }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        SetTextPrecision(6);
        saveList().clear();
        sim->AddSaveDataEntry(id("iter"), "", Rect());
        sim->AddSaveDataEntry(id("<M>"), MESH, quarter);
        const std::string before = sim->ComposeDataHeading();
        start(true, 100);
        save_rows(0, 3);
        edit();
        const std::string after = sim->ComposeDataHeading();
        ASSERT_NE(after, before);
        save_rows(3, 5);
        sim->FlushDataBuffers();

        const std::vector<Block> written = blocks();
        ASSERT_EQ(written.size(), 2u);
        EXPECT_EQ(written[0].heading, before);
        EXPECT_EQ(written[0].rows.size(), 3u);
        EXPECT_EQ(written[1].heading, after);
        EXPECT_EQ(written[1].rows.size(), 2u);
    }
}

TEST_F(DataFileTest, RowsHeldWhileSavingIsOffOrTheFileFailsStandUnderAHeadingOfTheirColumns)
{
    // Rows that wait (made while data saving is off, or refused by the file) when the columns or
    // the file change before they are written: every row reaches a file once, in order, under a
    // heading of its own columns.
    auto add_mxh = [&] { sim->AddSaveDataEntry(id("mxh"), "", Rect()); };
    auto first_run = [&] {
        start(true, 100);
        save_rows(0, 2);
        sim->FlushDataBuffers();
    };
    platform::FileWriteLock other;
    auto refuse = [&] {
        long holder = 0;
        ASSERT_EQ(other.acquire((dir / "out_data.txt").string(), holder), platform::FileWriteLock::Result::TAKEN);
    };
    const std::vector<std::pair<std::string, std::function<void()>>> sequences = {
        {"columns changed before a run that starts with saving off", [&] {
             first_run();
             add_mxh();
             sim->saveDataFlag = false;
             start(false, 100);
             save_rows(2, 40);
             sim->saveDataFlag = true;
             save_rows(40, 45);
             sim->FlushDataBuffers();
         }},
        {"columns changed while saving is off", [&] {
             start(true, 100);
             save_rows(0, 2);
             sim->saveDataFlag = false;
             save_rows(2, 4);
             add_mxh();
             save_rows(4, 6);
             sim->saveDataFlag = true;
             save_rows(6, 7);
             sim->FlushDataBuffers();
         }},
        {"columns changed and changed back while saving is off", [&] {
             start(true, 100);
             save_rows(0, 2);
             sim->saveDataFlag = false;
             add_mxh();
             save_rows(2, 4);
             saveList().erase(saveList().last());
             save_rows(4, 5);
             sim->saveDataFlag = true;
             save_rows(5, 6);
             sim->FlushDataBuffers();
         }},
        {"a buffer filled while saving is off across a change of columns", [&] {
             first_run();
             sim->saveDataFlag = false;
             start(false, 3);
             save_rows(2, 4);
             add_mxh();
             save_rows(4, 5);
             sim->saveDataFlag = true;
             save_rows(5, 7);
             sim->FlushDataBuffers();
         }},
        {"another file named before a run that starts with saving off", [&] {
             first_run();
             sim->savedataFile = "new.txt";
             sim->saveDataFlag = false;
             start(false, 100);
             save_rows(2, 4);
             sim->saveDataFlag = true;
             save_rows(4, 5);
             sim->FlushDataBuffers();
         }},
        {"another file named while rows are buffered, then the stop", [&] {
             first_run();
             start(false, 100);
             save_rows(2, 4);
             sim->savedataFile = "new.txt";
             sim->FlushDataBuffers();
         }},
        {"columns changed while the file refuses the rows", [&] {
             first_run();
             start(false, 2);
             save_rows(2, 3);
             refuse();
             save_rows(3, 4);
             wait_writer();
             add_mxh();
             save_rows(4, 5);
             other.release();
             save_rows(5, 6);
             sim->FlushDataBuffers();
         }},
        {"another file named while the file refuses the rows", [&] {
             first_run();
             start(false, 2);
             save_rows(2, 3);
             refuse();
             save_rows(3, 4);
             wait_writer();
             sim->savedataFile = "new.txt";
             save_rows(4, 5);
             sim->FlushDataBuffers();
         }},
    };
    for (const auto& [name, sequence] : sequences) {
        SCOPED_TRACE(name);
        for (const char* file : {"out_data.txt", "new.txt"}) std::filesystem::remove(dir / file);
        saveList().clear();
        sim->AddSaveDataEntry(id("iter"), "", Rect());
        sim->AddSaveDataEntry(id("time"), "", Rect());
        sim->saveDataFlag = true;
        sim->savedataFile = "out_data.txt";
        sequence();
        other.release();

        // the rows of both files in turn, each under the heading of its file before it, and no
        // header more than the columns need
        std::vector<std::string> got;
        int misplaced = 0;
        for (const char* file : {"out_data.txt", "new.txt"}) {
            const std::vector<Block> written = blocks_of(lines_of(read(file)));
            for (size_t i = 0; i < written.size(); i++) {
                EXPECT_FALSE(written[i].rows.empty()) << file;
                if (i) {
                    EXPECT_NE(written[i].heading, written[i - 1].heading) << file;
                }
            }
            for (const Block& block : written) {
                for (const std::string& row : block.rows) {
                    got.push_back(row.substr(0, row.find('\t')));
                    if (row_not_under_its_heading({Block{block.heading, {row}}}) != "") misplaced++;
                }
            }
        }
        EXPECT_EQ(misplaced, 0) << read("out_data.txt") << "--- new.txt:\n" << read("new.txt");
        EXPECT_EQ(got, numbers(0, (int)got.size()));
        EXPECT_GE(got.size(), 4u);
    }
}

TEST_F(DataFileTest, RowsMadeWhileSavingIsSwitchedOffAndOnReachTheFileInTheOrderTheyWereMade)
{
    // Data saving switched off and on while rows are made (as savedataflag typed during a run),
    // the writer's work never waited for: the file holds its rows in the order they were made,
    // each once, with every row made while saving was on. A full buffer kept while saving is off
    // goes to the file before the rows made after it.
    struct Segment {
        bool saving;
        int rows;  // in buffers of rows (of at least one row) plus extra
        int extra;
    };
    std::vector<Segment> alternating;
    for (int i = 0; i < 40; i++) alternating.push_back(Segment{i % 2 == 1, 0, 3});
    const std::vector<std::pair<std::string, std::vector<Segment>>> sequences = {
        {"off across full buffers, then on", {{true, 0, 2}, {false, 3, 0}, {true, 2, 0}}},
        {"off while a buffer is being written", {{true, 1, 0}, {false, 1, 1}, {true, 1, 0}}},
        {"on for one row between long times off", {{false, 3, 0}, {true, 0, 1}, {false, 2, 0}, {true, 3, 0}}},
        {"off and on every few rows", alternating},
    };
    for (int size : {1, 4, 100}) {
        for (const auto& [name, segments] : sequences) {
            SCOPED_TRACE(name + ", buffers of " + std::to_string(size) + " rows");
            sim->saveDataFlag = true;
            start(true, size);
            std::vector<int> made_on;
            int made = 0;
            for (const Segment& segment : segments) {
                sim->saveDataFlag = segment.saving;
                const int count = segment.rows * size + segment.extra;
                for (int r = made; r < made + count; r++)
                    if (segment.saving) made_on.push_back(r);
                save_rows(made, made + count);
                made += count;
            }
            sim->saveDataFlag = true;
            sim->FlushDataBuffers();

            std::vector<int> got;
            for (const std::string& row : rows()) got.push_back(std::stoi(row));
            EXPECT_TRUE(std::is_sorted(got.begin(), got.end()) && std::adjacent_find(got.begin(), got.end()) == got.end())
                << read("out_data.txt");
            std::vector<int> missing;
            std::set_difference(made_on.begin(), made_on.end(), got.begin(), got.end(), std::back_inserter(missing));
            EXPECT_TRUE(missing.empty()) << missing.size() << " rows made while saving was on are missing, the first "
                                         << (missing.empty() ? -1 : missing[0]);
        }
    }
}

TEST_F(DataFileTest, WhatIsAppendedAfterALastLineWithoutItsLineEndStartsALineOfItsOwn)
{
    // rows of the same columns after a row that lost its line end
    start(true, 100);
    save_rows(0, 3);
    sim->FlushDataBuffers();
    std::string text = read("out_data.txt");
    ASSERT_EQ(text.back(), '\n');
    text.pop_back();
    { std::ofstream(dir / "out_data.txt", std::ios::binary) << text; }
    start(false, 100);
    save_rows(3, 5);
    sim->FlushDataBuffers();
    EXPECT_EQ(rows(), numbers(0, 5));
    EXPECT_EQ(read("out_data.txt"), text + "\n3\n4\n");

    // a header after a line of other text without its line end
    { std::ofstream(dir / "bare.txt", std::ios::binary) << "1\n2"; }
    sim->savedataFile = "bare.txt";
    start(false, 100);
    save_rows(5, 6);
    sim->FlushDataBuffers();
    const std::vector<std::string> lines = lines_of(read("bare.txt"));
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[1], "2");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} .{16}"))) << lines[2];
    EXPECT_EQ(blocks_of(lines).back().rows, numbers(5, 6));

    // a comment saved after a row that lost its line end
    { std::ofstream(dir / "bare.txt", std::ios::binary) << "1\n2"; }
    sim->ExecuteCommand("savecomment bare.txt a comment");
    EXPECT_EQ(read("bare.txt"), "1\n2\na comment\n");
}

TEST_F(DataFileTest, ADataFileReplacedDuringARunByOneThatCannotBeOpenedStopsTheRun)
{
    // A run saving a row at every iteration, each written at once; while it goes, a folder is put
    // in its file's place, which no open for writing takes. The run stops there by itself,
    // failed, saying why, rather than hold its rows for whatever file comes under the name.
    const std::filesystem::path file = dir / "out_data.txt";
    sim->savedata_diskbuffer_size = 1;
    sim->SetStageStopCondition(0, STAGESTOP_NONE);
    sim->SetStageDataSaveCondition(0, DATASAVE_ITER);
    SimulationSharedData::simStages[0].set_dsavevalue(1);
    // (guards against a hang, not timing assumptions)
    auto wait_until = [](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    ASSERT_FALSE(sim->RunSimulation(false));
    ASSERT_TRUE(wait_until([&] { return !rows().empty(); }));
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    // (no stop is asked for: a run that went on would fail the wait; the stop the run queues
    // shows the error once its loop has ended, on its own thread)
    ASSERT_TRUE(wait_until([&] { return !sim->IsSimulationRunning() && !sim->is_thread_running(THREADSLOT_STOPATEND); }));
    EXPECT_TRUE(sim->LastRunFailed());
    const std::string shown = read("errorlog.txt");
    EXPECT_NE(shown.find("the data file \"" + file.string() +
                         "\" was removed or replaced while this run wrote it: the run stops here, and saves no more rows to it"),
              std::string::npos)
        << shown;
    EXPECT_NE(sim->InterruptionText().find("removed or replaced during the run"), std::string::npos);
    const long long stopped_at = sim->SMesh.GetIteration();

    // a file that can be written put under the name later takes none of the rows held at the
    // stop: a run that goes on writes its own, after a header of its own
    std::filesystem::remove(file);
    { std::ofstream(file) << "rows of another\n"; }
    sim->SetStageStopCondition(0, STAGESTOP_ITERATIONS);
    SimulationSharedData::simStages[0].set_stopvalue((int)stopped_at + 3);
    ASSERT_FALSE(sim->RunSimulation(false));
    ASSERT_TRUE(wait_until([&] { return !sim->IsSimulationRunning() && !sim->is_thread_running(THREADSLOT_STOPATEND); }));
    const std::string text = read("out_data.txt");
    EXPECT_EQ(text.rfind("rows of another\n", 0), 0u) << text;
    const std::vector<Block> written = blocks_of(lines_of(text));
    ASSERT_EQ(written.size(), 1u) << text;
    EXPECT_FALSE(written[0].heading.empty()) << text;
    ASSERT_FALSE(written[0].rows.empty()) << text;
    // (the run that goes on saves from the iteration it starts at, each row once)
    long long previous = stopped_at - 1;
    for (const std::string& row : written[0].rows) {
        EXPECT_GT(std::stoll(row), previous) << text;
        previous = std::stoll(row);
    }
}

TEST_F(ImageTest, AnImageWithEveryRow)
{
    sim->saveImageFlag = true;
    start(true, 100);
    save_rows(250, 251);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0], dir.string() + "/mesh_image250.png");
}

TEST_F(DataFileTest, AnImageThatCannotBeSavedIsReportedOncePerRun)
{
    sim->saveImageFlag = true;
    start(true, 100);
    save_rows(1, 3);
    const std::string message = "ERROR : Could not save file. Info : " + dir.string() + "/mesh_image1.png";
    const std::string shown = console.str();
    EXPECT_NE(shown.find(message), std::string::npos) << shown;
    EXPECT_EQ(shown.find("mesh_image2.png"), std::string::npos);
}

TEST_F(DataFileTest, BuffersThatMemoryCannotHold)
{
    sim->savedata_diskbuffer_size = std::numeric_limits<int>::max();
    const std::uint64_t available = platform::memory_status().available_bytes;
    if (available == 0 || available > 2.0 * sim->savedata_diskbuffer_size * sizeof(std::string))
        GTEST_SKIP() << "this machine could hold the buffers";
    ErrorRecord error = sim->PrepareDataBuffers();
    EXPECT_EQ(error.error_code, ERRCODE_OUTOFMEMORY);
    // a sensible size afterwards works again
    start(true, 2);
    save_rows(0, 2);
    wait_writer();
    EXPECT_EQ(rows(), numbers(0, 2));
}

// The file after a column was added between two runs, read back into dp arrays: one column loads
// from the rows that hold it (the added one from the second run's rows), columns the first run
// also wrote load whole, and columns of which the first rows lack one stay refused.
TEST_F(DataFileTest, AColumnAddedBetweenRunsLoadsFromTheRowsThatHoldIt)
{
    start(true, 100);
    save_rows(0, 4);
    sim->FlushDataBuffers();
    sim->AddSaveDataEntry(id("time"), "", Rect());
    start(false, 100);
    save_rows(4, 7);
    sim->FlushDataBuffers();
    const std::string path = (dir / "out_data.txt").string();
    int rows = 0;
    ASSERT_FALSE(sim->dpArr.load_arrays(path, {1, 7}, rows));
    EXPECT_EQ(rows, 3);
    ASSERT_FALSE(sim->dpArr.load_arrays(path, {0, 8}, rows));
    EXPECT_EQ(sim->dpArr[8], std::vector<double>({0, 1, 2, 3, 4, 5, 6}));
    sim->dpArr[9] = {42};
    const ErrorRecord refused = sim->dpArr.load_arrays(path, {0, 1, 8, 9}, rows);
    EXPECT_EQ(refused.error_code, ERRCODE_FILE_LOAD);
    EXPECT_EQ(sim->dpArr[9], std::vector<double>({42}));
}
