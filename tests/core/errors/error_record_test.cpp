/*
 * Checks how error records carry codes and context texts through copies, assignments and returns,
 * and how the reporter turns a record into a line of text. Records are filled by fill_record, or
 * by make when a code is set, and expect_record compares the three fields. Two rules drive the
 * record tests: a copy drops the context of a record without codes, and assignment merges into the
 * target instead of replacing it. The nested functions innermost, middle and outer run both rules
 * as a call chain. The reporter tests pin texts and kinds by number, so renumbering a code breaks
 * them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/ErrorReporter.h"

namespace {

using Texts = std::vector<std::string>;

// Records are built in place: returning one by value would pass it through the copy rule
// (or not, where the copy is elided).
struct Raw {
    // Brace lists fill the members in this order: {5, 1, {"B"}} is error 5, warning 1, context B.
    int error, warning;
    Texts texts;
};

void fill_record(ErrorRecord& record, const Raw& raw)
{
    // Plain member writes replace what the record held; the record's own assignment operator would
    // append the texts to the existing context instead.
    record.error_code = raw.error;
    record.warning_code = raw.warning;
    record.context_texts = raw.texts;
}

// A record with codes, which every copy keeps intact.
ErrorRecord make(int error, int warning, Texts texts)
{
    // With both codes zero the copy on return would drop the texts, and the caller would test a
    // different record from the one it asked for. EXPECT rather than ASSERT, because the fatal
    // macros need a function returning void.
    EXPECT_TRUE(error || warning);
    ErrorRecord record;
    fill_record(record, {error, warning, std::move(texts)});
    return ErrorRecord(record);
}

// Compares the members one by one, since == on a record sees only the error code. Failures are
// reported at a line in here, so a loop over cases needs a trace to tell which case failed.
void expect_record(const ErrorRecord& record, int error, int warning, const Texts& texts)
{
    EXPECT_EQ(record.error_code, error);
    EXPECT_EQ(record.warning_code, warning);
    EXPECT_EQ(record.context_texts, texts);
}

TEST(ErrorRecord, ConstructionAndTests)
{
    ErrorRecord code(ERRCODE_OUTOFBOUNDS);
    EXPECT_TRUE(code);
    EXPECT_TRUE(code == 17);
    EXPECT_FALSE(code != 17);
    EXPECT_TRUE(code != 0);
    EXPECT_EQ(code.info(), "");
    expect_record(code, 17, 0, {});

    ErrorRecord named("SuperMesh::setrect");
    EXPECT_FALSE(named);
    expect_record(named, 0, 0, {"SuperMesh::setrect"});

    // a warning alone is no failure, and comparisons look at the error code only
    ErrorRecord warned = make(0, WARNCODE_CELLSIZE, {});
    EXPECT_FALSE(warned);
    EXPECT_TRUE(warned.has_warning());
    EXPECT_TRUE(warned == 0);
    EXPECT_FALSE(warned != 0);
}

TEST(ErrorRecord, CopyOfARecordWithoutCodesIsEmpty)
{
    ErrorRecord success;
    fill_record(success, {0, 0, {"A", "B"}});
    ErrorRecord copied(success);
    expect_record(copied, 0, 0, {});
    // Copy construction in spite of the = sign: a new object has no earlier context to merge with,
    // so the copy rule applies and not the combination rules.
    ErrorRecord copied_assigned = success;
    expect_record(copied_assigned, 0, 0, {});

    const ErrorRecord warned = make(0, 1, {"A", "B"});
    ErrorRecord copied_warning(warned);
    expect_record(copied_warning, 0, 1, {"A", "B"});

    const ErrorRecord failed = make(6, 0, {"A"});
    ErrorRecord copied_failure(failed);
    expect_record(copied_failure, 6, 0, {"A"});

    // Kept last, as success may be left moved-from. Moving follows the copy rule here: without a
    // code, A and B are not carried over.
    ErrorRecord moved(std::move(success));
    expect_record(moved, 0, 0, {});
}

// The pattern every operation follows: start from its own name, take in the records of its
// callees, return by value.
ErrorRecord innermost(bool fail)
{
    // On success, whether "C" survives the return depends on elision. It does not matter, because
    // the caller's assignment ignores a record without codes.
    ErrorRecord error("C");
    if (fail) return error.set_error(ERRCODE_INCORRECTVALUE);
    return error;
}
ErrorRecord middle(bool fail)
{
    ErrorRecord error("B");
    // On failure the code is taken over and {"B"} grows to {"B", "C"}; on success error keeps just
    // "B" and no code.
    error = innermost(fail);
    return error;
}
ErrorRecord outer(bool fail)
{
    ErrorRecord error("A");
    error = middle(fail);
    // The explicit construction forces the copy rule, which a plain return of the local could skip
    // through elision. On success it strips the remaining "A", giving the empty context the test
    // expects.
    return ErrorRecord(error);
}

TEST(ErrorRecord, ContextChainsReadOutermostFirst)
{
    ErrorRecord failed = outer(true);
    expect_record(failed, ERRCODE_INCORRECTVALUE, 0, {"A", "B", "C"});
    EXPECT_EQ(failed.info(), "A > B > C");

    ErrorRecord success = outer(false);
    expect_record(success, 0, 0, {});
}

// (start record, assigned record) -> result, for assignment and for +=, which combine alike
struct CombineCase {
    const char* name;
    Raw start, other;
    // The expected codes and context after other is combined into start.
    int error, warning;
    Texts texts;
};

TEST(ErrorRecord, CombinationRules)
{
    // A failure overwrites both codes, even with a zero warning: {0, 1} combined with {5, 0} gives
    // {5, 0}. A warning alone overwrites only the warning: {5, 0} combined with {0, 1} gives {5,
    // 1}.
    const std::vector<CombineCase> cases = {
        {"success changes nothing", {6, 0, {"X"}}, {0, 0, {"Y"}}, 6, 0, {"X"}},
        {"failure appends its chain", {0, 0, {"A"}}, {5, 0, {"B", "C"}}, 5, 0, {"A", "B", "C"}},
        {"failure takes both codes", {0, 0, {"A"}}, {5, 1, {"B"}}, 5, 1, {"A", "B"}},
        {"later failure sets the code", {5, 0, {"A"}}, {8, 0, {"B"}}, 8, 0, {"A", "B"}},
        // a warning over a failure keeps the failure and adds the warning
        {"warning keeps the failure", {5, 0, {"A"}}, {0, 1, {"W"}}, 5, 1, {"A", "W"}},
        {"warning over success", {0, 0, {"A"}}, {0, 2, {"W"}}, 0, 2, {"A", "W"}},
        {"warning over warning", {0, 1, {"A"}}, {0, 2, {}}, 0, 2, {"A"}},
        {"failure over warning takes both codes", {0, 1, {"A"}}, {5, 0, {"B"}}, 5, 0, {"A", "B"}},
    };
    for (const CombineCase& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorRecord other;
        fill_record(other, c.other);

        ErrorRecord assigned;
        fill_record(assigned, c.start);
        assigned = other;
        expect_record(assigned, c.error, c.warning, c.texts);

        ErrorRecord merged;
        fill_record(merged, c.start);
        merged += other;
        expect_record(merged, c.error, c.warning, c.texts);

        ErrorRecord moved_in;
        fill_record(moved_in, c.start);
        // Must come after the other two combinations, which still need other intact.
        moved_in = std::move(other);
        expect_record(moved_in, c.error, c.warning, c.texts);
    }

    ErrorRecord self = make(5, 0, {"A"});
    // Self-assignment is a no-op; merging as usual would double the context to A, A.
    self = self;
    expect_record(self, 5, 0, {"A"});
    // Unlike assignment, += with itself does append, so the list being read is also the one that
    // grows.
    self += self;
    expect_record(self, 5, 0, {"A", "A"});
}

TEST(ErrorRecord, CodeSettersKeepTheContext)
{
    ErrorRecord record = make(0, 1, {"A"});
    // Assigning a bare code leaves the warning at 1. Going through a temporary record would reset
    // it to 0, as a failure takes over both codes.
    record = ERRCODE_BUSY;
    expect_record(record, 2, 1, {"A"});
    record.set_error(ERRCODE_FAILED);
    expect_record(record, 3, 1, {"A"});

    // a retry replaces a failure only after the codes were cleared
    ErrorRecord parse = make(ERRCODE_PARAMMISMATCH_SILENT, 0, {"A"});
    parse.reset_codes();
    expect_record(parse, 0, 0, {"A"});
    ErrorRecord retry("retry");
    // The retry has no codes, so it changes nothing: without the reset above, the old failure
    // would still stand, and "retry" is not added to the context.
    parse = retry;
    expect_record(parse, 0, 0, {"A"});

    // a fallback that succeeded turns the error into a warning
    ErrorRecord gpu = make(ERRCODE_GPU_CRIT, 0, {"Demag"});
    // Clears the error code, whereas set_error above left the warning in place.
    gpu.set_warning(WARNCODE_GPU_FALLBACK);
    expect_record(gpu, 0, 2, {"Demag"});
    EXPECT_FALSE(gpu);
    EXPECT_TRUE(gpu.has_warning());
}

TEST(ErrorReporter, ErrorAndWarningTexts)
{
    ErrorReporter reporter;
    EXPECT_EQ(reporter.get_error_text(make(1, 0, {"A", "B"})), "ERROR : Command not recognized. Info : A > B");
    EXPECT_EQ(reporter.get_error_text(make(18, 0, {"SuperMesh::setrect", "Mesh::change_mesh_shape"})),
              "ERROR : Incorrect name. Info : SuperMesh::setrect > Mesh::change_mesh_shape");
    EXPECT_EQ(reporter.get_error_text(make(17, 0, {})), "ERROR : Parameter out of bounds. Info : ");
    EXPECT_EQ(reporter.get_error_text(make(15, 1, {"A"})), "WARNING : Working with incorrect cellsize. Info : A");
    // a warning takes precedence over an error code
    EXPECT_EQ(reporter.get_error_text(make(8, 2, {})),
              "WARNING : Could not initialize on GPU. Initialized on CPU instead. Info : ");
    // the record is taken by copy: one without codes loses its context
    ErrorRecord success;
    // Filled in place because make rejects a record without codes. Code 0 has an empty message,
    // hence the two spaces in the expected text.
    fill_record(success, {0, 0, {"A"}});
    EXPECT_EQ(reporter.get_error_text(success), "ERROR :  Info : ");
    // codes outside the tables are named instead of read out of bounds
    EXPECT_EQ(reporter.get_error_text(make(40, 0, {"A"})), "ERROR : Unknown error code 40. Info : A");
    // A negative code must be caught as well as one past the end of the table.
    EXPECT_EQ(reporter.get_error_text(make(-3, 0, {})), "ERROR : Unknown error code -3. Info : ");
    EXPECT_EQ(reporter.get_error_text(make(0, 3, {})), "WARNING : Unknown warning code 3. Info : ");
}

TEST(ErrorReporter, MessageTablesAndKinds)
{
    struct Entry {
        int code;
        const char* message;
        int kind;
    };
    // Rows are in code order from 0. Pairs such as 4 and 5, 15 and 16 or 22 and 24 share a message
    // and differ only in kind, so both columns are compared.
    const Entry table[] = {
        {0, "", 0},
        {1, "Command not recognized.", 1},
        {2, "Busy... please wait.", 1},
        {3, "Operation failed.", 1},
        {4, "Out of memory.", 2},
        {5, "Out of memory.", 1},
        {6, "Out of GPU memory.", 2},
        {7, "Out of GPU memory.", 1},
        {8, "GPU error.", 2},
        {9, "Device CUDA version mismatch. Use matching Tavik CUDA version.", 1},
        {10, "Incorrect modules configuration.", 1},
        {11, "Incorrect configuration.", 1},
        {12, "Incorrect arrays.", 1},
        {13, "Incorrect value.", 1},
        {14, "Incorrect std::string.", 1},
        {15, "Parameters mismatch.", 0},
        {16, "Parameters mismatch.", 1},
        {17, "Parameter out of bounds.", 1},
        {18, "Incorrect name.", 1},
        {19, "Incorrect action for current program state.", 1},
        {20, "Incorrect action for current program state.", 0},
        {21, "Could not open file.", 1},
        {22, "Could not load file.", 1},
        {23, "Could not load file : version mismatch.", 1},
        {24, "Could not load file.", 2},
        {25, "Could not save file.", 1},
        {26, "Couldn't connect.", 1},
        {27, "Hardware not available or not enabled.", 1},
        {28, "Focused mesh must be magnetic.", 1},
        {29, "Focused mesh must be antiferromagnetic (or use 2 sub-lattice model).", 1},
        {30, "Focused mesh must be atomistic.", 1},
        {31, "Heat module not enabled.", 1},
        {32, "Transport module not enabled.", 1},
        {33, "Mesh name doesn't exist.", 1},
        {34, "Not computed.", 1},
        {35,
         "Must be ferromagnetic mesh with transport module added and spin transport solver enabled. Must also have "
         "either Ts or Tsi computed.",
         1},
        {36, "Must be ferromagnetic mesh with transport module added and spin transport solver enabled.", 1},
        {37,
         "Must be ferromagnetic mesh with transport module added and spin transport solver enabled. hm_mesh must be "
         "a metal mesh with transport module added.",
         1},
        {38, "Must give metal and ferromagnetic meshes in this order.", 1},
        {39, "Name not defined.", 1},
    };
    // A code added without a row here stops the test at this point, before the loop can pass on an
    // incomplete table.
    ASSERT_EQ(std::size(table), (size_t)ErrorReporter::num_error_codes);
    for (const Entry& e : table) {
        EXPECT_EQ(ErrorReporter::error_message(e.code), e.message) << "code " << e.code;
        EXPECT_EQ(ErrorReporter::error_kind(e.code), e.kind) << "code " << e.code;
    }
    // 40 is the first code past the table, whose last row is 39.
    EXPECT_EQ(ErrorReporter::error_kind(40), ERRKIND_ERROR);
    EXPECT_EQ(ErrorReporter::error_kind(-1), ERRKIND_ERROR);

    EXPECT_EQ(ErrorReporter::warning_message(0), "");
    EXPECT_EQ(ErrorReporter::warning_message(1), "Working with incorrect cellsize.");
    EXPECT_EQ(ErrorReporter::warning_message(2), "Could not initialize on GPU. Initialized on CPU instead.");
}

}  // namespace
