/*
 * Checks the command table built by BuildCommandTable against a tab-separated reference read at
 * run time, then the code that works from the table: argument bounds, the limits notation, menu
 * codes and name completion. Most table tests share one table built on first use, while those that
 * need a rebuilt one or a changed environment build their own. Reference rows pass through a
 * splitter that keeps empty fields, and typed bound texts are matched against both the type and
 * the value that the table holds. The bound tests work from the other end: they hand concrete
 * arguments to CheckBounds and compare the refusal text, where an empty text means the arguments
 * were accepted.
 */
#include "commands/BoundsCheck.h"
#include "commands/CommandTable.h"
#include "core/CellThreads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Built on the first call and then kept for the whole process. The thread bound inside it
// therefore stays as it was at that moment, and a test that changes OMP_NUM_THREADS has to build a
// table of its own.
const vector_key<CommandSpec>& Table()
{
    // The lambda, called at once, lets the table be const although BuildCommandTable fills it
    // through a non-const reference.
    static const vector_key<CommandSpec> table = [] {
        vector_key<CommandSpec> t;
        BuildCommandTable(t);
        return t;
    }();
    return table;
}

// Keeps empty fields, which the reference rows need because their columns are found by position:
// "a||b" split at '|' gives "a", "" and "b". An empty text gives no fields at all.
std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream stream(text);
    while (std::getline(stream, field, separator)) fields.push_back(field);
    // getline reports no last field when the text ends in the separator. Without this line "a|"
    // would give one field instead of "a" and "", and a row whose last column is empty would come
    // out one column short.
    if (!text.empty() && text.back() == separator) fields.push_back(std::string());
    return fields;
}

// One command of the reference fixture (written by scripts/extract_command_table.py).
struct ReferenceRow {
    int code = 0;
    std::string name, arguments, unit, limits, returnValues;
    std::vector<std::string> quoted;  // texts that the description holds verbatim
};

// Reads one row per line: six fixed columns, then any number of quoted texts. An unreadable file
// leaves the list empty, so the row count asserted by the caller fails as well.
std::vector<ReferenceRow> ReferenceRows()
{
    // The fixture is looked up beside this source file through __FILE__, so the source tree must
    // be present where the test runs.
    const auto path = std::filesystem::path(__FILE__).parent_path() / "command_rows.txt";
    std::ifstream file(path);
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and so cannot
    // stand in a function that returns one.
    EXPECT_TRUE(file.good()) << "cannot read " << path;
    std::vector<ReferenceRow> rows;
    std::string line;
    while (std::getline(file, line)) {
        std::vector<std::string> fields = SplitAt(line, '\t');
        EXPECT_GE(fields.size(), 6u) << line;
        // The failure above does not stop the loop, so a short row is skipped here before fields 0
        // to 5 are indexed.
        if (fields.size() < 6) continue;
        ReferenceRow row;
        // stoi throws when the first column does not begin with a number, which ends the calling
        // test with a failure.
        row.code = std::stoi(fields[0]);
        row.name = fields[1];
        row.arguments = fields[2];
        row.unit = fields[3];
        row.limits = fields[4];
        row.returnValues = fields[5];
        // Everything after the sixth column is a quoted text; a row of exactly six columns gets an
        // empty list.
        row.quoted.assign(fields.begin() + 6, fields.end());
        rows.push_back(row);
    }
    return rows;
}

// Reads a comma-separated list of numbers. stod skips leading blanks and throws on a piece that
// does not start with a number; callers check the count before they index the result.
std::vector<double> Numbers(const std::string& text)
{
    std::vector<double> values;
    for (const std::string& v : SplitAt(text, ',')) values.push_back(std::stod(v));
    return values;
}

// Doubles of the table equal those of the reference; a point built as a sum may differ from the
// written sum in its last bits.
void ExpectSame(double built, double reference, const std::string& where)
{
    // The floor of 1 makes the tolerance absolute, about 8.9e-16, for references up to 1 in size.
    // Above that it grows with the value: for 1e10 it is about 8.9e-6.
    const double tolerance = 4 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(reference));
    EXPECT_NEAR(built, reference, tolerance) << where;
}

