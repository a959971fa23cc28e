// Lines that do not do what they say fail, change nothing and name the word that was wrong: a word
// where a number belongs, a field more than any form of the command takes, a misspelt mesh name,
// a whole number past its type's range, a stop or save value that is no number. A command word
// alone that lists the state stays no failure; one that prints only its usage fails a command file.

#include "command_test_support.h"

#include "commands/CommandTable.h"
#include "commands/FieldReaders.h"
#include "platform/Files.h"
#include "text/StringUtils.h"

using namespace commandtest;

namespace line_mistakes_test {

// Lines that each work on the default simulation (one permalloy mesh, focused), one per command
// with number fields or a mesh-name place. Flag OPEN_END: one more field is no mistake (the last
// field is a text that takes the rest of the line, or a longer form takes it).
enum Flags { NONE = 0, OPEN_END = 1 };
struct Sample {
    const char* line;
    int flags = NONE;
};
const Sample samples[] = {
    {"iterupdate 10"},
    {"displaydetail 5e-9"},
    {"displayrenderthresholds 100 200 300"},
    {"imagecropping 0 0 1 1"},
    {"displaytransparency 0.5 0.5"},
    {"displaythresholds 0 1"},
    {"displaythresholdtrigger 1"},
    {"vecrep 1"},
    {"rotcamaboutorigin 10 10"},
    {"rotcamaboutaxis 10"},
    {"adjustcamdistance 1"},
    {"shiftcamorigin 1 1"},
    {"addmesh second 100e-9 0 0 200e-9 80e-9 10e-9"},
    {"meshrect 0 0 0 80e-9 80e-9 10e-9"},
    {"cellsize 4e-9 4e-9 5e-9"},
    {"ecellsize 5e-9"},
    {"tcellsize 5e-9"},
    {"mcellsize 5e-9"},
    {"fmscellsize 5e-9"},
    {"escellsize 5e-9"},
    {"dmcellsize 5e-9"},
    {"delrect 0 0 0 10e-9 10e-9 10e-9"},
    {"addrect 0 0 0 10e-9 10e-9 10e-9"},
    {"generate2dgrains 20e-9 3"},
    {"shape_rotation 10 0 0"},
    {"shape_repetitions 1 1 1"},
    {"shape_displacement 0 0 0"},
    {"shape_disk 40e-9 40e-9 40e-9 40e-9"},
    {"shape_rect 40e-9 40e-9 40e-9 40e-9"},
    {"shape_ellipsoid 40e-9 40e-9 10e-9 40e-9 40e-9 5e-9"},
    {"setangle 90 45"},
    {"setobjectangle 90 45 40e-9 40e-9 5e-9"},
    {"setrect 90 0 0 0 0 20e-9 20e-9 10e-9"},
    {"dwall x y 20e-9 40e-9"},
    {"skyrmion -1 -1 40e-9 40e-9 40e-9"},
    {"random 7"},
    {"setfield 1e4 90 0"},
    {"setstress 1e6 90 0"},
    {"exchangecoupledmeshes 1"},
    {"movingmeshthresh 0.2"},
    {"skyposdmul 2"},
    {"dwposcomponent 1"},
    {"setparam Ms 7e5", OPEN_END},
    {"setparam A 1.2e-11", OPEN_END},
    {"addmodule aniuni"},
    {"excludemulticonvdemag 1"},
    {"setdt 1e-14"},
    {"astepctrl 1e-5 1.1 1e-15 1e-12"},
    {"evalspeedup 2"},
    {"setdtspeedup 1e-14"},
    {"linkdtspeedup 1"},
    {"linkstochastic 0"},
    {"setdtstoch 1e-14"},
    {"linkdtstochastic 0"},
    {"dataprecision 8"},
    {"diskbufferlines 100"},
    {"adddata <M>"},
    {"setdata <M> 0 0 0 10e-9 10e-9 10e-9"},
    {"deldata 0"},
    {"editdata 0 <M>"},
    {"addstage Relax"},
    {"editstage 0 Hxyz"},
    {"delstage -1"},
    {"editstagestop 0 mxh 1e-5"},
    {"editstagestop 0 time 1e-9"},
    {"editdatasave 0 time 1e-11"},
    {"editdatasave 0 iter 10"},
    {"temperature 300"},
    {"setheatdt 1e-15"},
    {"curietemperature 870"},
    {"atomicmoment 2 2"},
    {"tau 1 1 1 1"},
    {"threads 1"},
    {"serversleepms 5"},
    {"roughenmesh 2e-9"},
    {"mcconstrain 1 0 0"},
    {"mcconeangle 10 20"},
    {"dp_sequence 0 0 1 10"},
    {"dp_getprofile 0 40e-9 5e-9 80e-9 40e-9 5e-9 0"},
    {"dp_histogram 0 1", OPEN_END},
};

// Commands the test leaves out: those that run, start programs or reach the network.
const char* const skipped[] = {"run", "benchtime", "newinstance", "manual", "checkupdates", "versionupdate",
                               "updatemdb", "requestmdbsync", "makevideo", "refreshmdb", "scriptserver", "serverport"};

bool is_skipped(const std::string& name)
{
    for (const char* s : skipped)
        if (name == s) return true;
    return false;
}

class LineMistakes : public CommandTest {
protected:
    std::filesystem::path snapshot = "state.tvm";

