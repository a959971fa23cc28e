/*
 * Checks how an ErrorRecord passed to the simulation's errorReporter comes out as a coloured
 * console line and as a log entry. The fixture builds a real Simulation over temporary user
 * folders, then points its display at a string stream and its error log at a file in the same
 * folder, so a test can read both results back after show_error. The second argument of show_error
 * governs the console text and log_errors governs the file, and the tests switch them separately.
 * Two further tests cover the date text and the place of the display in the saved state.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>

#include "../user_folders_test_support.h"
#include "simulation/Simulation.h"
#include "ui/TerminalDisplay.h"

namespace {

// A simulation printing to a string in colour, logging into a fresh temporary folder.
class ErrorDisplayTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::ostringstream out;
    Simulation* sim = nullptr;
    std::optional<TestUserFolders> folders;

    void SetUp() override
    {
        dir = fresh_test_folder("errors");
        // The user folders must be redirected before the constructor runs, because construction
        // reads the start-up options and saves a default file there.
        folders.emplace(dir);
        sim = new Simulation();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, true));
        sim->errorLogFile = (dir / "errorlog.txt").string();
    }
    void TearDown() override
    {
        // The simulation goes first, while its log folder and the stream its display prints to
        // still exist.
        delete sim;
        std::filesystem::remove_all(dir);
    }

    // Gives an empty string when the log file does not exist.
    std::string log_text() const
    {
        std::ifstream is(dir / "errorlog.txt", std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }

    // Adds one inner record per context text, in order, so {"A", "B"} is shown as "A > B". The
    // codes are assigned after the loop, so they hold even for an empty context.
    static ErrorRecord record(int error, int warning, std::vector<std::string> context)
    {
        ErrorRecord r;
        for (auto& c : context) {
            ErrorRecord inner(c);
            inner.set_error(error);
            r += inner;
        }
        r.error_code = error;
        r.warning_code = warning;
        return r;
    }
};

const std::string RED = "\x1b[0;91m", YELLOW = "\x1b[0;93m", RESET = "\x1b[0m";

} // namespace

TEST_F(ErrorDisplayTest, WhatIsShownAndHow)
{
    struct Case {
        const char* name;
        ErrorRecord error;
        std::string shown;
    };
    const Case cases[] = {
        {"success shows nothing", ErrorRecord(), ""},
        {"a silent code alone shows nothing", record(ERRCODE_PARAMMISMATCH_SILENT, 0, {"Mesh::SetMeshCellsize"}), ""},
        {"a silent code with a warning shows the warning in yellow",
         record(ERRCODE_PARAMMISMATCH_SILENT, WARNCODE_CELLSIZE, {"Mesh::SetMeshCellsize"}),
         YELLOW + "WARNING : Working with incorrect cellsize. Info : Mesh::SetMeshCellsize" + RESET + "\n"},
        {"two context texts joined", record(ERRCODE_INCORRECTNAME, 0, {"SuperMesh::SetMeshFocus", "SuperMesh::contains"}),
         RED + "ERROR : Incorrect name. Info : SuperMesh::SetMeshFocus > SuperMesh::contains" + RESET + "\n"},
        {"no context ends after Info", ErrorRecord(ERRCODE_FILE_OPEN), RED + "ERROR : Could not open file. Info : " + RESET + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs are cleared per case, since the check on the log is whether the file exists
        // at all; removing a file that is not there is no error.
        out.str("");
        std::filesystem::remove(dir / "errorlog.txt");
        sim->errorReporter.show_error(c.error, true);
        EXPECT_EQ(out.str(), c.shown);
        // what is shown is logged, and only that
        EXPECT_EQ(std::filesystem::exists(dir / "errorlog.txt"), !c.shown.empty());
    }
}

TEST_F(ErrorDisplayTest, LogEntriesAreADateLineAndTheText)
{
    sim->errorReporter.show_error(ErrorRecord(ERRCODE_FILE_OPEN), false);
    sim->errorReporter.show_error(record(ERRCODE_INCORRECTNAME, 0, {"A", "B"}), false);
    // print off: only the log gets the texts
    EXPECT_EQ(out.str(), "");
    std::istringstream log(log_text());
    std::string date1, text1, date2, text2, rest;
    ASSERT_TRUE(std::getline(log, date1));
    ASSERT_TRUE(std::getline(log, text1));
    ASSERT_TRUE(std::getline(log, date2));
    ASSERT_TRUE(std::getline(log, text2));
    EXPECT_FALSE(std::getline(log, rest));
    EXPECT_EQ(date1.size(), 24u);
    EXPECT_EQ(date2.size(), 24u);
    EXPECT_EQ(text1, "ERROR : Could not open file. Info : ");
    EXPECT_EQ(text2, "ERROR : Incorrect name. Info : A > B");

    // log off: nothing more is written
    sim->log_errors = false;
    sim->errorReporter.show_error(ErrorRecord(ERRCODE_FILE_OPEN), true);
    // getline drops the line ends, so the four lines of 24, 36, 24 and 36 characters need 4 more
    // bytes: 124 in total.
    EXPECT_EQ(log_text().size(), (date1 + text1 + date2 + text2).size() + 4);
    EXPECT_EQ(out.str(), RED + "ERROR : Could not open file. Info : " + RESET + "\n");
}

TEST_F(ErrorDisplayTest, DateLineFormat)
{
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 3;
    t.tm_hour = 9;
    t.tm_min = 4;
    t.tm_sec = 5;
    // A negative value lets mktime work out daylight saving itself, so the local time converts
    // back to the same hour.
    t.tm_isdst = -1;
    EXPECT_EQ(Simulation::DateTimeText(std::mktime(&t)), "Wed Jan  3 09:04:05 2024");
    t.tm_mday = 25;
    t.tm_mon = 11;
    t.tm_hour = 23;
    EXPECT_EQ(Simulation::DateTimeText(std::mktime(&t)), "Wed Dec 25 23:04:05 2024");
}

TEST_F(ErrorDisplayTest, AnUnwritableLogIsReportedOnceAndTriedAgain)
{
    std::filesystem::path folder = dir / "missing";
    sim->errorLogFile = (folder / "errorlog.txt").string();
    const std::string warning =
        YELLOW + "WARNING : Could not write to the error log file. Info : " + sim->errorLogFile + RESET + "\n";

    // Printing is off here, yet the failed log write still reaches the console.
    sim->errorReporter.show_error(ErrorRecord(ERRCODE_FILE_OPEN), false);
    EXPECT_EQ(out.str(), warning);
    out.str("");
    sim->errorReporter.show_error(ErrorRecord(ERRCODE_FILE_OPEN), false);
    sim->errorReporter.show_error(ErrorRecord(ERRCODE_INCORRECTVALUE), true);
    // said once only
    EXPECT_EQ(out.str(), RED + "ERROR : Incorrect value. Info : " + RESET + "\n");

    // once the file can be written, entries go to it again; the warning itself was never logged
    std::filesystem::create_directories(folder);
    // The three entries that could not be written are not kept for later: the file holds just this
    // one, a date line and a text line.
    sim->errorReporter.show_error(ErrorRecord(ERRCODE_FILE_SAVE), false);
    std::ifstream is(folder / "errorlog.txt");
    std::string date, text, rest;
    ASSERT_TRUE(std::getline(is, date));
    ASSERT_TRUE(std::getline(is, text));
    EXPECT_EQ(text, "ERROR : Could not save file. Info : ");
    EXPECT_FALSE(std::getline(is, rest));
}

TEST_F(ErrorDisplayTest, TheDisplayIsTheSavedMemberTD)
{
    EXPECT_EQ(sim->schema_mismatch("Simulation").find("TD"), std::string::npos);
    std::ostringstream os(std::ios::out | std::ios::binary);
    sim->TD->MeshWindow().SetDetailLevel(3e-9);
    sim->save_state(os);
    // rfind from position 0 tests for a prefix: the display must be the first member written.
    EXPECT_EQ(os.str().rfind("start complex type\nTD\n", 0), 0u);
    EXPECT_NE(os.str().find("detail_level\n3e-09\n"), std::string::npos);
}