// A bound of the table against its typed reference text ("-", "int:3", "dbl3:0.0,0.0,0.0", ...).
void ExpectBound(const Any& bound, const std::string& reference, const std::string& where)
{
    // An open side has no type and no colon, so it must be handled before the split below.
    if (reference == "-") {
        EXPECT_FALSE(bound.holds_value()) << where;
        return;
    }
    // The type name ends at the first colon: "int:3" gives type "int" and values "3". The fatal
    // assertions here leave only this function, so the caller goes on to the next bound.
    const size_t colon = reference.find(':');
    ASSERT_NE(colon, std::string::npos) << where << ": " << reference;
    const std::string type = reference.substr(0, colon);
    const std::string values = reference.substr(colon + 1);

    // This bound depends on the machine, so the reference holds a marker and the expected number
    // is asked for at run time.
    if (type == "procs") {
        // A null pointer from value_as means that another type is held. The assertion stops before
        // the dereference, and it also tells an int 0 from a double 0.0, which a comparison of
        // values alone would not.
        ASSERT_NE(bound.value_as<int>(), nullptr) << where;
        EXPECT_EQ(*bound.value_as<int>(), default_thread_count()) << where;
    }
    else if (type == "int") {
        ASSERT_NE(bound.value_as<int>(), nullptr) << where << " is " << bound.get_type_name();
        EXPECT_EQ(*bound.value_as<int>(), std::stoi(values)) << where;
    }
    else if (type == "bool") {
        ASSERT_NE(bound.value_as<bool>(), nullptr) << where << " is " << bound.get_type_name();
        // Only the text "1" stands for true; any other text is compared as false.
        EXPECT_EQ(*bound.value_as<bool>(), values == "1") << where;
    }
    else if (type == "double") {
        ASSERT_NE(bound.value_as<double>(), nullptr) << where << " is " << bound.get_type_name();
        ExpectSame(*bound.value_as<double>(), std::stod(values), where);
    }
    else if (type == "dbl2") {
        ASSERT_NE(bound.value_as<DBL2>(), nullptr) << where << " is " << bound.get_type_name();
        const DBL2 v = *bound.value_as<DBL2>();
        const auto r = Numbers(values);
        // Guards the indexing below against a reference text with the wrong number of components.
        ASSERT_EQ(r.size(), 2u) << where;
        ExpectSame(v.x, r[0], where);
        ExpectSame(v.y, r[1], where);
    }
    else if (type == "int3") {
        ASSERT_NE(bound.value_as<INT3>(), nullptr) << where << " is " << bound.get_type_name();
        const INT3 v = *bound.value_as<INT3>();
        const auto r = Numbers(values);
        ASSERT_EQ(r.size(), 3u) << where;
        // The components were read as doubles and are cast back; whole numbers in the int range
        // survive this exactly, so no tolerance is needed.
        EXPECT_EQ(v.x, static_cast<int>(r[0])) << where;
        EXPECT_EQ(v.y, static_cast<int>(r[1])) << where;
        EXPECT_EQ(v.z, static_cast<int>(r[2])) << where;
    }
    else if (type == "dbl3") {
        ASSERT_NE(bound.value_as<DBL3>(), nullptr) << where << " is " << bound.get_type_name();
        const DBL3 v = *bound.value_as<DBL3>();
        const auto r = Numbers(values);
        ASSERT_EQ(r.size(), 3u) << where;
        ExpectSame(v.x, r[0], where);
        ExpectSame(v.y, r[1], where);
        ExpectSame(v.z, r[2], where);
    }
    else if (type == "rect") {
        ASSERT_NE(bound.value_as<Rect>(), nullptr) << where << " is " << bound.get_type_name();
        const Rect v = *bound.value_as<Rect>();
        const auto r = Numbers(values);
        ASSERT_EQ(r.size(), 6u) << where;
        // The reference lists the corner s first and then the corner e, each as x, y, z.
        const double built[6] = { v.s.x, v.s.y, v.s.z, v.e.x, v.e.y, v.e.z };
        for (int i = 0; i < 6; i++) ExpectSame(built[i], r[i], where);
    }
    else ADD_FAILURE() << where << ": unknown bound type " << type;
}