    // The saved bytes of the simulation's state (the file name held constant, the write kept out
    // of the state it records).
    std::string state()
    {
        const std::string current = sim->currentSimulationFile;
        EXPECT_FALSE(sim->SaveSimulation((dir / snapshot).string()));
        sim->currentSimulationFile = current;
        return read(dir / snapshot);
    }

    // A line as a command file runs it: its outcome (0, or the code of its error), its printed text.
    int batch(const std::string& line, std::string* printed = nullptr)
    {
        out.str("");
        std::vector<std::string> values;
        int failure = -1;
        sim->ExecuteBatchCommandInto(">" + line, &values, &failure);
        if (printed) *printed = out.str();
        return failure;
    }

    // The line fails and leaves the state as it was. (The code is the command's: 15 where the
    // parse refused the field, 13, 17 or 18 where the command read the text itself.)
    void expect_refused(const std::string& line)
    {
        const std::string before = state();
        std::string printed;
        EXPECT_NE(batch(line, &printed), 0) << line << "\n" << printed;
        EXPECT_TRUE(state() == before) << line << " changed the state";
    }
};

} // namespace line_mistakes_test

using namespace line_mistakes_test;

TEST_F(LineMistakes, WordsForNumbersExtraFieldsAndMisspeltMeshesFailAndChangeNothing)
{
    const std::string unit_free;
    for (const Sample& sample : samples) {
        // each sample on a fresh simulation
        TearDown();
        SetUp();
        const std::vector<std::string> words = SplitText(sample.line, " ");
        const std::string name = words[0];
        const std::vector<std::string> fields(words.begin() + 1, words.end());
        const std::string unit = sim->commandTable[name].unit;

        // a word in place of each number field
        for (size_t i = 0; i < fields.size(); i++) {
            if (!FieldsReadAsNumbers(fields, i, 1, unit)) continue;
            std::vector<std::string> changed = fields;
            changed[i] = "abc";
            expect_refused(name + " " + JoinText(changed, " "));
        }
        // one field more than any form takes
        if (!(sample.flags & OPEN_END)) expect_refused(std::string(sample.line) + " 7");
        // a misspelt mesh name in the mesh-name place
        if (sim->commandTable[name].usage.find("(meshname)") != std::string::npos) {
            const std::string before = state();
            std::string printed;
            EXPECT_NE(batch(name + " permaloy " + JoinText(fields, " "), &printed), 0) << name;
            EXPECT_NE(printed.find("no mesh named \"permaloy\""), std::string::npos) << name << ": " << printed;
            EXPECT_TRUE(state() == before) << name << " with a misspelt mesh name changed the state";
        }
        // and the sample itself works: the cases above were tested against a line that fits
        EXPECT_EQ(batch(sample.line), 0) << sample.line << "\n" << out.str();
    }
}

