// The interpreter's frame: prefixes, look-up, help, error display once, and what a script client
// receives.

#include "command_test_support.h"

#include <chrono>
#include <thread>

using namespace commandtest;

namespace {

const std::string NOT_RECOGNIZED = "ERROR : Command not recognized. Info : ";

// the error of a name that is no command and near none
std::string unknown(const std::string& name)
{
    return NOT_RECOGNIZED + "\"" + name + "\" is no command; manual lists every command, ?name shows the help of one.";
}

// the error of a name that is no command, with the nearest command
std::string near(const std::string& name, const std::string& command)
{
    return NOT_RECOGNIZED + "\"" + name + "\" is no command; did you mean " + command + "? ?" + command +
           " shows its help, manual lists every command.";
}

const std::string ITERUPDATE_HELP =
    CommandTest::help_of("iterupdate iterations", "Sets after how many iterations the mesh display is updated during a simulation.",
                         "iterations - return number of iterations for display update.");

// the first command code without a handler (0 when every command has one)
int unhandled_code()
{
    for (int code = 1; code < COMMAND_TABLE_SIZE; code++)
        if (!command_handlers()[code]) return code;
    return 0;
}

} // namespace

TEST_F(CommandTest, PrefixesSetPrintAndReturnFlags)
{
    struct Case {
        const char* line;
        std::string printed;
        Strings returned;
    };
    const std::string value_line = "iterupdate: 100\n";
    const Case cases[] = {
        {"iterupdate", ITERUPDATE_HELP + value_line, {}},
        {">iterupdate", ITERUPDATE_HELP + value_line, {"100"}},
        {"*iterupdate", "", {"100"}},
        {"~iterupdate", "", {}},
        {"?iterupdate", ITERUPDATE_HELP, {}},
        // "~" then "?": the help is printed whatever the print flag says
        {"~?iterupdate", ITERUPDATE_HELP, {}},
        {">*iterupdate", "", {"100"}},
        {"*~iterupdate", "", {}},
        // a prefix out of order stays in the name
        {"~>iterupdate", "", {}},
        {">>iterupdate", near(">iterupdate", "iterupdate") + "\n", {near(">iterupdate", "iterupdate")}},
        // a name that is not a command: the client learns it
        {">", NOT_RECOGNIZED + "\n", {NOT_RECOGNIZED}},
        {"*", "", {NOT_RECOGNIZED}},
        {">?nosuchcommand", unknown("nosuchcommand") + "\n", {unknown("nosuchcommand")}},
        {"?nosuchcommand", unknown("nosuchcommand") + "\n", {}},
        // names match exactly; blanks and tabs before the command word separate nothing
        {" \t iterupdate", ITERUPDATE_HELP + value_line, {}},
        {"Iterupdate", near("Iterupdate", "iterupdate") + "\n", {}},
        {"iterupdate\r", near("iterupdate\\r", "iterupdate") + "\n", {}},
        {"", NOT_RECOGNIZED + "\n", {}},
        {"~nosuchcommand", "", {}},
    };
    for (const Case& c : cases) {
        std::string printed;
        EXPECT_EQ(script(c.line, &printed), c.returned) << '"' << c.line << '"';
        EXPECT_EQ(printed, c.printed) << '"' << c.line << '"';
    }
    EXPECT_EQ(sim->iterUpdate, 100);

    // help instead of running: addmesh adds nothing
    const int meshes = sim->SMesh.size();
    EXPECT_EQ(console("?addmesh").rfind("USAGE : addmesh ", 0), 0u);
    // the unit of a command's numbers follows its description, as in the manual's entry
    const std::string cellsize = console("?cellsize");
    EXPECT_NE(cellsize.find(".\nUnit: m\nScript return values: "), std::string::npos) << cellsize;
    EXPECT_EQ(sim->SMesh.size(), meshes);
}

// A name that is no command names the nearest commands (case ignored), where the help of the first
// is and the manual; a tab separates fields as a blank does, in a typed line and in the buffer.
TEST_F(CommandTest, UnknownCommandsNameTheNearestAndTabsSeparateFields)
{
    EXPECT_EQ(console("setfeld 1 0 0"), near("setfeld", "setfield") + "\n");
    EXPECT_EQ(console("SETFIELD"), near("SETFIELD", "setfield") + "\n");
    EXPECT_EQ(script("*iterupdat 5"), Strings{near("iterupdat", "iterupdate")});
    EXPECT_EQ(console("xqzvw"), unknown("xqzvw") + "\n");
    // a name that is a command only in another case is still no command
    EXPECT_EQ(sim->iterUpdate, 100);

    console("iterupdate\t7");
    EXPECT_EQ(sim->iterUpdate, 7);
    console("setfield\t1 kA/m\t90 0");
    const Strings field = script("*setfield");
    ASSERT_EQ(field.size(), 3u);
    EXPECT_NEAR(std::stod(field[0]), 1000.0, 1e-9);
    EXPECT_NEAR(std::stod(field[2]), 0.0, 1e-9);
    console("buffercommand iterupdate\t9");
    console("runcommbuffer");
    for (int i = 0; i < 400 && sim->iterUpdate != 9; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(sim->iterUpdate, 9);
}

TEST_F(CommandTest, ErrorsAreShownOnceAndReturnedToTheClient)
{
    // out of bounds: help and value line, then the error, once; the client gets only the error text
    std::string printed;
    const std::string bound = "ERROR : Parameter out of bounds. Info : Parameter 0, Min : 0 to Max : N/A";
    EXPECT_EQ(script(">iterupdate -1", &printed), Strings{bound});
    EXPECT_EQ(printed, ITERUPDATE_HELP + "iterupdate: 100\n" + bound + "\n");
    EXPECT_EQ(sim->iterUpdate, 100);

    // without the print flag nothing is printed, and the error still arrives
    EXPECT_EQ(script("*iterupdate -1", &printed), Strings{bound});
    EXPECT_EQ(printed, "");
    // a typed line never reaches a client's list
    EXPECT_EQ(console("iterupdate -1"), ITERUPDATE_HELP + "iterupdate: 100\n" + bound + "\n");

    // a missing argument of a command that returns nothing is reported as the silent mismatch,
    // with the fields the command needs
    EXPECT_EQ(script(">addstage", &printed),
              Strings{"ERROR : Parameters mismatch. Info : addstage needs its fields: (meshname) stagetype; ?addstage shows its help"});
    EXPECT_EQ(printed.find("ERROR"), std::string::npos);

    // every error is logged, printed or not
    EXPECT_NE(read(dir / "errorlog.txt").find(bound), std::string::npos);
}

// the interpreter calls the handler of every command it recognises
TEST_F(CommandTest, EveryCommandHasAHandler)
{
    const int code = unhandled_code();
    EXPECT_EQ(code, 0) << sim->commandTable.get_key_from_index(code);
}

TEST_F(CommandTest, ScriptListBelongsToItsClient)
{
    std::vector<std::string> list = {"stale"};
    sim->ExecuteScriptCommandInto("iterupdate 5", &list);
    // emptied before the command: a command without the return flag leaves a lone tab
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(ScriptReturnBlock(list), "\t");
    sim->ExecuteScriptCommandInto("*iterupdate", &list);
    EXPECT_EQ(list, Strings{"5"});
    EXPECT_EQ(ScriptReturnBlock({"1", "2.5"}), "\t1\t2.5");
    // a typed "*" line in between does not touch it
    sim->ExecuteCommand("*iterupdate 9");
    EXPECT_EQ(list, Strings{"5"});
    EXPECT_EQ(value("iterupdate"), "9");
}