// Walks the reference rows and rebuilds the expected texts from their columns, so a mismatch
// points to either the table or the fixture. The trace adds the command name to each failure.
TEST(CommandTable, EveryEntryMatchesTheReference)
{
    const auto& table = Table();
    const std::vector<ReferenceRow> rows = ReferenceRows();
    // One fewer than the table size of 315, because the empty entry at index 0 has no row.
    ASSERT_EQ(rows.size(), 314u);

    for (const ReferenceRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Both range checks are fatal because the code is used as an index right after them. Code
        // 0 is refused since it belongs to the empty entry.
        ASSERT_GT(row.code, 0);
        ASSERT_LT(row.code, table.size());
        const CommandSpec& entry = table[row.code];

        EXPECT_EQ(entry.code, row.code);
        EXPECT_EQ(table.get_key_from_index(row.code), row.name);
        EXPECT_EQ(entry.unit, row.unit);
        // The fixture leaves out the common prefix, so it is put back here, except for a command
        // without return values, whose text must be empty.
        EXPECT_EQ(entry.returnValues, row.returnValues.empty() ? "" : RETURN_VALUES_PREFIX + row.returnValues);

        if (row.code == CMDCODE_TEST) {
            // the entry whose usage ends after the prefix and whose description is a full stop; the
            // texts quoted for it are these two texts whole
            EXPECT_EQ(entry.usage, "[tc0,0.5,0,1/tc]USAGE : ");
            EXPECT_EQ(entry.description, "[tc0,0.5,0.5,1/tc].");
            EXPECT_EQ(row.quoted, (std::vector<std::string>{ entry.usage, entry.description }));
        }
        else {
            // A command without arguments gets no <i> part at all, not an empty one.
            std::string usage = "[tc0,0.5,0,1/tc]USAGE : <b>" + row.name + "</b>";
            if (!row.arguments.empty()) usage += " <i>" + row.arguments + "</i>";
            EXPECT_EQ(entry.usage, usage);
            // rfind with start position 0 can match only at the very beginning, so a result of 0
            // means that the description starts with the prefix.
            ASSERT_EQ(entry.description.rfind(DESCRIPTION_PREFIX, 0), 0u);
            EXPECT_GT(entry.description.size(), std::string(DESCRIPTION_PREFIX).size());
            for (const std::string& quote : row.quoted)
                EXPECT_NE(entry.description.find(quote), std::string::npos) << "description lacks: " << quote;
        }

        // Pairs are separated by ';' and the two sides of a pair by '|': "int:0|-;-|-" is a pair
        // with minimum 0 and no maximum, followed by a pair open on both sides.
        const std::vector<std::string> pairs = row.limits.empty() ? std::vector<std::string>() : SplitAt(row.limits, ';');
        // Fatal, because the loop indexes both lists with the same k.
        ASSERT_EQ(entry.limits.size(), pairs.size());
        for (size_t k = 0; k < pairs.size(); k++) {
            const std::vector<std::string> sides = SplitAt(pairs[k], '|');
            ASSERT_EQ(sides.size(), 2u) << pairs[k];
            const std::string where = row.name + " pair " + std::to_string(k);
            ExpectBound(entry.limits[k].first, sides[0], where + " minimum");
            ExpectBound(entry.limits[k].second, sides[1], where + " maximum");
        }
    }
}

// Pins the lookup rules that callers rely on: an index outside the table gives the empty key, and
// an unknown name gives entry 0, so code 0 is the sign of a failed lookup.
TEST(CommandTable, IndexesKeysAndTheEmptyEntry)
{
    const auto& table = Table();
    ASSERT_EQ(table.size(), 315);
    EXPECT_EQ(COMMAND_TABLE_SIZE, 315);

    EXPECT_EQ(table.get_key_from_index(0), "");
    EXPECT_EQ(table.get_key_from_index(-1), "");
    EXPECT_EQ(table.get_key_from_index(315), "");
    EXPECT_EQ(table.get_key_from_index(1), "run");
    EXPECT_EQ(table.get_key_from_index(CMDCODE_TEST), "test");

    // the empty entry: code 0, no texts, no bounds, the empty key
    EXPECT_TRUE(table.has_key(""));
    const CommandSpec& empty = table[0];
    EXPECT_EQ(empty.code, 0);
    EXPECT_TRUE(empty.usage.empty() && empty.description.empty() && empty.returnValues.empty() && empty.unit.empty());
    EXPECT_TRUE(empty.limits.empty());

    // a name not in the table looks up the empty entry
    EXPECT_FALSE(table.has_key("nosuchcommand"));
    EXPECT_EQ(table["nosuchcommand"].code, 0);
    EXPECT_EQ(table["Run"].code, 0);  // names are case-sensitive

    // Each code from 1 up must lead to a unique, non-empty name, and that name back to the same
    // code.
    std::set<std::string> names;
    for (int code = 1; code < table.size(); code++) {
        const std::string name = table.get_key_from_index(code);
        EXPECT_FALSE(name.empty()) << code;
        // insert reports false in second when the name is already in the set.
        EXPECT_TRUE(names.insert(name).second) << "duplicate name " << name;
        EXPECT_EQ(table[code].code, code);
        EXPECT_EQ(table[name].code, code) << name;
    }

    // the enumerators follow the rows
    EXPECT_EQ(CMDCODE_LOADSIM, 7);
    EXPECT_EQ(CMDCODE_SETFIELD, 90);
    EXPECT_EQ(CMDCODE_2DMULTICONVOLUTION, 121);
    EXPECT_EQ(table.get_key_from_index(CMDCODE_DP_DOTPROD), "dp_dotprod");

    // building again gives the same table, not a longer one
    vector_key<CommandSpec> again;
    // Puts an entry beyond the normal last index 314 into the table first, so the checks after the
    // build show that old content is dropped and not merely overwritten.
    again.set_at(400, CommandSpec(400), "stale");
    BuildCommandTable(again);
    EXPECT_EQ(again.size(), 315);
    EXPECT_FALSE(again.has_key("stale"));
}

