// The loader against files it did not write or that were damaged: unknown parts, truncation,
// hostile counts, texts that would break lines, and random mutations.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "state_test_classes.h"
#include "text/TextWithUnit.h"

namespace {

std::string valid_file()
{
    Container c;
    fill_container(c);
    return save_to_text(c);
}

// The text with the first occurrence of `from` replaced (the test fails when it is missing).
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(StateLoaderFaults, UnknownMembersAndBlocksAreSkippedWhole)
{
    const std::string file = valid_file();
    std::string unknown =
        // a stray end of block
        "end complex type\n"
        "oldMember\n12\n"
        // a text that happens to be a class name is no list element
        "oldType\nFMesh\n"
        // a complex block holding a nested block, "end type" lines and raw bytes that spell "end type"
        "start complex type\noldComplex\nstart complex type\ninner\nx\nend type\nend complex type\n"
        "bin data\n9\nend type\nend type\nend complex type\n"
        // the object behind a pointer member the class no longer has; its member names must not reach us
        "oldPointer\n!nullptr\niterUpdate\n999\nstart complex type\nq\nend type\nend complex type\nend type\n"
        // a list of polymorphic elements the class no longer has
        "oldList\n1\n3, 0\nSHeat\nheat_dT\n5\nend type\n";
    std::string text = replaced(file, "iterUpdate\n250\n", unknown + "iterUpdate\n250\n");
    // the module "Zeeman" becomes a class no list knows: the element stays empty, its whole part is passed over
    text = replaced(text, "8, 0\nZeeman\n", "8, 0\nZeemanOld\n");
    // an element written as an empty line (a class its writer did not know) has no object behind it
    text = replaced(text, "9, 0\nnullptr\n", "9, 0\n\n");
    // a spanning-module class in the mesh list is of the wrong kind for it
    text = replaced(text, "empty\nnullptr\n", "empty\nSHeat\nheat_dT\n7\nend type\n");

    Container b;
    ASSERT_TRUE(load_from_text(b, text));
    EXPECT_EQ(b.iterUpdate, 250);
    ASSERT_EQ(b.pMesh.size(), 2);
    auto* mesh = dynamic_cast<MeshLike*>(b.pMesh[0]);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->pMod.size(), 3);
    EXPECT_EQ(mesh->pMod[1], nullptr);
    EXPECT_EQ(mesh->pMod.get_index_from_id(LUTId(9, 0)), 2);
    ASSERT_EQ(mesh->Kt.size(), 1u);
    EXPECT_EQ(b.pMesh[1], nullptr);
    EXPECT_EQ(b.pMesh.get_key_from_index(1), "empty");

    // everything else came through: the file saved again is the original with the unknown module emptied
    size_t from = file.find("8, 0\nZeeman\n") + 5;
    size_t to = file.find("9, 0\nnullptr\n");
    std::string expected = file;
    expected.replace(from, to - from, "nullptr\n");
    EXPECT_EQ(save_to_text(b), expected);
}

TEST(StateLoaderFaults, EveryTruncationFails)
{
    const std::string file = valid_file();
    for (size_t cut = 0; cut + 1 < file.size(); cut++) {
        Container b;
        ASSERT_FALSE(load_from_text(b, file.substr(0, cut))) << "cut at " << cut;
    }
    // only the final line feed may be missing
    Container b;
    EXPECT_TRUE(load_from_text(b, file.substr(0, file.size() - 1)));
}