TEST_F(LineMistakes, EveryCommandWithAMeshPlaceRefusesAMisspeltMeshName)
{
    for (int code = 1; code < sim->commandTable.size(); code++) {
        const std::string name = sim->commandTable.get_key_from_index(code);
        const CommandSpec& spec = sim->commandTable[code];
        // (where a file name may stand last, a word there names a file)
        if (name.empty() || is_skipped(name) || spec.usage.find("(meshname") == std::string::npos ||
            spec.usage.find("filename") != std::string::npos)
            continue;
        const std::string before = state();
        EXPECT_NE(batch(name + " permaloy"), 0) << name;
        EXPECT_TRUE(state() == before) << name << " permaloy changed the state";
    }
}

TEST_F(LineMistakes, TheRefusedWordLeadsTheInfo)
{
    struct Case {
        const char* line;
        int code;
        const char* info;
    };
    const Case cases[] = {
        {"setfield 24.6mT 90 0", ERRCODE_PARAMMISMATCH_SILENT, "\"24.6mT\" is not a number in A/m"},
        {"shape_disk permaloy 40e-9 40e-9 40e-9 40e-9", ERRCODE_PARAMMISMATCH_SILENT, "no mesh named \"permaloy\" (the mesh is permalloy)"},
        {"setangle 90 0 wrongmesh", ERRCODE_PARAMMISMATCH_SILENT, "no mesh named \"wrongmesh\""},
        {"setangle 90 0 0 0", ERRCODE_PARAMMISMATCH_SILENT, "one field too many: \"0\""},
        {"cellsize 1e-9 2e-9", ERRCODE_PARAMMISMATCH_SILENT, "one field too many: \"2e-9\""},
        {"params nosuch", ERRCODE_PARAMMISMATCH_SILENT, "no mesh named \"nosuch\""},
        {"setparam permaloy Ms 8e5", ERRCODE_INCORRECTNAME, "no mesh named \"permaloy\""},
        {"setparam permalloy Mss 8e5", ERRCODE_INCORRECTNAME, "\"Mss\" is not a parameter of permalloy"},
        {"iterupdate 2147483648", ERRCODE_OUTOFBOUNDS, "\"2147483648\" is beyond the range of a whole number"},
        {"iterupdate 1e30", ERRCODE_OUTOFBOUNDS, "\"1e30\" is beyond the range of a whole number"},
        {"editstagestop 0 mxh abc", ERRCODE_PARAMMISMATCH_SILENT, "\"abc\" is no stop value"},
        {"editdatasave 0 time ten", ERRCODE_PARAMMISMATCH_SILENT, "\"ten\" is no save value"},
        {"savesim /missing_folder_of_this_test/x.tvm", ERRCODE_FILE_SAVE, "cannot write \"/missing_folder_of_this_test/x.tvm\": no such folder"},
        {"setparam permalloy Ms abc", ERRCODE_INCORRECTVALUE, "\"abc\" is no value of Ms"},
        {"saveovf2mag /missing_folder_of_this_test/m.ovf", ERRCODE_FILE_SAVE, "cannot write \"/missing_folder_of_this_test/m.ovf\""},
        {"loadsim /missing_folder_of_this_test/x", ERRCODE_FILE_LOAD, "/missing_folder_of_this_test/x.tvm : cannot be opened"},
        {"loadovf2mag /missing_folder_of_this_test/m.ovf", ERRCODE_FILE_OPEN, "/missing_folder_of_this_test/m.ovf : no such file"},
        {"addmodule permalloy anuni", ERRCODE_INCORRECTNAME, "\"anuni\" is no module; did you mean aniuni? modules lists them."},
        {"delmodule anuni", ERRCODE_INCORRECTNAME, "\"anuni\" is no module; did you mean aniuni?"},
        {"addmodule permalloy aniuni extra", ERRCODE_PARAMMISMATCH_SILENT, "one field too many: \"extra\""},
        {"addmodule permalloy exchange", ERRCODE_INCORRECTACTION, "the mesh permalloy has the module exchange already"},
    };
    for (const Case& c : cases) {
        const std::string before = state();
        std::vector<std::string> returned = script(std::string(">") + c.line);
        ASSERT_EQ(returned.size(), 1u) << c.line;
        const std::string expected = "ERROR : " + ErrorReporter::error_message(c.code) + " Info : " + c.info;
        EXPECT_EQ(returned[0].rfind(expected, 0), 0u) << c.line << "\n  got: " << returned[0] << "\n  not: " << expected;
        // the reason, not the names of the operations that gave it
        EXPECT_EQ(returned[0].find("::"), std::string::npos) << returned[0];
        EXPECT_TRUE(state() == before) << c.line << " changed the state";
    }
    // the stop and the interval are as they were
    EXPECT_GT(stages()[0].get_stopvalue<double>(), 0.0);
    EXPECT_EQ(sim->iterUpdate, 100);
}