// These texts and bounds are compared exactly, so tidying them in the table, such as the doubled
// closing parenthesis of addpinneddata, makes this test fail.
TEST(CommandTable, DeparturesFromTheLayoutAreKept)
{
    const auto& table = Table();
    EXPECT_EQ(table["addpinneddata"].usage, "[tc0,0.5,0,1/tc]USAGE : <b>addpinneddata</b> <i>(meshname) dataname (rectangle))</i>");
    EXPECT_EQ(table["setfield"].returnValues,
              "[tc0,0.5,0,1/tc]Script return values: <i><Ha_x, Ha_y, Ha_z></i> - applied field in Cartesian coordinates for, "
              "or of meshname if given.");
    EXPECT_EQ(table["run"].usage, "[tc0,0.5,0,1/tc]USAGE : <b>run</b>");
    EXPECT_NE(table["scriptserver"].description.find("1542"), std::string::npos);

    // the mesh-rectangle minimum ends at (-1, -1, -1) + (5e-11, 5e-11, 5e-11), computed
    for (const char* name : { "addmesh", "setameshcubic", "meshrect", "addmaterial", "setmaterial", "averagemeshrect" }) {
        // Pair 1 holds the rectangle for each of these commands; at() throws if a command has
        // fewer than two pairs.
        const Rect* minimum = table[name].limits.at(1).first.value_as<Rect>();
        const Rect* maximum = table[name].limits.at(1).second.value_as<Rect>();
        ASSERT_TRUE(minimum && maximum) << name;
        EXPECT_EQ(minimum->s, DBL3(-1.0));
        // Compared without tolerance, unlike ExpectSame: the table has to form the value as the
        // same sum, since a rounded decimal could differ in the last bits.
        EXPECT_EQ(minimum->e.x, -1.0 + 5e-11) << name;
        EXPECT_EQ(minimum->e.z, -1.0 + 5e-11) << name;
        EXPECT_EQ(maximum->s, DBL3(-1.0));
        EXPECT_EQ(maximum->e, DBL3(1.0));
    }
}

// The failure text of the bound test of the named command's arguments; empty when they pass.
template <typename... Values>
std::string Refusal(const std::string& command, const Values&... values)
{
    ErrorRecord error = CheckBounds(Table()[command], 0, values...);
    if (error.error_code == 0) return std::string();
    EXPECT_EQ(error.error_code, ERRCODE_OUTOFBOUNDS);
    // The "?" keeps a refusal that carries no text from looking like a pass, which is the empty
    // string.
    return error.context_texts.empty() ? std::string("?") : error.context_texts[0];
}