TEST(StateLoaderFaults, CountsThatDoNotFitTheFileOrTheStorageFail)
{
    const std::string file = valid_file();
    struct Case {
        const char* what;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"plain array count beyond the file", "ngbrFlags\n4\n", "ngbrFlags\n4611686018427387904\n"},
        {"negative plain array count", "ngbrFlags\n4\n", "ngbrFlags\n-4\n"},
        {"count beyond 64 bits", "ngbrFlags\n4\n", "ngbrFlags\n99999999999999999999999\n"},
        {"cell counts whose product overflows", "s_scaling\n3, 2, 1\n", "s_scaling\n4294967296, 4294967296, 4294967296\n"},
        {"cell counts beyond the file", "s_scaling\n3, 2, 1\n", "s_scaling\n100000, 100000, 1\n"},
        {"byte count beyond the storage", "s_scaling\n3, 2, 1\nbin data\n48\n", "s_scaling\n3, 2, 1\nbin data\n480\n"},
        {"negative byte count", "s_scaling\n3, 2, 1\nbin data\n48\n", "s_scaling\n3, 2, 1\nbin data\n-48\n"},
        {"text list count beyond the file", "command_buffer\n3\n", "command_buffer\n99999999999\n"},
        {"object list count beyond the file", "physQRep\n2\n", "physQRep\n1000000000\n"},
        {"negative keyed list count", "electrode_rects\n2\n", "electrode_rects\n-1\n"},
        {"keyed list count beyond int", "electrode_rects\n2\n", "electrode_rects\n2147483648\n"},
        {"ids beyond any table", "saveDataList\n2\n1, 0\n", "saveDataList\n2\n2000000000, 2000000000\n"},
        {"named list count beyond the file", "pMesh\n2\n", "pMesh\n1000000000\n"},
        {"cell array whose counts do not match its cells", "start complex type\nTemp\nn\n2, 2, 2\n",
         "start complex type\nTemp\nn\n200, 200, 200\n"},
    };
    for (const auto& c : cases) {
        std::string text = replaced(file, c.from, c.to);
        std::istringstream is(text, std::ios::binary);
        Container b;
        EXPECT_FALSE(b.load_state(is)) << c.what;
        EXPECT_TRUE(is.fail()) << c.what;
    }
}

// Flag words of a cell array that send the operators outside the array, or to boundary data the
// file does not hold, make the file bad: the operators trust the flags they are given.
TEST(StateLoaderFaults, CellArrayFlagsThatDoNotFitTheCellsFail)
{
    struct Case {
        const char* what;
        void (*damage)(VEC_VC<double>&);
    };
    // a 3 x 2 x 2 array; cell 11 is the last one, (2, 1, 1)
    const Case cases[] = {
        {"neighbour beyond the last cell", [](VEC_VC<double>& T) { T.ngbrFlags[11] |= NGBR_PX; }},
        {"neighbour beyond the top face", [](VEC_VC<double>& T) { T.ngbrFlags[7] |= NGBR_PZ; }},
        {"diagonal beyond the mesh", [](VEC_VC<double>& T) { T.ngbrFlags[10] |= NGBR_PXPY; }},
        {"periodic bit inside a row", [](VEC_VC<double>& T) {
             T.ngbrFlags[10] |= NGBR_PBCX;
             T.ngbrFlags[10] &= ~NGBR_NX;
         }},
        {"no flags for the cells", [](VEC_VC<double>& T) { T.ngbrFlags.clear(); }},
        {"Dirichlet bit without its face values", [](VEC_VC<double>& T) {
             T.ngbrFlags2.assign(12, 0);
             T.ngbrFlags2[3] = NGBR2_DIRICHLET_PY;
         }},
        {"Dirichlet bit reading beyond the array", [](VEC_VC<double>& T) {
             T.dirichlet_px.assign(4, 1.0);
             T.ngbrFlags2.assign(12, 0);
             T.ngbrFlags2[11] = NGBR2_DIRICHLET_NX;
         }},
        {"Robin bit reading beyond the array", [](VEC_VC<double>& T) {
             T.robin_pz = DBL2(1, 300);
             T.ngbrFlags2.assign(12, 0);
             T.ngbrFlags2[11] = NGBR2_ROBIN_NZ;
         }},
    };
    {
        // an array with every kind of boundary the flags can hold loads with the same flags
        Container a;
        fill_container(a);
        VEC_VC<double>& T = a.Temp;
        T.assign(DBL3(1e-9), Rect(DBL3(0), DBL3(4e-9, 3e-9, 3e-9)), 300.0);
        T.ngbrFlags[T.index(2, 1, 1)] &= ~NGBR_NOTEMPTY;
        T.set_ngbrFlags();
        T.set_pbc(1, -1, 0);
        T.robin_px = DBL2(2, 290);
        T.robin_v = DBL2(1, 310);
        T.set_robin_flags();
        ASSERT_TRUE(T.set_dirichlet_conditions(Rect(DBL3(0, 0, 0), DBL3(4e-9, 3e-9, 0)), 5.0));
        int32_t all = 0, all2 = 0;
        for (size_t i = 0; i < T.ngbrFlags.size(); i++) {
            all |= T.ngbrFlags[i];
            all2 |= T.ngbrFlags2[i];
        }
        ASSERT_EQ(all & (NGBR_PBCX | NGBR_PBCY), NGBR_PBCX | NGBR_PBCY);
        ASSERT_EQ(all2 & (NGBR2_DIRICHLET_NZ | NGBR2_ROBIN_PX | NGBR2_ROBIN_VOID), NGBR2_DIRICHLET_NZ | NGBR2_ROBIN_PX | NGBR2_ROBIN_VOID);
        Container b;
        std::istringstream is(save_to_text(a), std::ios::binary);
        ASSERT_TRUE(b.load_state(is));
        EXPECT_EQ(b.Temp.ngbrFlags, T.ngbrFlags);
        EXPECT_EQ(b.Temp.ngbrFlags2, T.ngbrFlags2);
    }
    for (const auto& c : cases) {
        Container a;
        fill_container(a);
        a.Temp.assign(DBL3(1e-9), Rect(DBL3(0), DBL3(3e-9, 2e-9, 2e-9)), 300.0);
        c.damage(a.Temp);
        std::istringstream is(save_to_text(a), std::ios::binary);
        Container b;
        EXPECT_FALSE(b.load_state(is)) << c.what;
        EXPECT_TRUE(is.fail()) << c.what;
    }
}