TEST_F(LineMistakes, BareCommandsFailOnlyWhereTheyPrintNothingButTheirUsage)
{
    struct Case {
        const char* line;
        bool fails;
    };
    // listings and settings shown stay no failure; "cellsize" alone prints only its usage
    const Case cases[] = {
        {"params", false}, {"pbc", false}, {"stages", false}, {"mesh", false}, {"iterupdate", false},
        {"cellsize", true}, {"setangle", true}, {"shape_disk", true},
    };
    for (const Case& c : cases) EXPECT_EQ(batch(c.line) != 0, c.fails) << c.line;
    // a script client still receives the setting it asked for with the bare word
    EXPECT_EQ(script("*cellsize").size(), 3u);
}

// On/off and whole-number fields take nothing else, histograms of more bins than memory holds are
// refused before anything is sized, and a misspelt mesh before the file name of an OVF save is
// named: each line fails with its code and the saved state stays byte for byte as it was.
TEST_F(LineMistakes, FieldsOfOtherNumbersHugeHistogramsAndMisspeltSavesChangeNothing)
{
    const struct Case {
        const char* line;
        int code;
        const char* info;
    } cases[] = {
        {"gpukernels 2", ERRCODE_OUTOFBOUNDS, "\"2\" is neither 0 (off) nor 1 (on)"},
        {"multiconvolution 0.5", ERRCODE_OUTOFBOUNDS, "\"0.5\" is neither 0 (off) nor 1 (on)"},
        {"iterupdate 2.5", ERRCODE_OUTOFBOUNDS, "\"2.5\" is not a whole number"},
        {"dp_clear 2.5", ERRCODE_OUTOFBOUNDS, "\"2.5\" is not a whole number"},
        {"dp_save f.txt 0 1e30", ERRCODE_OUTOFBOUNDS, "\"1e30\" is beyond the range of a whole number here"},
        {"dp_histogram 0 1 1 1 1 2000000000 0 0", ERRCODE_OUTOFMEMORY, "2000000000 bins"},
        {"dp_anghistogram permalloy 0 1 1 1 1 0 0 1 2147483647 0 0", ERRCODE_OUTOFMEMORY, "2147483647 bins"},
        {"saveovf2 permaloy text f.ovf", ERRCODE_PARAMMISMATCH_SILENT, "no mesh named \"permaloy\""},
        {"saveovf2mag permaloy n bin4 f.ovf", ERRCODE_PARAMMISMATCH_SILENT, "no mesh named \"permaloy\""},
    };
    sim->ExecuteCommand("dp_sequence 1 1 1 8");
    for (const Case& c : cases) {
        const std::string before = state();
        std::string printed;
        EXPECT_EQ(batch(c.line, &printed), c.code) << c.line << "\n" << printed;
        EXPECT_NE(printed.find(c.info), std::string::npos) << c.line << "\n" << printed;
        EXPECT_TRUE(state() == before) << c.line << " changed the state";
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "permaloy text f.ovf"));
    // whole numbers are decimal: other notations that a reader of the leading number took in
    // part ("0x1" as 0, "1,5" as 1, "--1" as 0) are no numbers
    const struct Notation {
        const char* line;
        const char* word;
    } notations[] = {{"cuda 0x1", "0x1"},        {"gpukernels 0x1", "0x1"}, {"iterupdate 0x10", "0x10"},
                     {"threads 0x2", "0x2"},     {"iterupdate 1,5", "1,5"}, {"dp_load data.txt 0 --1 1 2", "--1"},
                     {"dp_save ms1.txt --1", "--1"}};
    for (const Notation& n : notations) {
        const std::string before = state();
        std::string printed;
        EXPECT_EQ(batch(n.line, &printed), ERRCODE_PARAMMISMATCH_SILENT) << n.line << "\n" << printed;
        EXPECT_NE(printed.find(std::string("\"") + n.word + "\" is not a number"), std::string::npos) << n.line << "\n" << printed;
        EXPECT_TRUE(state() == before) << n.line << " changed the state";
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "ms1.txt"));
    // whole numbers in any notation fit
    EXPECT_EQ(batch("iterupdate 1e2"), 0);
    EXPECT_EQ(sim->iterUpdate, 100);
    EXPECT_EQ(batch("dp_clear 1e0"), 0);
    EXPECT_TRUE(sim->dpArr[1].empty());
}