// Covers scalar bounds just inside and just outside their edges. Parameters are counted from 0 in
// the message, and an open side is printed as N/A.
TEST(CommandTableBounds, NumbersAndOpenSides)
{
    const std::string mesh = "permalloy";

    EXPECT_EQ(Refusal("iterupdate", 0), "");
    EXPECT_EQ(Refusal("iterupdate", -1), "Parameter 0, Min : 0 to Max : N/A");
    EXPECT_EQ(Refusal("dataprecision", 5), "Parameter 0, Min : 6 to Max : 17");
    EXPECT_EQ(Refusal("dataprecision", 18), "Parameter 0, Min : 6 to Max : 17");
    EXPECT_EQ(Refusal("dataprecision", 6), "");
    // periodic images: none below 0, and few enough that the demag kernel is made in a run's time
    EXPECT_EQ(Refusal("pbc", mesh, std::string("x"), 1001), "Parameter 2, Min : 0 to Max : 1000");
    EXPECT_EQ(Refusal("pbc", mesh, std::string("x"), -1), "Parameter 2, Min : 0 to Max : 1000");
    EXPECT_EQ(Refusal("pbc", mesh, std::string("x"), 10), "");
    // With both sides open no value can be refused, so the text is requested directly instead of
    // through Refusal.
    EXPECT_EQ(OutOfBoundsText<std::string>(Table()["savesim"], 0), "Parameter 0, Min : N/A to Max : N/A");
    EXPECT_EQ(OutOfBoundsText<int>(Table()["deldata"], 0), "Parameter 0, Min : -1 to Max : N/A");

    // the first array index of dp_dotprod leaves room for the two arrays after it
    EXPECT_EQ(Refusal("dp_dotprod", 9998, DBL3(1, 0, 0), 0), "Parameter 0, Min : 0 to Max : 9997");
    // 9997 + 2 = 9999, which is also the highest index that the last argument accepts.
    EXPECT_EQ(Refusal("dp_dotprod", 9997, DBL3(1, 0, 0), 9999), "");
    EXPECT_EQ(Refusal("dp_dotprod", 0, DBL3(1, 0, 0), 10000), "Parameter 2, Min : 0 to Max : 9999");

    // the last pair bounds every later argument
    EXPECT_EQ(Refusal("dp_linreg", 0, 1, 2, 9999), "");
    // The fourth argument is at fault, yet the message says parameter 1: it names the last pair,
    // whose bounds were applied, and not the position of the argument.
    EXPECT_EQ(Refusal("dp_linreg", 0, 1, 2, 10000), "Parameter 1, Min : 0 to Max : 9999");

    // reals with the unit; wider ranges than the description names stay as written
    EXPECT_EQ(Refusal("setdt", 1e-19), "Parameter 0, Min : 1as to Max : 1us");
    EXPECT_EQ(Refusal("vecrep", mesh, 6), "");
    EXPECT_EQ(Refusal("vecrep", mesh, 7), "Parameter 1, Min : 0 to Max : 6");
    EXPECT_EQ(Refusal("temperature", mesh, 3000.5), "Parameter 1, Min : 0K to Max : 3kK");

    // the thread count is bounded by the bound of a run's team
    const int bound = default_thread_count();
    EXPECT_EQ(Refusal("threads", bound), "");
    EXPECT_EQ(Refusal("threads", bound + 1), "Parameter 0, Min : 0 to Max : " + std::to_string(bound));
}

// The table's bound of threads is the one bound of a team when the table is built: the processors
// of the affinity mask, or OMP_NUM_THREADS when it is set to fewer (a larger one does not raise it).
TEST(CommandTableBounds, TheThreadCountIsBoundByTheProcessorsOrAFewerOmpNumThreads)
{
    // The value is copied at once because setenv and unsetenv may invalidate the pointer.
    // Afterwards the pointer serves only to tell whether the variable was set.
    const char* saved = std::getenv("OMP_NUM_THREADS");
    const std::string kept = saved ? saved : "";
    const int processors = affinity_processor_count();
    const struct {
        std::string value;  // empty: not set
        // The third case asks for two more than the processors and must still give the processor
        // count; "1" shows that a smaller value does lower the bound.
        int bound;
    } cases[] = {{"", processors}, {"1", 1}, {std::to_string(processors + 2), processors}, {std::to_string(processors), processors}};
    for (const auto& c : cases) {
        SCOPED_TRACE("OMP_NUM_THREADS " + c.value);
        if (c.value.empty()) unsetenv("OMP_NUM_THREADS");
        else setenv("OMP_NUM_THREADS", c.value.c_str(), 1);
        // A fresh table per case, since the shared one would keep the bound from its first build.
        vector_key<CommandSpec> table;
        BuildCommandTable(table);
        const CommandSpec& threads = table["threads"];
        ASSERT_EQ(threads.limits.size(), 1u);
        ASSERT_NE(threads.limits[0].second.value_as<int>(), nullptr);
        EXPECT_EQ(*threads.limits[0].second.value_as<int>(), c.bound);
    }
    // An unset variable and one set to an empty text both leave kept empty, so the pointer decides
    // which state to restore.
    if (saved) setenv("OMP_NUM_THREADS", kept.c_str(), 1);
    else unsetenv("OMP_NUM_THREADS");
}