TEST(StateLoaderFaults, RawBlocksUseSixtyFourBitCounts)
{
    std::int64_t count = 0;
    EXPECT_TRUE(state_text::parse_count("3000000000", count));
    EXPECT_EQ(count, 3000000000);
    EXPECT_TRUE(state_text::parse_count(" 12abc", count));
    EXPECT_EQ(count, 12);
    EXPECT_TRUE(state_text::parse_count("", count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(state_text::parse_count("99999999999999999999", count));

    // an unknown block whose count is above 2 GiB is skipped by that count, to the end of this file
    Container b;
    b.iterUpdate = 1;
    EXPECT_FALSE(load_from_text(b, "old\n1\nbin data\n3000000000\niterUpdate\n5\nend type\n"));
    EXPECT_EQ(b.iterUpdate, 1);
}

TEST(StateLoaderFaults, LinesOfAnyLengthRoundTrip)
{
    Container a;
    a.directory.assign(200000, 'd');
    a.command_buffer = {std::string(60000, 'c')};
    std::string file = save_to_text(a);
    Container b;
    ASSERT_TRUE(load_from_text(b, file));
    EXPECT_EQ(b.directory, a.directory);
    EXPECT_EQ(b.command_buffer, a.command_buffer);
}

TEST(StateWriterFaults, TextsThatWouldBreakLinesAreRefused)
{
    struct Case {
        const char* what;
        void (*set)(Container&);
    };
    const Case cases[] = {
        {"text member with LF", [](Container& c) { c.directory = "a\nshape_method\nx"; }},
        {"text member with CR", [](Container& c) { c.directory = "a\r"; }},
        {"text member with NUL", [](Container& c) { c.directory = std::string("a\0b", 3); }},
        {"buffered command with LF", [](Container& c) { c.command_buffer = {"run\nend type"}; }},
        {"key with LF", [](Container& c) { c.userConstants.push_back(1.0, "k\n1"); }},
        {"typed text value with LF", [](Container& c) { c.setValue = Any(std::string("x\ny")); }},
    };
    for (const auto& c : cases) {
        Container a;
        c.set(a);
        std::ostringstream os(std::ios::binary);
        a.save_state(os);
        EXPECT_TRUE(os.fail()) << c.what;
    }
    // a module whose class the mesh's list does not name would be lost on reload: refused too
    MeshLike mesh;
    mesh.pMod.push_back(new SpanModule(&mesh), 16);
    std::ostringstream os(std::ios::binary);
    mesh.save_state(os);
    EXPECT_TRUE(os.fail());

    EXPECT_TRUE(state_text::is_line_safe("plain text; with, separators"));
    EXPECT_FALSE(state_text::is_line_safe(std::string("\0", 1)));
}

TEST(StateLoaderFaults, TextsHoldingCarriageReturnsAreNotStored)
{
    Container b;
    b.directory = "kept";
    ASSERT_TRUE(load_from_text(b, "directory\nnew\r\ncommand_buffer\n2\nok\nbad\r\nend type\n"));
    EXPECT_EQ(b.directory, "kept");
    EXPECT_EQ(b.command_buffer, (std::vector<std::string>{"ok", ""}));
}

// Forms the writer does not produce but files may hold: a "bin data" line and one more line
// before the elements of a list, and raw elements right after the count line.
TEST(StateLoaderFaults, OtherAcceptedListForms)
{
    int flags[2] = {7, -9};
    std::string raw(reinterpret_cast<const char*>(flags), sizeof flags);
    Container b;
    ASSERT_TRUE(load_from_text(b, "command_buffer\n2\nbin data\nskipped\na\nb\nngbrFlags\n2\n" + raw + "end type\n"));
    EXPECT_EQ(b.command_buffer, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(b.flags, (std::vector<int>{7, -9}));
}

TEST(StateLoaderFaults, PointerMembers)
{
    Display d;
    Camera* kept = d.pTG;
    kept->width = 5;
    std::istringstream is(
        // "nullptr" for a kept pointee leaves it; an object line for a non-kept pointer empties it and
        // passes over the object's lines, whose names must not reach the display's members
        "pTG\nnullptr\npOther\n!nullptr\npTG\nnullptr\noriginal_wndWidth\n3\nend type\nend type\nafter\n",
        std::ios::binary);
    EXPECT_TRUE(d.load_state(is));
    EXPECT_EQ(d.pTG, kept);
    EXPECT_EQ(kept->width, 5);
    EXPECT_EQ(d.pOther, nullptr);
    std::string rest;
    std::getline(is, rest);
    EXPECT_EQ(rest, "after");

    // a kept pointer without object: the saved object is passed over
    delete d.pTG;
    d.pTG = nullptr;
    std::istringstream is2("pTG\n!nullptr\ncamX\n2\nend type\nend type\n", std::ios::binary);
    EXPECT_TRUE(d.load_state(is2));
    EXPECT_EQ(d.pTG, nullptr);
}

TEST(StateLoaderFaults, ObjectWithoutMembersSkipsComplexBlocksWhole)
{
    EmptyModule m(nullptr);
    hook_log().clear();
    std::istringstream is("junk\nstart complex type\nx\nend type\nend complex type\nend type\nnext\n", std::ios::binary);
    EXPECT_TRUE(m.load_state(is));
    EXPECT_EQ(hook_log(), std::vector<std::string>{"EmptyModule"});
    std::string rest;
    std::getline(is, rest);
    EXPECT_EQ(rest, "next");
}

TEST(StateLoaderFaults, MarkersAndNamesMatchExactly)
{
    Container b;
    b.iterUpdate = 1;
    // a CR makes a line no marker and no name; "end type" followed by another line leaves that line
    std::istringstream is("iterUpdate\r\n7\nItertUpdate\n8\nend type\r\niterUpdate\n9\nend type\nend type\n", std::ios::binary);
    EXPECT_TRUE(b.load_state(is));
    EXPECT_EQ(b.iterUpdate, 9);
    std::string rest;
    std::getline(is, rest);
    EXPECT_EQ(rest, "end type");

    // an empty or failed stream: false, and the hook still runs once
    hook_log().clear();
    std::istringstream empty("");
    EXPECT_FALSE(b.load_state(empty));
    EXPECT_EQ(hook_log().back(), "Container");
}

// Random damage to a valid file never crashes the loader, leaks, or reads out of bounds (the
// sanitizer build checks the last two). Deterministic: fixed seed, fixed count.
TEST(StateLoaderFaults, MutatedFilesAreHandled)
{
    const std::string file = valid_file();
    std::mt19937 rng(20261221u);
    const char* inserts[] = {"start complex type\n", "end complex type\n", "end type\n", "bin data\n", "!nullptr\n",
                             "nullptr\n",            "FMesh\n",            "Zeeman\n",   "-1\n",        "99999999999\n",
                             "4294967295, 4294967295, 4294967295\n", "2147483647, 2147483647\n"};
    int loaded = 0;
    for (int iteration = 0; iteration < 2000; iteration++) {
        std::string text = file;
        int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; e++) {
            size_t at = rng() % text.size();
            switch (rng() % 5) {
            case 0: text[at] = static_cast<char>(rng() & 0xFF); break;
            case 1: text.erase(at, 1 + rng() % 40); break;
            case 2: {
                size_t len = 1 + rng() % 80;
                text.insert(at, text.substr(at, len));
                break;
            }
            case 3: {
                size_t line = text.rfind('\n', at);
                text.insert(line == std::string::npos ? 0 : line + 1, inserts[rng() % std::size(inserts)]);
                break;
            }
            default: {
                // a number line replaced by a hostile one
                size_t line = text.find('\n', at);
                size_t end = line == std::string::npos ? std::string::npos : text.find('\n', line + 1);
                if (end != std::string::npos) text.replace(line + 1, end - line - 1, inserts[8 + rng() % 4]);
                break;
            }
            }
            if (text.empty()) text = "x";
        }
        Container b;
        if (load_from_text(b, text)) {
            loaded++;
            std::ostringstream os(std::ios::binary);
            b.save_state(os);
        }
    }
    // some mutations leave a loadable file (a changed value), most do not
    EXPECT_GT(loaded, 0);
}

} // namespace

namespace {

// Read strictly (a file of the program's own version), a file loads only as its writer wrote it:
// a line that names no member, a number or count that does not read whole, an id line of
// another form or a class name no list holds fails the load, where the forgiving reading of
// older files passes over it or reads part of it. The strict scope ends with its object.
TEST(StateLoaderFaults, StrictReadingRefusesWhatTheWriterNeverWrote)
{
    const std::string file = valid_file();
    {
        state_reader::StrictReading strict(true);
        Container b;
        ASSERT_TRUE(load_from_text(b, file));
        EXPECT_EQ(save_to_text(b), file);
    }
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"a member name changed", replaced(file, "iterUpdate\n250\n", "iterUpdatf\n250\n")},
        {"a line typed in", replaced(file, "iterUpdate\n250\n", "my notes\niterUpdate\n250\n")},
        {"an integer changed", replaced(file, "iterUpdate\n250\n", "iterUpdate\n25O\n")},
        {"a fraction for an integer", replaced(file, "iterUpdate\n250\n", "iterUpdate\n250.5\n")},
        {"a record component changed", replaced(file, "1, 2, 3\n", "1, Z, 3\n")},
        {"a count changed", replaced(file, "command_buffer\n3\n", "command_buffer\n3x\n")},
        {"an id line changed", replaced(file, "8, 0\nZeeman\n", "8,0\nZeeman\n")},
        {"a class no list holds", replaced(file, "8, 0\nZeeman\n", "8, 0\nZeemanOld\n")},
    };
    for (const Case& c : cases) {
        Container forgiving;
        EXPECT_TRUE(load_from_text(forgiving, c.text)) << c.what;
        state_reader::StrictReading strict(true);
        Container b;
        EXPECT_FALSE(load_from_text(b, c.text)) << c.what;
    }
    EXPECT_FALSE(state_reader::strict_reading);
}

} // namespace