// Runs of blanks and tabs separate fields as one, a prefix after a number in exponent form moves
// its exponent, and a vector in brackets takes the units of its components.
TEST_F(LineMistakes, BlanksTabsUnitsAndBracketsReadAsWritten)
{
    const struct Case {
        const char* line;
        DBL3 cellsize;
    } cases[] = {
        {"cellsize\t\tpermalloy\t\t2.5e-9", DBL3(2.5e-9)},
        {"cellsize  permalloy \t 2e-9 ", DBL3(2e-9)},
        {"cellsize permalloy 5e-6 mm", DBL3(5e-9)},
        {"cellsize permalloy 2e-6 mm", DBL3(2e-9)},
        {"cellsize permalloy (4 nm, 4 nm, 5 nm)", DBL3(4e-9, 4e-9, 5e-9)},
        {"cellsize permalloy (2nm, 2nm, 1nm)", DBL3(2e-9, 2e-9, 1e-9)},
        {"cellsize permalloy (4 nm,4 nm,5 nm)", DBL3(4e-9, 4e-9, 5e-9)},
        {"cellsize permalloy ( 5 nm, 5 nm, 5 nm )", DBL3(5e-9)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(batch(c.line), 0) << c.line << "\n" << out.str();
        const DBL3 h = sim->SMesh["permalloy"]->GetMeshCellsize();
        EXPECT_NEAR(h.x, c.cellsize.x, 1e-21) << c.line;
        EXPECT_NEAR(h.y, c.cellsize.y, 1e-21) << c.line;
        EXPECT_NEAR(h.z, c.cellsize.z, 1e-21) << c.line;
    }
    EXPECT_EQ(batch("setangle permalloy\t 90 45"), 0) << out.str();
    // a rectangle as its two corners in brackets; a stage's vector value in brackets
    ASSERT_EQ(batch("meshrect permalloy (0, 0, 0) (80 nm, 80 nm, 10 nm)"), 0) << out.str();
    EXPECT_EQ(sim->SMesh["permalloy"]->GetMeshRect(), Rect(DBL3(), DBL3(80e-9, 80e-9, 10e-9)));
    ASSERT_EQ(batch("addmesh film (0, 0, 20nm) (40nm, 40nm, 30nm)"), 0) << out.str();
    EXPECT_EQ(sim->SMesh["film"]->GetMeshRect(), Rect(DBL3(0, 0, 20e-9), DBL3(40e-9, 40e-9, 30e-9)));
    ASSERT_EQ(batch("setstage Hxyz"), 0);
    ASSERT_EQ(batch("editstagevalue 0 (0, 0, 100 kA/m)"), 0) << out.str();
    EXPECT_EQ(SimulationSharedData::simStages[0].get_value<DBL3>(0), DBL3(0, 0, 1e5));
    ASSERT_EQ(batch("setstage Hxyz_seq"), 0);
    ASSERT_EQ(batch("editstagevalue 0 (-100kA/m, 0, 0); (100kA/m, 0, 0); 40"), 0) << out.str();
    EXPECT_EQ(SimulationSharedData::simStages[0].get_value<DBL3>(40), DBL3(1e5, 0, 0));
    ASSERT_EQ(batch("delmesh film"), 0);
    // brackets around two components of a vector of three: one field too many, nothing changed
    const std::string before = state();
    std::string printed;
    EXPECT_EQ(batch("cellsize permalloy (4 nm, 4 nm)", &printed), ERRCODE_PARAMMISMATCH_SILENT);
    EXPECT_NE(printed.find("one field too many: \"4nm)\""), std::string::npos) << printed;
    EXPECT_TRUE(state() == before);
}

// A save makes its file the current one once the file is complete; a save that fails keeps the
// file before as the current one.
TEST_F(LineMistakes, ASaveNamesTheCurrentFileOnlyOnceWritten)
{
    const std::string file = (dir / "own.tvm").string();
    ASSERT_EQ(batch("savesim " + file), 0);
    EXPECT_EQ(sim->currentSimulationFile, file);
    EXPECT_NE(batch("savesim /missing_folder_of_this_test/x.tvm"), 0);
    EXPECT_EQ(sim->currentSimulationFile, file);
}

// Commands that take no fields, a value given to a stage that holds none, and words after a
// complete image name are fields too many: each line fails (code 15), names the word and changes
// nothing; the image is not written under a name made of the whole line.
TEST_F(LineMistakes, FieldsTooManyForCommandsWithoutFieldsFail)
{
    const struct Case {
        const char* line;
        const char* info;
    } cases[] = {
        {"run 5", "one field too many: \"5\""},
        {"stop 1", "one field too many: \"1\""},
        {"reset x", "one field too many: \"x\""},
        {"computefields 7", "one field too many: \"7\""},
        {"clearmovingmesh 0", "one field too many: \"0\""},
        {"mesh 1", "one field too many: \"1\""},
        {"mesh permalloy", "one field too many: \"permalloy\""},
        {"editstagevalue 0 garbage words", "stage 0 (Relax) takes no value"},
        {"savemeshimage ms1.png (1, 2, 3)", "one field too many: \"(1,\""},
    };
    for (const Case& c : cases) {
        const std::string before = state();
        std::string printed;
        EXPECT_EQ(batch(c.line, &printed), ERRCODE_PARAMMISMATCH_SILENT) << c.line << "\n" << printed;
        EXPECT_NE(printed.find(c.info), std::string::npos) << c.line << "\n" << printed;
        EXPECT_TRUE(state() == before) << c.line << " changed the state";
    }
    EXPECT_FALSE(sim->IsSimulationRunning());
    EXPECT_FALSE(std::filesystem::exists(dir / "ms1.png (1, 2, 3).png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "ms1.png"));
    // the commands alone still work, and a script client still receives the listing's value
    EXPECT_EQ(batch("mesh"), 0);
    EXPECT_EQ(batch("stop"), 0);
    EXPECT_EQ(script("*stages"), std::vector<std::string>({"1"}));
}

// Lines refused after the state they would change was set up leave the saved state byte for byte
// as it was: the electrode currents a refused current would return are not computed into the
// solver, a refused image does not fit the view or rebuild the display, a damaged file (cut at
// several places, or with a garbled line) puts back the state as it was, equation constants and
// stage values included.
TEST_F(LineMistakes, RefusedLinesLeaveTheSavedStateByteEqual)
{
    for (const char* line : {"addmodule transport", "addmodule supermesh stransport", "setdefaultelectrodes",
                             "setpotential 1e-3", "equationconstants zeta 3", "equationconstants alpha 1",
                             "equationconstants mid 2", "addstage Hxyz", "editstagevalue 1 1e3 2e3 3e3",
                             "addstage Hequation", "editstagevalue 2 zeta*t, alpha, mid"})
        ASSERT_EQ(batch(line), 0) << line << "\n" << out.str();

    const std::filesystem::path full = dir / "full.tvm";
    ASSERT_FALSE(sim->SaveSimulation(full.string()));
    sim->currentSimulationFile.clear();
    const std::string text = read(full);
    std::vector<std::string> damaged;
    for (const double cut : {0.2, 0.5, 0.8, 0.95}) damaged.push_back(text.substr(0, static_cast<size_t>(cut * text.size())));
    for (const char* member : {"userConstants", "simStages"}) {
        // the line after the member's name garbled
        std::string garbled = text;
        const size_t at = garbled.find(member);
        ASSERT_NE(at, std::string::npos) << member;
        const size_t next = garbled.find('\n', at) + 1;
        garbled.replace(next, garbled.find('\n', next) - next, "garbled");
        damaged.push_back(garbled);
    }

    std::vector<std::string> lines = {"*setcurrent abc", "setcurrent abc", "savemeshimage nosub/ms1.png", "saveimage nosub/ms1.png"};
    for (size_t i = 0; i < damaged.size(); i++) {
        const std::filesystem::path file = dir / ("damaged" + std::to_string(i) + ".tvm");
        std::ofstream(file, std::ios::binary) << damaged[i];
        lines.push_back("loadsim " + file.string());
    }
    for (const std::string& line : lines) {
        const std::string before = state();
        std::string printed;
        const int code = line[0] == '*' ? (script(line).at(0).rfind("ERROR", 0) == 0 ? 1 : 0) : batch(line, &printed);
        EXPECT_NE(code, 0) << line << "\n" << printed;
        EXPECT_TRUE(state() == before) << line << " changed the state";
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "nosub"));
}

TEST_F(LineMistakes, NoSaveWritesTheCommandFileBeingRead)
{
    // The command file being read, under the name each save gives its file: every save that
    // names it is refused with the reason, and its lines stay as they were.
    struct Forget {
        ~Forget() { platform::set_command_file(std::string()); }
    } forget;
    const std::string lines = "setangle 90 0\nrun\n";
    const struct Case {
        std::string file, line;
    } cases[] = {
        {"cmds.txt", "savedatafile cmds"},
        {"cmds.txt", "savecomment cmds.txt a comment"},
        {"cmds.tvm", "savesim cmds"},
        {"cmds.ovf", "saveovf2mag cmds.ovf"},
        {"cmds.txt", "dp_save cmds.txt 0"},
        {"cmds.txt", "dp_saveappendasrow cmds.txt 0"},
        {"cmds.png", "saveimage cmds.png"},
    };
    console("dp_set 0 0 1");
    for (const Case& c : cases) {
        const std::filesystem::path file = dir / c.file;
        { std::ofstream(file) << lines; }
        platform::set_command_file(file.string());
        const std::vector<std::string> returned = script(">" + c.line);
        ASSERT_EQ(returned.size(), 1u) << c.line;
        EXPECT_EQ(returned[0].rfind("ERROR", 0), 0u) << c.line << ": " << returned[0];
        EXPECT_NE(returned[0].find("it is the command file being run"), std::string::npos) << c.line << ": " << returned[0];
        EXPECT_EQ(read(file), lines) << c.line;
    }

    // a data file that names it by another way (a folder changed after the name was set) keeps the
    // run from starting
    const std::filesystem::path file = dir / "sub" / "cmds.txt";
    std::filesystem::create_directories(file.parent_path());
    { std::ofstream(file) << lines; }
    platform::set_command_file(file.string());
    for (const std::string line : {"savedatafile cmds.txt", "chdir sub", "editdatasave 0 iter 1", "editstagestop 0 iter 2"})
        ASSERT_EQ(batch(line), 0) << line;
    std::string printed;
    EXPECT_NE(batch("run", &printed), 0);
    EXPECT_NE(printed.find("it is the command file being run"), std::string::npos) << printed;
    EXPECT_FALSE(sim->IsSimulationRunning());
    sim->StopSimulation();
    EXPECT_EQ(read(file), lines);
}