// Checks bounds held as bools, vectors and rectangles, where one pair covers several numbers that
// the command takes as a single argument.
TEST(CommandTableBounds, VectorsFlagsAndRectangles)
{
    const std::string mesh = "permalloy";

    // the one pair of bools
    const CommandSpec& insulating = Table()["insulatingside"];
    ASSERT_EQ(insulating.limits.size(), 3u);
    EXPECT_NE(insulating.limits[2].first.value_as<bool>(), nullptr);
    EXPECT_NE(insulating.limits[2].second.value_as<bool>(), nullptr);
    EXPECT_EQ(Refusal("insulatingside", mesh, std::string("-x"), true), "");
    EXPECT_EQ(Refusal("insulatingside", mesh, std::string("-x"), false), "");
    // the other 0 .. 1 pairs hold ints
    EXPECT_NE(Table()["linkdtspeedup"].limits.at(0).second.value_as<int>(), nullptr);

    // an integer vector, component by component
    EXPECT_NE(Table()["refineroughness"].limits.at(1).first.value_as<INT3>(), nullptr);
    // Each component is compared with its own minimum: (1, 0, 3) is refused for its y of 0
    // although x and z are in range.
    EXPECT_EQ(Refusal("refineroughness", mesh, INT3(1, 2, 3)), "");
    EXPECT_EQ(Refusal("refineroughness", mesh, INT3(1, 0, 3)), "Parameter 1, Min : 1, 1, 1 to Max : N/A");

    // one two-component pair for both dampings
    ASSERT_EQ(Table()["setsordamping"].limits.size(), 1u);
    EXPECT_NE(Table()["setsordamping"].limits[0].first.value_as<DBL2>(), nullptr);
    // Both values equal their nearest limit, 0.1 and 1.999, so this also shows that the limits
    // themselves are allowed.
    EXPECT_EQ(Refusal("setsordamping", DBL2(0.1, 1.999)), "");
    EXPECT_EQ(Refusal("setsordamping", DBL2(1.0, 2.0)), "Parameter 0, Min : 0.1, 0.1 to Max : 1.999, 1.999");

    // magnitude and angles of the applied field as one real vector
    EXPECT_EQ(Refusal("setfield", mesh, DBL3(1e10, 360, -360)), "");
    EXPECT_NE(Refusal("setfield", mesh, DBL3(1e3, 361, 0)), "");

    // the mesh rectangle: sides of at least 5e-11 m, within -1 m .. 1 m
    EXPECT_EQ(Refusal("addmesh", mesh, Rect(DBL3(0), DBL3(5e-11))), "");
    EXPECT_EQ(Refusal("addmesh", mesh, Rect(DBL3(-1.0), DBL3(1.0))), "");
    EXPECT_NE(Refusal("addmesh", mesh, Rect(DBL3(0), DBL3(4e-11))), "");
    // Large enough, but its end lies at x = 1.1, beyond the maximum corner; the next case does the
    // same with the start at x = -1.1.
    EXPECT_NE(Refusal("addmesh", mesh, Rect(DBL3(0), DBL3(1.1, 1e-9, 1e-9))), "");
    EXPECT_NE(Refusal("addmesh", mesh, Rect(DBL3(-1.1, 0, 0), DBL3(1e-9))), "");

    // a relative rectangle starts at or above 0
    EXPECT_EQ(Refusal("setrect", mesh, 90.0, 0.0, Rect(DBL3(0), DBL3(1e-9))), "");
    EXPECT_NE(Refusal("setrect", mesh, 90.0, 0.0, Rect(DBL3(-1e-9), DBL3(1e-9))), "");
}

