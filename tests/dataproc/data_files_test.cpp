// Data files of numbers: what the reader takes from a file, what the writers write, and round
// trips through the dp arrays.

#include "dataproc/DPArrays.h"
#include "text/ReadDataColumns.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Values = std::vector<double>;

class DataFilesTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    DPArrays dp{10000};

    void SetUp() override
    {
        dir = std::filesystem::path(::testing::TempDir()) /
              ("datafiles_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string file(const std::string& name, const std::string& text)
    {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string read(const std::string& path)
    {
        std::ifstream is(path, std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }
};

} // namespace

TEST_F(DataFilesTest, ReaderSkipsNonDataLinesAndTakesChosenColumns)
{
    const std::string path = file("d.txt",
                                  "time (s)\tM (A/m)\tH (A/m)\r\n"
                                  "1\t2\t3\r\n"
                                  "4\t5\r\n"          // short line: column 2 gets nothing
                                  "7 8 9\r\n"         // blanks between numbers: not a data line
                                  "1,2\t3\r\n"        // a comma anywhere: skipped
                                  "\t\t\r\n"          // only separators: two empty fields, read as 0
                                  "1e-3\t-2.5E+2\t.5\n");
    std::vector<std::vector<double>> columns;
    EXPECT_EQ(ReadDataTable(path, "\t", columns, {0, 2, 5, -1}, false).rows, 4);
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[0], Values({1, 4, 0, 1e-3}));
    EXPECT_EQ(columns[1], Values({3, 0.5}));
    EXPECT_TRUE(columns[2].empty());
    EXPECT_TRUE(columns[3].empty());

    // another separator text
    const std::string csv = file("c.txt", "a,b\n1,2\n3,4\n");
    EXPECT_EQ(ReadDataTable(csv, ",", columns, {1}, false).rows, 2);
    EXPECT_EQ(columns[0], Values({2, 4}));

    EXPECT_EQ(ReadDataTable((dir / "missing.txt").string(), "\t", columns, {0, 1}, false).rows, 0);
    EXPECT_EQ(columns.size(), 2u);
}

TEST_F(DataFilesTest, LongLinesAreReadAndDoNotEndTheFile)
{
    std::string line;
    while (line.size() < 100000) line += "1.25\t";
    line += "7";
    const std::string path = file("long.txt", "3\t4\n" + line + "\n5\t6\n");
    std::vector<std::vector<double>> columns;
    EXPECT_EQ(ReadDataTable(path, "\t", columns, {0, 1, 20000}, false).rows, 3);
    EXPECT_EQ(columns[0], Values({3, 1.25, 5}));
    EXPECT_EQ(columns[1], Values({4, 1.25, 6}));
    EXPECT_EQ(columns[2], Values({7}));
}

TEST_F(DataFilesTest, SavedArraysOfDifferentLengthsLoadBackWhole)
{
    dp.set_array(0, {1, 2, 3});
    dp.set_array(1, {10, 20, 30, 40, 50});
    dp.set_array(2, {0.1234567891, 123456789, -1e-9});
    const std::string path = (dir / "out.txt").string();
    EXPECT_FALSE(dp.save_arrays(path, {0, 1, 2}, false));
    EXPECT_EQ(read(path), "1\t10\t0.123457\n2\t20\t1.23457e+08\n3\t30\t-1e-09\n \t40\t \n \t50\t \n");

    int rows = 0;
    EXPECT_FALSE(dp.load_arrays(path, {0, 1, 2, 5, 6, 7}, rows));
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(dp[5], Values({1, 2, 3}));
    EXPECT_EQ(dp[6], Values({10, 20, 30, 40, 50}));
    EXPECT_EQ(dp[7], Values({0.123457, 1.23457e+08, -1e-09}));

    // the same dp index named twice takes the later column
    EXPECT_FALSE(dp.load_arrays(path, {2, 1, 8, 8}, rows));
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(dp[8], Values({10, 20, 30, 40, 50}));
    // appending adds rows: below the blank places of the first column, which loads alone from
    // the lines that hold it, while with another column it would leave its rows
    EXPECT_FALSE(dp.save_arrays(path, {0}, true));
    EXPECT_FALSE(dp.load_arrays(path, {0, 8}, rows));
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(dp[8], Values({1, 2, 3, 1, 2, 3}));
    const ErrorRecord refused = dp.load_arrays(path, {1, 0, 8, 9}, rows);
    EXPECT_EQ(refused.error_code, ERRCODE_FILE_LOAD);
    ASSERT_FALSE(refused.context_texts.empty());
    EXPECT_EQ(refused.context_texts.front().rfind("line 4 of", 0), 0u) << refused.context_texts.front();
    EXPECT_EQ(dp[8], Values({1, 2, 3, 1, 2, 3}));

    // rows
    const std::string row = (dir / "row.txt").string();
    EXPECT_FALSE(dp.save_array_transposed(row, 0, false));
    EXPECT_FALSE(dp.save_array_transposed(row, 3, true));
    EXPECT_FALSE(dp.save_array_transposed(row, 0, true));
    EXPECT_EQ(read(row), "1\t2\t3\t\n\n1\t2\t3\t\n");
    EXPECT_FALSE(dp.load_arrays(row, {2, 9}, rows));
    EXPECT_EQ(dp[9], Values({3, 3}));
}

TEST_F(DataFilesTest, AppendedRowsStartALineOfTheirOwnAfterALastLineWithoutItsLineEnd)
{
    dp.set_array(0, {1, 2});
    const std::string columns = file("columns.txt", "7\t8"), row = file("row.txt", "7\t8");
    EXPECT_FALSE(dp.save_arrays(columns, {0}, true));
    EXPECT_EQ(read(columns), "7\t8\n1\n2\n");
    EXPECT_FALSE(dp.save_array_transposed(row, 0, true));
    EXPECT_EQ(read(row), "7\t8\n1\t2\t\n");
}

// A short row between full ones would shift the later values of its missing column into other
// rows: the load is refused naming that line, and the arrays keep what they held. A column that
// ends early, with no values after it, still loads.
TEST_F(DataFilesTest, AShortRowBeforeFullOnesIsRefusedWithItsLine)
{
    dp.set_array(2, {42});
    int rows = -1;
    const std::string ragged = file("ragged.txt", "x\ty\tz\n1\t10\t100\n2\t20\n3\t30\t300\n");
    const ErrorRecord error = dp.load_arrays(ragged, {0, 1, 2, 0, 1, 2}, rows);
    EXPECT_EQ(error.error_code, ERRCODE_FILE_LOAD);
    ASSERT_FALSE(error.context_texts.empty());
    EXPECT_EQ(error.context_texts.front().rfind("line 3 of", 0), 0u) << error.context_texts.front();
    EXPECT_EQ(dp[2], Values({42}));
    EXPECT_EQ(rows, 0);
    // the columns the short row holds load as they stand
    EXPECT_FALSE(dp.load_arrays(ragged, {0, 1, 0, 1}, rows));
    EXPECT_EQ(dp[1], Values({10, 20, 30}));
    const std::string ending = file("ending.txt", "1\t10\t100\n2\t20\n3\n");
    EXPECT_FALSE(dp.load_arrays(ending, {0, 1, 2, 0, 1, 2}, rows));
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(dp[1], Values({10, 20}));
    EXPECT_EQ(dp[2], Values({100}));
}

TEST_F(DataFilesTest, FailuresChangeNothing)
{
    dp.set_array(5, {42});
    int rows = -1;
    struct Case {
        std::vector<int> indexes;
        int code;
    };
    const std::string path = file("d.txt", "1\t2\n");
    const Case cases[] = {
        {{0, 1, 5}, ERRCODE_INCORRECTARRAYS},
        {{10000, 5}, ERRCODE_INCORRECTARRAYS},
        {{-1, 5}, ERRCODE_INCORRECTARRAYS},
        {{3, 5}, ERRCODE_FILE_LOAD},  // no data line has column 3
        {{}, ERRCODE_FILE_LOAD},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dp.load_arrays(path, c.indexes, rows), c.code);
        EXPECT_EQ(rows, 0);
        EXPECT_EQ(dp[5], Values({42}));
    }
    EXPECT_EQ(dp.load_arrays((dir / "missing.txt").string(), {0, 5}, rows), ERRCODE_FILE_LOAD);
    EXPECT_EQ(dp[5], Values({42}));

    const std::string nowhere = (dir / "no_such_folder" / "out.txt").string();
    EXPECT_EQ(dp.save_arrays(nowhere, {5}, false), ERRCODE_FILE_SAVE);
    EXPECT_EQ(dp.save_array_transposed(nowhere, 5, true), ERRCODE_FILE_SAVE);
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

// A device that takes no data: the failing write is reported, not taken for success.
TEST_F(DataFilesTest, WriteErrorsAreReported)
{
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::vector<std::vector<double>> arrays{Values(5000, 1.5)};
    EXPECT_FALSE(WriteDataColumns("/dev/full", '\t', arrays, {0}, false));
    EXPECT_FALSE(WriteDataRow("/dev/full", '\t', arrays[0], false));
    dp.set_array(0, arrays[0]);
    EXPECT_EQ(dp.save_arrays("/dev/full", {0}, false), ERRCODE_FILE_SAVE);
}

// One column asked has no other columns to keep in step with: it loads from the lines that hold
// it, where several columns of which a line lacks one, or holds it blank, stay refused. Files as
// the program writes them: its own data file after a column was added between two runs (headers,
// dates, blank lines between the blocks), and rows of growing length appended one by one.
TEST_F(DataFilesTest, OneColumnLoadsFromTheLinesThatHoldItAndSeveralStayRefused)
{
    const std::string header = "Thu Dec 31 19:40:16 2026\n\n<permalloy> : Rectangle : 0m, 0m, 0m; 80nm, 80nm, 10nm. Cells : 16, 16, 2. "
                               "Cellsize : 5nm, 5nm, 5nm\n"
                               "<supermesh> : Rectangle : 0m, 0m, 0m; 80nm, 80nm, 10nm. Cells : 16, 16, 2. Cellsize : 5nm, 5nm, 5nm\n"
                               "\nSaved data (dataname (unit) <meshname> (cells_rectangle)) : \n\n";
    const std::string own = header + "iter\ttime (s)\t\n\n0\t0\n1\t5e-13\n2\t1.5e-12\n3\t2.80689e-12\n" + header +
                            "iter\ttime (s)\tmxh\t\n\n4\t4.12033e-12\t0.199783\n5\t5.4394e-12\t0.182938\n6\t6.72764e-12\t0.158385\n";
    const std::string small = "1\t10\t100\n2\t20\n3\t30\t300\n";
    const std::string growing = "1\t2\t\n1\t2\t3\t\n1\t2\t3\t4\t\n1\t2\t3\t4\t5\t\n";
    // a blank field, the place of an array that ended, in the middle of a column
    const std::string blank = "1\t10\n \t20\n3\t30\n";
    struct Case {
        std::string name, text;
        std::vector<int> indexes;
        // the arrays loaded (from array 7 on), or the line a refusal names
        std::vector<Values> loaded;
        int refused_line;
    };
    const std::vector<Case> cases = {
        {"the column added by the second run", own, {2, 7}, {{0.199783, 0.182938, 0.158385}}, 0},
        {"the columns of both runs", own, {1, 0, 7, 8}, {{0, 5e-13, 1.5e-12, 2.80689e-12, 4.12033e-12, 5.4394e-12, 6.72764e-12},
                                                          {0, 1, 2, 3, 4, 5, 6}}, 0},
        {"every column of the own file", own, {0, 1, 2, 7, 8, 9}, {}, 10},
        {"two columns of which the first block lacks one", own, {0, 2, 7, 8}, {}, 10},
        {"the third column of a short middle row", small, {2, 7}, {{100, 300}}, 0},
        {"several columns of a short middle row", small, {0, 2, 7, 8}, {}, 2},
        {"a column of growing rows", growing, {3, 7}, {{4, 4}}, 0},
        {"the last column of growing rows", growing, {4, 7}, {{5}}, 0},
        {"several columns of growing rows", growing, {0, 3, 7, 8}, {}, 1},
        {"a column with a blank middle field", blank, {0, 7}, {{1, 3}}, 0},
        {"a column beside a blank middle field", blank, {1, 7}, {{10, 20, 30}}, 0},
        {"several columns of a blank middle field", blank, {0, 1, 7, 8}, {}, 2},
        {"several columns, the blank one second", blank, {1, 0, 7, 8}, {}, 2},
        {"columns that end in blank fields", "1\t10\n2\t \n \t \n", {0, 1, 7, 8}, {{1, 2}, {10}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dp.set_array(7, {42});
        dp.set_array(8, {42});
        int rows = -1;
        const ErrorRecord error = dp.load_arrays(file("f.txt", c.text), c.indexes, rows);
        if (c.refused_line) {
            EXPECT_EQ(error.error_code, ERRCODE_FILE_LOAD);
            ASSERT_FALSE(error.context_texts.empty());
            EXPECT_EQ(error.context_texts.front().rfind("line " + std::to_string(c.refused_line) + " of", 0), 0u) << error.context_texts.front();
            EXPECT_EQ(rows, 0);
            EXPECT_EQ(dp[7], Values({42}));
            EXPECT_EQ(dp[8], Values({42}));
            continue;
        }
        ASSERT_FALSE(error) << error.info();
        EXPECT_EQ(rows, static_cast<int>(c.loaded[0].size()));
        for (size_t k = 0; k < c.loaded.size(); k++) EXPECT_EQ(dp[7 + static_cast<int>(k)], c.loaded[k]) << "array " << 7 + k;
    }
}

// A load that finds no rows says why, before the operation's name, as a short row's refusal does.
TEST_F(DataFilesTest, ALoadThatFindsNoRowsSaysWhy)
{
    struct Case {
        std::string name, path;
        std::vector<int> indexes;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"an empty file", file("empty.txt", ""), {0, 5}, "is empty"},
        {"headings and text only", file("text.txt", "time (s)\tM (A/m)\n\nno numbers here\n"), {0, 5}, "holds a number in column 0"},
        {"a column no line has", file("two.txt", "1\t2\n3\t4\n"), {3, 5}, "holds a number in column 3"},
        {"no file", (dir / "missing.txt").string(), {0, 5}, "cannot be read"},
        {"a folder", dir.string(), {0, 5}, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int rows = -1;
        const ErrorRecord error = dp.load_arrays(c.path, c.indexes, rows);
        EXPECT_EQ(error.error_code, ERRCODE_FILE_LOAD);
        EXPECT_EQ(rows, 0);
        ASSERT_EQ(error.context_texts.size(), 2u);
        EXPECT_NE(error.context_texts.front().find(c.reason), std::string::npos) << error.context_texts.front();
        EXPECT_EQ(error.context_texts.back(), "DPArrays::load_arrays");
    }
}

// What a data line is, for every reader of columns: a line of blanks is passed over as an empty
// line is, a byte-order mark in front of the first number is no part of it, and blanks around a
// number are no part of it either; a line whose numbers cannot be told apart, and for tables of
// physical values a value that is no finite number, are refused with their line.
TEST_F(DataFilesTest, ReaderRulesForBlanksMarksAndNonFiniteValues)
{
    struct Case {
        std::string name, text;
        std::vector<Values> columns;  // the two columns read, when the file reads
        int refused_line;             // else the line refused (finite values asked)
        std::string why;
        bool refused_for_any_values;  // refused also where any value is taken
    };
    const std::vector<Case> cases = {
        {"a line of blanks between rows", "0\t400\n  \n1e-12\t500\n", {{0, 1e-12}, {400, 500}}, 0, "", false},
        {"a line of blanks and tabs", "0\t400\n \t \n1e-12\t500\n", {{0, 1e-12}, {400, 500}}, 0, "", false},
        {"a line of blanks with CR LF", "0\t400\r\n   \r\n1e-12\t500\r\n", {{0, 1e-12}, {400, 500}}, 0, "", false},
        {"a byte-order mark", "\xEF\xBB\xBF" "0\t1\n300\t1.3\n", {{0, 300}, {1, 1.3}}, 0, "", false},
        {"a byte-order mark before a header", "\xEF\xBB\xBF" "T (K)\tscale\n0\t1\n", {{0}, {1}}, 0, "", false},
        {"blanks around the numbers", "0 \t 1\n 300\t1.3 \n", {{0, 300}, {1, 1.3}}, 0, "", false},
        {"a blank inside a number", "1 000\t1\n2000\t2\n", {}, 1, "\"1 000\"", true},
        {"numbers separated by blanks", "0\t1\n300 1.3\n", {}, 2, "\"300 1.3\"", true},
        {"nan", "0\t1\n300\tnan\n600\t0.5\n", {}, 2, "\"nan\", which is not a finite number", false},
        {"a signed inf in the first column", "-inf\t1\n300\t0.9\n", {}, 1, "\"-inf\"", false},
        {"a number beyond any double", "0\t1\n300\t1e999\n", {}, 2, "\"1e999\", which is not a finite number", false},
        {"a negative number beyond any double", "0\t1\n300\t-2E+400\n", {}, 2, "\"-2E+400\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("f.txt", c.text);
        std::vector<std::vector<double>> columns;
        const DataColumnsReading finite = ReadDataTable(path, "\t", columns, {0, 1}, true);
        if (!c.refused_line) {
            EXPECT_EQ(finite.refused_line, 0) << finite.refusal;
            EXPECT_EQ(finite.short_line, 0);
            EXPECT_EQ(columns, c.columns);
            EXPECT_EQ(finite.rows, static_cast<int>(c.columns[0].size()));
            // the same for a reader of any values
            const DataColumnsReading any = ReadDataTable(path, "\t", columns, {0, 1}, false);
            EXPECT_EQ(any.refused_line, 0);
            EXPECT_EQ(columns, c.columns);
            continue;
        }
        EXPECT_EQ(finite.refused_line, c.refused_line);
        EXPECT_EQ(finite.refusal.rfind("line " + std::to_string(c.refused_line) + " of \"" + path + "\"", 0), 0u) << finite.refusal;
        EXPECT_NE(finite.refusal.find(c.why), std::string::npos) << finite.refusal;
        const DataColumnsReading any = ReadDataTable(path, "\t", columns, {0, 1}, false);
        EXPECT_EQ(any.refused_line != 0, c.refused_for_any_values);
    }
    // a line of separators only stays a line of empty fields, read as zeros
    std::vector<std::vector<double>> columns;
    EXPECT_EQ(ReadDataTable(file("z.txt", "1\t2\n\t\t\n3\t4\n"), "\t", columns, {0, 1}, true).rows, 3);
    EXPECT_EQ(columns[1], Values({2, 0, 4}));
}

// dp_load takes the same rule: a line of blanks between the rows of several columns is no short
// row, and a line of blank-separated numbers among tab-separated ones is refused with its line,
// the arrays as they were, instead of being lost from every column.
TEST_F(DataFilesTest, LoadPassesOverLinesOfBlanksAndRefusesNumbersItCannotTellApart)
{
    int rows = -1;
    EXPECT_FALSE(dp.load_arrays(file("b.txt", "\xEF\xBB\xBF" "0\t400\n  \n1e-12\t500\n2e-12 \t600\n"), {0, 1, 7, 8}, rows));
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(dp[7], Values({0, 1e-12, 2e-12}));
    EXPECT_EQ(dp[8], Values({400, 500, 600}));

    const ErrorRecord refused = dp.load_arrays(file("s.txt", "0\t400\n1e-12 500\n2e-12\t600\n"), {0, 1, 7, 8}, rows);
    EXPECT_EQ(refused.error_code, ERRCODE_FILE_LOAD);
    ASSERT_FALSE(refused.context_texts.empty());
    EXPECT_EQ(refused.context_texts.front().rfind("line 2 of", 0), 0u) << refused.context_texts.front();
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(dp[7], Values({0, 1e-12, 2e-12}));
    EXPECT_EQ(dp[8], Values({400, 500, 600}));
}