// One text holds nine pairs. The spelling picks the type: whole numbers give an int or INT3, while
// a decimal point or an exponent gives a real, so (1, 1, 1) is an INT3 but (0, 0, 0.0) a DBL3.
TEST(LimitsNotation, ReadsEveryKindOfBound)
{
    const auto limits = ParseLimitsNotation(
        "- .. -; -1 .. 2; 0.5 .. 1e3; false .. true; (0.1, 2) .. -; (1, 1, 1) .. -; (0, 0, 0.0) .. -; "
        "[(0.0, 0.0, 0.0), (1.0, 1.0, 1.0) + (1.0, 0, 0)] .. -; 0 .. processors",
        12);
    ASSERT_EQ(limits.size(), 9u);
    EXPECT_FALSE(limits[0].first.holds_value() || limits[0].second.holds_value());
    EXPECT_EQ(*limits[1].first.value_as<int>(), -1);
    EXPECT_EQ(*limits[2].first.value_as<double>(), 0.5);
    EXPECT_EQ(*limits[2].second.value_as<double>(), 1000.0);
    EXPECT_EQ(*limits[3].second.value_as<bool>(), true);
    EXPECT_EQ(*limits[4].first.value_as<DBL2>(), DBL2(0.1, 2.0));
    EXPECT_EQ(*limits[5].first.value_as<INT3>(), INT3(1, 1, 1));
    EXPECT_EQ(*limits[6].first.value_as<DBL3>(), DBL3(0.0));
    // The second corner is a sum of points: (1, 1, 1) + (1, 0, 0) = (2, 1, 1).
    EXPECT_EQ(*limits[7].first.value_as<Rect>(), Rect(DBL3(0.0), DBL3(2.0, 1.0, 1.0)));
    // The word "processors" is replaced by the second argument of the parser, here 12.
    EXPECT_EQ(*limits[8].second.value_as<int>(), 12);
    EXPECT_TRUE(ParseLimitsNotation("", 1).empty());
}

TEST(LimitsNotation, RefusesMalformedText)
{
    // Covers incomplete pairs, a trailing semicolon, leftover text, points of one or four
    // components, a rectangle of two-component points, a sum of unequal sizes, unreadable numbers
    // and a whole number too large for an int.
    for (const char* text : { "0", "0 ..", "0 .. 1;", "0 .. 1 2", "(1) .. -", "(1, 2, 3, 4) .. -", "[(0, 0), (1, 1)] .. -",
                              "(1, 2) + (1, 2, 3) .. -", "1.2.3 .. -", "x .. -", "99999999999 .. -" })
        EXPECT_THROW(ParseLimitsNotation(text, 1), std::invalid_argument) << text;
}

TEST(MenuCommand, CodeBecomesTheCommandName)
{
    // Only the leading code is replaced and the rest of the line is kept. Codes 0, -1 and 315 give
    // an empty text: 0 is the empty entry, and 315 is one past the last command.
    const struct {
        const char* line;
        const char* command;
    } cases[] = {
        { "7", "loadsim" },
        { "1", "run" },
        { "90 1e3 90 0", "setfield 1e3 90 0" },
        { "57 40nm", "generate2dgrains 40nm" },
        { "0", "" },
        { "315", "" },
        { "-1", "" },
        { "315 1 2", "" },
        { "", "" },
        { "abc", "" },
    };
    for (const auto& c : cases) EXPECT_EQ(RunMenuCommand(Table(), c.line), c.command) << '"' << c.line << '"';
}

TEST(InputLineCompletion, CompletesTheFirstWord)
{
    // No value means that the line stays as typed. This must differ from an empty line, which is a
    // real result: "q" is replaced by "".
    const std::optional<std::string> unchanged;
    const struct {
        const char* typed;
        std::optional<std::string> line;
    } cases[] = {
        { "addm", unchanged },          // addmesh, addmodule, addmaterial, addmdbentry
        { "addme", "addmesh" },
        { "?addme", "?addmesh" },       // the help mark stays in front
        { "addmx", "addm" },            // a character that leads to no command is removed
        { "?addmx", "?addm" },
        { "addmesh", "addmesh" },
        { "run", unchanged },           // run, runcommbuffer
        { "addme x", unchanged },       // a line with a blank is left alone
        { "q", "" },                    // no command begins with q
        { "qq", unchanged },            // neither q nor qq begins a name
        { "", unchanged },
        { "?", unchanged },
        { "Addme", unchanged },         // case-sensitive: nothing begins with A
    };
    // A single matching name completes the word, and several leave it alone. With no match the
    // last character goes, but only if the rest begins a name: "addmx" becomes "addm", while "qq"
    // stays because "q" begins none.
    for (const auto& c : cases) EXPECT_EQ(CompleteCommandName(Table(), c.typed), c.line) << '"' << c.typed << '"';
}

} // namespace
