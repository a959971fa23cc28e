// Reading OVF 2.0 files written by hand from the format's description, as other tools write them,
// and refusing the ones that cannot be trusted.

#include "services/ovf2/ovf2_files.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "text/TextConversion.h"

namespace {

// A scalar text file of 2 x 1 x 1 cells of 5 nm (a temperature map).
const std::string SCALAR_TEXT =
    "# OOMMF OVF 2.0\n"
    "#\n"
    "# Segment count: 1\n"
    "#\n"
    "# Begin: Segment\n"
    "# Begin: Header\n"
    "#\n"
    "# Title: temperature\n"
    "# meshunit: m\n"
    "# meshtype: rectangular\n"
    "# xmin: 0\n"
    "# ymin: 0\n"
    "# zmin: 0\n"
    "# xmax: 1e-08\n"
    "# ymax: 5e-09\n"
    "# zmax: 5e-09\n"
    "# xnodes: 2\n"
    "# ynodes: 1\n"
    "# znodes: 1\n"
    "# xstepsize: 5e-09\n"
    "# ystepsize: 5e-09\n"
    "# zstepsize: 5e-09\n"
    "# valuedim: 1\n"
    "# End: Header\n"
    "# Begin: data text\n"
    "300\n"
    "301.5\n"
    "# End: data text\n"
    "# End: Segment\n";

using Edit = std::function<std::string(std::string)>;

// Makes an edit that swaps the first occurrence of one text for another. The strings are captured
// by value, so the edit can be kept in a case table after the arguments are gone.
Edit replace(const std::string& from, const std::string& to)
{
    return [from, to](std::string s) {
        size_t pos = s.find(from);
        // A mistyped search text has to fail here; otherwise the case would run on the unedited
        // file and could pass for the wrong reason. It is EXPECT and not ASSERT because a fatal
        // assertion returns without a value, which a lambda returning a string cannot do.
        EXPECT_NE(pos, std::string::npos) << from;
        // The position is checked again since the failed expectation above does not stop the
        // lambda, and std::string::replace throws std::out_of_range for npos.
        if (pos != std::string::npos) s.replace(pos, from.size(), to);
        return s;
    };
}

// Chains edits into one. Each edit sees the result of those before it, so their order matters: the
// case that moves the valuedim line first removes the old line, then inserts the new one further
// up. The other way round, the removal would find the inserted line first and undo the move.
Edit all_of(std::vector<Edit> edits)
{
    return [edits](std::string s) {
        for (const auto& e : edits) s = e(s);
        return s;
    };
}

// Puts a carriage return before every line feed, without looking whether one is there already. It
// suits text alone: a data byte 0x0A in a binary block would gain a byte in front of it, so
// callers pass the header through it and append the binary block afterwards.
std::string crlf(std::string s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Header of a 1 nm cell mesh of nx x 1 x 1 cells, up to and including the data-begin line.
std::string header(int valuedim, int nx, const std::string& begin_data)
{
    // The numbers agree with each other for any nx: an extent of nx nm over steps of 1 nm gives nx
    // nodes, for example 3 / 1 = 3. The meshunit line stands before the bounds so that they are
    // scaled too. A line feed is added after begin_data, so data bytes can be appended directly.
    return "# OOMMF OVF 2.0\n# Segment count: 1\n# Begin: Segment\n# Begin: Header\n"
           "# meshtype: rectangular\n# meshunit: nm\n"
           "# xmin: 0\n# ymin: 0\n# zmin: 0\n# xmax: " + std::to_string(nx) + "\n# ymax: 1\n# zmax: 1\n"
           "# xnodes: " + std::to_string(nx) + "\n# ynodes: 1\n# znodes: 1\n"
           "# xstepsize: 1\n# ystepsize: 1\n# zstepsize: 1\n"
           "# valuedim: " + std::to_string(valuedim) + "\n# End: Header\n" + begin_data + "\n";
}

// A one-cell scalar array that a refused read must leave as it is.
VEC<double> sentinel_scalar()
{
    // One cell of 1 nm at the origin. Neither this geometry nor the value 42 occurs in the files
    // read over it, so a partial load would show.
    VEC<double> v(DBL3(1e-9), Rect(DBL3(1e-9)));
    v[0] = 42.0;
    return v;
}

// Checks the cell count first and with ASSERT, because v[0] must not be read from an array that
// was emptied. The rectangle is compared as well, to catch a read that changes the geometry but
// keeps the single cell.
void expect_sentinel(const VEC<double>& v)
{
    ASSERT_EQ(v.n, SZ3(1, 1, 1));
    EXPECT_EQ(v[0], 42.0);
    EXPECT_EQ(v.rect, Rect(DBL3(1e-9)));
}

} // namespace

using OVF2Read = OVF2Files;

TEST_F(OVF2Read, ScalarTextFileGivesItsGeometryAndValues)
{
    OVF2 ovf2;
    VEC<double> t;
    // What put returns for the written text is handed on as the file name, here and in the other
    // tests.
    ErrorRecord err = ovf2.Read_OVF2_SCA(put("t.ovf", SCALAR_TEXT), t);
    ASSERT_FALSE(err) << err.error_code;
    // A read that succeeds leaves no context in the record, whereas a refused one carries at least
    // the name of the reading method, as RefusedFiles checks.
    EXPECT_TRUE(err.context_texts.empty());
    ASSERT_EQ(t.n, SZ3(2, 1, 1));
    // 1e-08 in the file and 10e-9 here are the same decimal number, so both stand for the same
    // double. Two steps of 5 nm fill this extent exactly.
    EXPECT_EQ(t.rect, Rect(DBL3(0, 0, 0), DBL3(10e-9, 5e-9, 5e-9)));
    EXPECT_EQ(t.h, DBL3(5e-9, 5e-9, 5e-9));
    // 300 and 301.5 are exact in binary, so no tolerance is needed.
    EXPECT_EQ(t[0], 300.0);
    EXPECT_EQ(t[1], 301.5);
}

// Header forms other tools write, and the tolerances of the reader: all give the same array.
TEST_F(OVF2Read, AcceptedHeaderForms)
{
    // A case is a label for the failure message and an edit of SCALAR_TEXT. The edit must keep the
    // meaning of the file, as the loop below expects the same geometry and values from each.
    struct Case {
        const char* what;
        Edit edit;
    };
    // Each case starts from the unedited text, so cases do not build on each other. With the
    // meshunit line after the bounds, xmax stays 1e-08 m while the step of 5 becomes 5 nm, which
    // still gives 2 cells. The case with a second segment has bytes after the first block that are
    // no valid header or data; they must not affect the result.
    const std::vector<Case> cases = {
        {"CR LF line ends", crlf},
        {"data-begin line in capitals", replace("# Begin: data text", "# Begin: Data Text")},
        {"data-begin line all capitals", replace("# Begin: data text", "# BEGIN: DATA TEXT")},
        {"no meshunit line: metres", replace("# meshunit: m\n", "")},
        {"bounds and step sizes in nm",
         all_of({replace("# meshunit: m", "# meshunit: nm"), replace("# xmax: 1e-08", "# xmax: 10"),
                 replace("# ymax: 5e-09", "# ymax: 5"), replace("# zmax: 5e-09", "# zmax: 5"),
                 replace("# xstepsize: 5e-09", "# xstepsize: 5"), replace("# ystepsize: 5e-09", "# ystepsize: 5"),
                 replace("# zstepsize: 5e-09", "# zstepsize: 5")})},
        // a meshunit line scales only the lines after it: bounds in metres, step sizes in nm
        {"meshunit after the bounds",
         all_of({replace("# meshunit: m\n", ""), replace("# xstepsize: 5e-09", "# meshunit: nm\n# xstepsize: 5"),
                 replace("# ystepsize: 5e-09", "# ystepsize: 5"), replace("# zstepsize: 5e-09", "# zstepsize: 5")})},
        {"lines in another order, with unknown and empty lines",
         all_of({replace("# valuedim: 1\n", ""),
                 replace("# Title: temperature\n",
                         "# valuedim: 1\n\n# Title: temperature\n# Desc: Total simulation time:  1e-9  s\n"
                         "# valuelabels: T\n# valueunits: K\n# xbase: 2.5e-09\n#\n")})},
        {"a second segment after the first data block",
         replace("# End: Segment\n", "# End: Segment\n# Begin: Segment\n# Begin: data binary 2\n\x01\x02garbage")},
        // comments after "##", blanks and tabs around keys and values, keys in any letter case
        {"comments after values",
         all_of({replace("# valuedim: 1", "# valuedim: 1   ## value dimension"),
                 replace("# meshunit: m", "# meshunit: m  ## metres"), replace("# xnodes: 2", "# xnodes: 2 ##"),
                 replace("# xmax: 1e-08", "# xmax: 1e-08## end x"),
                 replace("# Begin: data text", "# Begin: data text ## numbers follow")})},
        {"comment lines", replace("# Title: temperature\n", "## written by hand\n# Title: temperature ## no title\n##\n")},
        {"blanks around values",
         all_of({replace("# meshtype: rectangular", "# meshtype: rectangular "),
                 replace("# valuedim: 1", "# valuedim:\t1\t"), replace("# xstepsize: 5e-09", "#   xstepsize :5e-09"),
                 replace("# Begin: data text", "  # Begin:  data   text  ")})},
        {"keys in capitals",
         all_of({replace("# xmin: 0", "# XMIN: 0"), replace("# xmax: 1e-08", "# XMAX: 1e-08"),
                 replace("# meshtype:", "# MeshType:"), replace("# meshunit:", "# MESHUNIT:"),
                 replace("# valuedim:", "# ValueDim:"), replace("# xnodes:", "# XNodes:"),
                 replace("# zstepsize:", "# ZSTEPSIZE:")})},
        // the value of a key that only starts like another one is not taken for it
        {"unknown keys that start like known ones",
         replace("# Title: temperature\n", "# xminimum: 7\n# meshtypes: irregular\n# valuedims: 9\n"
                                           "# Begin: database\n# Desc: # valuedim: 3\n")},
        };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OVF2 ovf2;
        VEC<double> t;
        ErrorRecord err = ovf2.Read_OVF2_SCA(put("t.ovf", c.edit(SCALAR_TEXT)), t);
        ASSERT_FALSE(err) << err.error_code;
        // Fatal, since the checks of t[0] and t[1] below need both cells to exist.
        ASSERT_EQ(t.n, SZ3(2, 1, 1));
        EXPECT_EQ(t.rect, Rect(DBL3(0, 0, 0), DBL3(10e-9, 5e-9, 5e-9)));
        // Bounds given in nm are multiplied by a scale factor, which may round differently from
        // the literal 5e-9. The tolerance is a little over one unit in the last place at this
        // size, about 8.3e-25.
        EXPECT_NEAR(t.h.x, 5e-9, 1e-24);
        EXPECT_EQ(t[0], 300.0);
        EXPECT_EQ(t[1], 301.5);
    }
}

// Files that must not be loaded: the code, and what became of the caller's array.
TEST_F(OVF2Read, RefusedFiles)
{
    // UNCHANGED means the sentinel cell is still there with its value and rectangle; CLEARED means
    // the array has no cells left. A caller therefore cannot count on its old data after every
    // refusal.
    enum Array { UNCHANGED, CLEARED };
    // Leaving out reason makes it null, and the loop then demands that the record holds the
    // method's name and nothing more.
    struct Case {
        const char* what;
        Edit edit;
        int code;
        Array array;
        // what the record tells the user after the file's name, where it says more than the code
        const char* reason = nullptr;
    };
    // Unknown header lines such as Desc are otherwise passed over, so the length of this line, a
    // little over 60000 characters, is the one thing that can make the file fail.
    const std::string long_line = "# Desc: " + std::string(60000, 'x') + "\n";
    // CLEARED stands for two cases: 3 nodes against 10 nm / 5 nm = 2, and a missing znodes line.
    // The binary string is built with its length of 16, since it would otherwise end at its first
    // zero byte. In the huge cases the extent is 10 m, and 10 / 5e-9 = 2e9 agrees with the node
    // count, so the mesh itself is consistent and the size has to be the ground for refusal. With
    // two such axes there are 4e18 cells, whose 8-byte values need more bytes than 64 bits can
    // count.
    const std::vector<Case> cases = {
        {"empty file", [](std::string) { return std::string(); }, ERRCODE_FILE_VERSIONMISMATCH, UNCHANGED,
         "empty file"},
        {"first line with a trailing blank", replace("# OOMMF OVF 2.0\n", "# OOMMF OVF 2.0 \n"),
         ERRCODE_FILE_VERSIONMISMATCH, UNCHANGED, "not an OVF 2.0 file"},
        {"older format version", replace("# OOMMF OVF 2.0\n", "# OOMMF: rectangular mesh v1.0\n"),
         ERRCODE_FILE_VERSIONMISMATCH, UNCHANGED, "not an OVF 2.0 file"},
        {"bytes that are no text", [](std::string) { return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16); },
         ERRCODE_FILE_VERSIONMISMATCH, UNCHANGED, "not an OVF 2.0 file"},
        {"one line of bytes longer than the line buffer", [](std::string) { return std::string(70000, '\x01'); },
         ERRCODE_FILE_VERSIONMISMATCH, UNCHANGED, "not an OVF 2.0 file"},
        {"meshtype with a capital", replace("rectangular", "Rectangular"), ERRCODE_FILE_LOAD, UNCHANGED},
        {"meshtype irregular", replace("rectangular", "irregular"), ERRCODE_FILE_LOAD, UNCHANGED},
        {"meshunit with a capital", replace("# meshunit: m", "# meshunit: M"), ERRCODE_FILE_LOAD, UNCHANGED},
        {"meshunit mm", replace("# meshunit: m", "# meshunit: mm"), ERRCODE_FILE_LOAD, UNCHANGED},
        {"vector valuedim in a scalar read", replace("# valuedim: 1", "# valuedim: 3"), ERRCODE_FILE_LOAD, UNCHANGED},
        {"no meshtype line", replace("# meshtype: rectangular\n", ""), ERRCODE_FILE_LOAD, UNCHANGED},
        {"no valuedim line", replace("# valuedim: 1\n", ""), ERRCODE_FILE_LOAD, UNCHANGED},
        {"null rectangle",
         all_of({replace("# xmax: 1e-08", "# xmax: 0"), replace("# ymax: 5e-09", "# ymax: 0"),
                 replace("# zmax: 5e-09", "# zmax: 0")}),
         ERRCODE_FILE_LOAD, UNCHANGED},
        {"all node counts 0",
         all_of({replace("# xnodes: 2", "# xnodes: 0"), replace("# ynodes: 1", "# ynodes: 0"),
                 replace("# znodes: 1", "# znodes: 0")}),
         ERRCODE_FILE_LOAD, UNCHANGED},
        {"all step sizes 0",
         all_of({replace("# xstepsize: 5e-09", "# xstepsize: 0"), replace("# ystepsize: 5e-09", "# ystepsize: 0"),
                 replace("# zstepsize: 5e-09", "# zstepsize: 0")}),
         ERRCODE_FILE_LOAD, UNCHANGED},
        {"one step size 0", replace("# zstepsize: 5e-09", "# zstepsize: 0"), ERRCODE_FILE_LOAD, UNCHANGED},
        {"step size against the extent", replace("# xstepsize: 5e-09", "# xstepsize: -5e-09"), ERRCODE_FILE_LOAD,
         UNCHANGED},
        {"node count disagrees with the step size", replace("# xnodes: 2", "# xnodes: 3"), ERRCODE_FILE_LOAD, CLEARED},
        {"no znodes line", replace("# znodes: 1\n", ""), ERRCODE_FILE_LOAD, CLEARED},
        {"header ends without a data block", replace("# Begin: data text\n300\n301.5\n# End: data text\n# End: Segment\n", ""),
         ERRCODE_FILE_LOAD, UNCHANGED},
        {"header line longer than the line buffer", replace("# Title: temperature\n", long_line), ERRCODE_FILE_LOAD,
         UNCHANGED},
        {"unknown data kind", replace("# Begin: data text", "# Begin: data binary 2"), ERRCODE_FILE_LOAD, UNCHANGED},
        {"data-begin line without a kind", replace("# Begin: data text", "# Begin: data ## text"), ERRCODE_FILE_LOAD,
         UNCHANGED},
        // a comment or blanks do not make an unknown value known
        {"meshunit mm with a comment", replace("# meshunit: m", "# meshunit: mm ## millimetres"), ERRCODE_FILE_LOAD,
         UNCHANGED},
        {"meshtype with a capital and blanks", replace("# meshtype: rectangular", "# meshtype:  Rectangular "),
         ERRCODE_FILE_LOAD, UNCHANGED},
        {"vector valuedim in capitals with a comment", replace("# valuedim: 1", "# VALUEDIM: 3 ## vector"),
         ERRCODE_FILE_LOAD, UNCHANGED},
        {"text block one line short", replace("301.5\n# End: data text\n# End: Segment\n", ""), ERRCODE_FILE_LOAD,
         UNCHANGED},
        {"text block missing", replace("300\n301.5\n# End: data text\n# End: Segment\n", ""), ERRCODE_FILE_LOAD,
         UNCHANGED},
        // 2e9 cells promised by a file of a few hundred bytes: refused before anything is allocated
        {"huge node count",
         all_of({replace("# xmax: 1e-08", "# xmax: 10"), replace("# xnodes: 2", "# xnodes: 2000000000")}),
         ERRCODE_FILE_LOAD, UNCHANGED},
        {"cell count beyond what an array can index",
         all_of({replace("# xmax: 1e-08", "# xmax: 10"), replace("# ymax: 5e-09", "# ymax: 10"),
                 replace("# xnodes: 2", "# xnodes: 2000000000"), replace("# ynodes: 1", "# ynodes: 2000000000")}),
         ERRCODE_FILE_LOAD, UNCHANGED},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OVF2 ovf2;
        // A fresh sentinel for each case, as a CLEARED case leaves the array without cells.
        VEC<double> t = sentinel_scalar();
        ErrorRecord err = ovf2.Read_OVF2_SCA(put("t.ovf", c.edit(SCALAR_TEXT)), t);
        EXPECT_EQ(err.error_code, c.code);
        // The record joins the method's name and the detail with " > ", and the detail is the
        // file's path, " : " and the reason.
        if (c.reason) EXPECT_EQ(err.info(), "OVF2::Read_OVF2_SCA > " + path("t.ovf") + " : " + c.reason);
        else EXPECT_EQ(err.info(), "OVF2::Read_OVF2_SCA");
        if (c.array == UNCHANGED) expect_sentinel(t);
        else EXPECT_EQ(t.n, SZ3(0, 0, 0));
    }
}

TEST_F(OVF2Read, MissingFileCannotBeOpened)
{
    OVF2 ovf2;
    VEC<VAL3<double>> m;
    ErrorRecord err = ovf2.Read_OVF2_VEC(path("nothere.ovf"), m);
    EXPECT_EQ(err.error_code, ERRCODE_FILE_OPEN);
    // the record names the file that was tried
    EXPECT_EQ(err.info(), "OVF2::Read_OVF2_VEC > " + path("nothere.ovf") + " : no such file, or it cannot be read");
    // On Linux a folder can often be opened for reading and fails at the first read instead, so it
    // is tested apart from a missing file and has its own message.
    const ErrorRecord folder = ovf2.Read_OVF2_VEC(dir.string(), m);
    EXPECT_EQ(folder.error_code, ERRCODE_FILE_OPEN);
    EXPECT_EQ(folder.info(), "OVF2::Read_OVF2_VEC > " + dir.string() + " : a folder, not a file");
}

// A magnetisation file as other tools write it: CR LF, nm units, labels, capitals.
TEST_F(OVF2Read, VectorTextFileFromAnotherTool)
{
    // The keys stand in another order than in SCALAR_TEXT, with valuedim before the node counts.
    // The base of 1 nm is the centre of the first 2 nm cell and must not shift the rectangle,
    // which starts at 0.
    const std::string file = crlf(
        "# OOMMF OVF 2.0\n"
        "#\n"
        "# Segment count: 1\n"
        "#\n"
        "# Begin: Segment\n"
        "# Begin: Header\n"
        "#\n"
        "# Title: m\n"
        "# meshtype: rectangular\n"
        "# meshunit: nm\n"
        "# xmin: 0\n"
        "# ymin: 0\n"
        "# zmin: 0\n"
        "# xmax: 4\n"
        "# ymax: 2\n"
        "# zmax: 1\n"
        "# valuedim: 3\n"
        "# valuelabels: m_x m_y m_z\n"
        "# valueunits: 1 1 1\n"
        "# Desc: Total simulation time:  0  s\n"
        "# xbase: 1\n"
        "# ybase: 1\n"
        "# zbase: 0.5\n"
        "# xnodes: 2\n"
        "# ynodes: 1\n"
        "# znodes: 1\n"
        "# xstepsize: 2\n"
        "# ystepsize: 2\n"
        "# zstepsize: 1\n"
        "# End: Header\n"
        "# Begin: Data Text\n"
        "1 0 0\n"
        "0 0.6 -0.8\n"
        "# End: Data Text\n"
        "# End: Segment\n");

    OVF2 ovf2;
    VEC<VAL3<double>> m;
    ErrorRecord err = ovf2.Read_OVF2_VEC(put("m.ovf", file), m);
    ASSERT_FALSE(err) << err.error_code;
    ASSERT_EQ(m.n, SZ3(2, 1, 1));
    // The bounds 4, 2 and 1 are in nm; divided by the node counts 2, 1 and 1 they give the cell
    // size checked next.
    EXPECT_EQ(m.rect, Rect(DBL3(0, 0, 0), DBL3(4e-9, 2e-9, 1e-9)));
    EXPECT_EQ(m.h, DBL3(2e-9, 2e-9, 1e-9));
    EXPECT_EQ(m[0], DBL3(1, 0, 0));
    // values are taken as written, never scaled by the meshunit
    EXPECT_EQ(m[1].x, 0.0);
    EXPECT_EQ(m[1].y, 0.6);
    EXPECT_EQ(m[1].z, -0.8);
}

// One text data line of a vector file: three numbers between runs of blanks and tabs.
TEST_F(OVF2Read, VectorTextLines)
{
    // The line is given without its line end, and the mesh has a single cell, so value is what
    // m[0] must hold.
    struct Case {
        const char* line;
        DBL3 value;
    };
    // The last value, 4.9406564584124654e-324, is the smallest positive double. A conversion that
    // flushes such numbers to zero or reports them as out of range would fail here.
    const std::vector<Case> cases = {
        {"1 2 3", DBL3(1, 2, 3)},
        {"1\t2\t3", DBL3(1, 2, 3)},
        {"   1 2 3", DBL3(1, 2, 3)},
        {"\t1 2 3", DBL3(1, 2, 3)},
        {"1 2 3 4", DBL3(1, 2, 3)},  // further numbers are ignored
        {"1 2 3 ", DBL3(1, 2, 3)},
        {"1  2   3", DBL3(1, 2, 3)},
        {"1 \t 2\t\t3\t", DBL3(1, 2, 3)},
        {"-1.5e-3 2E2 +3", DBL3(-1.5e-3, 200, 3)},
        // 17 significant digits with a sign blank before each positive number
        {"  673176.78784631717  123456.78900000000  0.14285714285714285",
         DBL3(673176.78784631717, 123456.789, 0.14285714285714285)},
        {" -673176.78784631717 -1.0000000000000000e-300  4.9406564584124654e-324",
         DBL3(-673176.78784631717, -1e-300, 4.9406564584124654e-324)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        OVF2 ovf2;
        VEC<VAL3<double>> m;
        ErrorRecord err = ovf2.Read_OVF2_VEC(
            put("m.ovf", header(3, 1, "# Begin: data text") + c.line + "\n# End: data text\n"), m);
        ASSERT_FALSE(err) << err.error_code;
        ASSERT_EQ(m.n, SZ3(1, 1, 1));
        // The components are compared one by one as doubles, so a failure names the axis and no
        // rounding is allowed.
        EXPECT_EQ(m[0].x, c.value.x);
        EXPECT_EQ(m[0].y, c.value.y);
        EXPECT_EQ(m[0].z, c.value.z);
    }
}

// A line with fewer than three numbers, or with a component that does not begin with a number,
// anywhere in the block: the file is refused and the array keeps its geometry and values.
TEST_F(OVF2Read, VectorTextLinesWithTooFewNumbers)
{
    // A lone "\r" is what an empty line of a CR LF file leaves behind. "1 2 1e+" has an exponent
    // without digits and so no complete third number, and the words inf and nan do not count as
    // numbers.
    for (const std::string line : {"1 2", "1 2  ", "\t1\t\t2\t", "7", "", "   ", "\t", "\r", "1 x 3", "1 2 abc",
                                   "inf 2 3", "1 - 3", "nan nan nan", "1 2 1e+"}) {
        SCOPED_TRACE(line);
        // The header promises two cells, and the bad line is tried in both places. As the second
        // line it follows a good one, which shows that a cell already parsed must not reach the
        // caller's array when a later line fails. No end line is written after this block.
        for (bool last : {false, true}) {
            const std::string block = last ? "1 2 3\n" + line + "\n" : line + "\n1 2 3\n";
            OVF2 ovf2;
            VEC<VAL3<double>> m(DBL3(1e-9), Rect(DBL3(1e-9)));
            // Differs from the 1 2 3 of the good line, so a cell stored too early would be
            // noticed.
            m[0] = DBL3(7, 8, 9);
            ErrorRecord err = ovf2.Read_OVF2_VEC(put("m.ovf", header(3, 2, "# Begin: data text") + block), m);
            EXPECT_EQ(err.error_code, ERRCODE_FILE_LOAD);
            EXPECT_EQ(err.info(), "OVF2::Read_OVF2_VEC");
            ASSERT_EQ(m.n, SZ3(1, 1, 1));
            EXPECT_EQ(m.rect, Rect(DBL3(1e-9)));
            EXPECT_EQ(m[0], DBL3(7, 8, 9));
        }
    }
}

TEST_F(OVF2Read, ScalarTextLines)
{
    struct Case {
        const char* line;
        double value;
    };
    // Text after the first number is ignored in a scalar line, be it another number, a carriage
    // return or a word. A vector line differs: "1 2 abc" is refused because the third number is
    // required.
    const std::vector<Case> cases = {{"2.5 7", 2.5}, {"  -3e-2", -0.03}, {"12\r", 12.0}, {"\t4 x", 4.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        OVF2 ovf2;
        VEC<double> t;
        ErrorRecord err =
            ovf2.Read_OVF2_SCA(put("t.ovf", header(1, 1, "# Begin: data text") + c.line + "\n# End: data text\n"), t);
        ASSERT_FALSE(err) << err.error_code;
        ASSERT_EQ(t.n, SZ3(1, 1, 1));
        EXPECT_EQ(t[0], c.value);
    }

    // any number text reads as the program's text conversion reads it: its leading number, the
    // nearest limit beyond the range
    for (const std::string text : {"+.5", "1e400", "-1e-400", "0x1p3", "-0", "1.2.3", "  \t 7", "5.", "1e5.3",
                                   "0.1000000000000000055511151231257827"}) {
        SCOPED_TRACE(text);
        OVF2 ovf2;
        VEC<double> t;
        ASSERT_FALSE(
            ovf2.Read_OVF2_SCA(put("t.ovf", header(1, 1, "# Begin: data text") + text + "\n# End: data text\n"), t));
        // The expected value comes from the same conversion with an empty unit, not from a fixed
        // number, so the test ties the reader to that function. EXPECT_EQ treats -0 and 0 as
        // equal; the sign of a zero is checked in FilesAsOOMMFWritesThem.
        EXPECT_EQ(t[0], TextToValue<double>(TextWithUnit(text, "")));
    }
}

// A line that is empty or does not begin with a number, anywhere in the block: the file is refused
// and the array keeps its geometry and values.
TEST_F(OVF2Read, ScalarTextLinesWithoutANumber)
{
    // An exponent that is begun but has no digits, as in "1.5e", spoils the line although 1.5
    // stands before it, while "1e5.3" and "1.2.3" in the test above are accepted because a
    // complete number comes first.
    for (const std::string line : {"", "   ", "\t", "\r", "abc", "x 5", "-", "+-3", ".e5", "1.5e", "1e+", "inf", "-nan"}) {
        SCOPED_TRACE(line);
        for (bool last : {false, true}) {
            // The good line is 1 and the array holds 7, so a value stored before the whole block
            // was accepted would be seen. With the bad line last, the end line of the block
            // follows it directly and must not be taken for data.
            const std::string block = last ? "1\n" + line + "\n" : line + "\n1\n";
            OVF2 ovf2;
            VEC<double> t(DBL3(1e-9), Rect(DBL3(1e-9)));
            t[0] = 7.0;
            ErrorRecord err = ovf2.Read_OVF2_SCA(put("t.ovf", header(1, 2, "# Begin: data text") + block + "# End: data text\n"), t);
            EXPECT_EQ(err.error_code, ERRCODE_FILE_LOAD);
            EXPECT_EQ(err.info(), "OVF2::Read_OVF2_SCA");
            ASSERT_EQ(t.n, SZ3(1, 1, 1));
            EXPECT_EQ(t.rect, Rect(DBL3(1e-9)));
            EXPECT_EQ(t[0], 7.0);
        }
    }
}

// Binary blocks written byte by byte: check value, then little-endian numbers.
TEST_F(OVF2Read, HandWrittenBinaryBlocks)
{
    const std::string check4 = bytes({0x38, 0xB4, 0x96, 0x49});         // 1234567.0f
    const std::string check8 = bytes({0x40, 0xDE, 0x77, 0x83, 0x21, 0x12, 0xDC, 0x42});  // 123456789012345.0
    {
        // 1.0f, -2.5f, 0.15625f; other tools put a line feed before the end line
        std::string file = header(1, 3, "# Begin: Data Binary 4") + check4 +
                           bytes({0, 0, 0x80, 0x3F, 0, 0, 0x20, 0xC0, 0, 0, 0x20, 0x3E}) +
                           "\n# End: Data Binary 4\n# End: Segment\n";
        OVF2 ovf2;
        VEC<double> t;
        ErrorRecord err = ovf2.Read_OVF2_SCA(put("s4.ovf", file), t);
        ASSERT_FALSE(err) << err.error_code;
        ASSERT_EQ(t.n, SZ3(3, 1, 1));
        EXPECT_EQ(t.rect, Rect(DBL3(3e-9, 1e-9, 1e-9)));
        // The three numbers are sums of a few powers of two, such as 0.15625 = 1/8 + 1/32, so they
        // are exact in single precision and widen to these doubles without error.
        EXPECT_EQ(t[0], 1.0);
        EXPECT_EQ(t[1], -2.5);
        EXPECT_EQ(t[2], 0.15625);
    }
    {
        // (1.0, -0.25, 2.0) as doubles
        std::string file = header(3, 1, "# Begin: data binary 8") + check8 +
                           bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0xD0, 0xBF, 0, 0, 0, 0, 0, 0, 0, 0x40}) +
                           "# End: data binary 8\n# End: Segment\n";
        // the same block after a header with CR LF line ends
        for (const std::string& f : {file, crlf(header(3, 1, "# Begin: data binary 8")) + file.substr(header(3, 1, "# Begin: data binary 8").size())}) {
            // The second file passes just its header through crlf. Cutting the first file at the
            // length of the unconverted header gives the block and its end lines byte for byte.
            OVF2 ovf2;
            VEC<VAL3<double>> m;
            ErrorRecord err = ovf2.Read_OVF2_VEC(put("v8.ovf", f), m);
            ASSERT_FALSE(err) << err.error_code;
            ASSERT_EQ(m.n, SZ3(1, 1, 1));
            EXPECT_EQ(m[0].x, 1.0);
            EXPECT_EQ(m[0].y, -0.25);
            EXPECT_EQ(m[0].z, 2.0);
        }
    }
}

// A wrong check value, a check value of the other kind, or a block one byte short: refused, array kept.
TEST_F(OVF2Read, BinaryBlocksThatCannotBeTrusted)
{
    const std::string check8 = bytes({0x40, 0xDE, 0x77, 0x83, 0x21, 0x12, 0xDC, 0x42});
    // The double 1.0, a complete block for the one-cell scalar mesh used in the cases.
    const std::string data = bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
    struct Case {
        const char* what;
        std::string file;
    };
    // Where the check value is at fault, the block is long enough, so its length cannot be the
    // reason for refusal. The check value of binary 4 is padded to 8 bytes and followed by a full
    // double. In the binary 4 block, the 8 bytes of check8 would be 4 for the check and 4 for one
    // float. The last three cases are cut short instead: 5 of 8 check bytes, 7 of 8 data bytes,
    // and none.
    const std::vector<Case> cases = {
        {"one byte of the check value wrong",
         header(1, 1, "# Begin: data binary 8") + bytes({0x40, 0xDE, 0x77, 0x83, 0x21, 0x12, 0xDC, 0x43}) + data},
        {"check value of binary 4 in a binary 8 block",
         header(1, 1, "# Begin: data binary 8") + bytes({0x38, 0xB4, 0x96, 0x49, 0, 0, 0, 0}) + data},
        {"check value of binary 8 in a binary 4 block", header(1, 1, "# Begin: data binary 4") + check8},
        {"check value cut short", header(1, 1, "# Begin: data binary 8") + check8.substr(0, 5)},
        {"data one byte short", header(1, 1, "# Begin: data binary 8") + check8 + data.substr(0, 7)},
        {"no data", header(1, 1, "# Begin: data binary 8") + check8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OVF2 ovf2;
        VEC<double> t = sentinel_scalar();
        ErrorRecord err = ovf2.Read_OVF2_SCA(put("b.ovf", c.file), t);
        EXPECT_EQ(err.error_code, ERRCODE_FILE_LOAD);
        expect_sentinel(t);
    }
}

// The counterpart of the vector valuedim in RefusedFiles: a file that loads as a scalar is refused
// by the vector reader, and the array that started without cells gets none.
TEST_F(OVF2Read, ScalarValuedimInVectorRead)
{
    OVF2 ovf2;
    VEC<VAL3<double>> m;
    ErrorRecord err = ovf2.Read_OVF2_VEC(put("t.ovf", SCALAR_TEXT), m);
    EXPECT_EQ(err.error_code, ERRCODE_FILE_LOAD);
    EXPECT_EQ(m.n, SZ3(0, 0, 0));
}

namespace {

// The header OOMMF's tools write, up to the data-begin line: value labels and units, description
// lines and the first cell's centre, bounds of a 5/3 nm mesh as 17 significant digits.
std::string oommf_header(int valuedim, const std::string& labels, const std::string& units, const std::string& data)
{
    // The geometry is consistent: 5 nm over steps of 5/3 nm gives 3 nodes, xbase is half a step,
    // and ybase is 0 because y runs from -2.5 to 2.5 nm. The Desc lines hold further colons and
    // numbers in their values, which must not be read as header keys. The data text is appended to
    // "# Begin: Data ", so it is "Text" or "Binary 8" here.
    return "# OOMMF OVF 2.0\n"
           "#\n"
           "# Segment count: 1\n"
           "#\n"
           "# Begin: Segment\n"
           "# Begin: Header\n"
           "#\n"
           "# Title: Oxs_TimeDriver::Magnetization\n"
           "# meshtype: rectangular\n"
           "# meshunit: m\n"
           "# xmin: 0\n"
           "# ymin: -2.5e-09\n"
           "# zmin: 0\n"
           "# xmax: 5.0000000000000001e-09\n"
           "# ymax: 2.5e-09\n"
           "# zmax: 3e-09\n"
           "# valuedim: " + std::to_string(valuedim) + "\n"
           "# valuelabels: " + labels + "\n"
           "# valueunits: " + units + "\n"
           "#\n"
           "# Desc: Iteration: 120, State id: 365\n"
           "# Desc: Stage: 0, Stage iteration: 120\n"
           "# Desc: Stage simulation time: 1.0000000000000001e-10 s\n"
           "# Desc: Total simulation time: 1.0000000000000001e-10 s\n"
           "#\n"
           "# xbase: 8.3333333333333337e-10\n"
           "# ybase: 0\n"
           "# zbase: 1.5e-09\n"
           "# xnodes: 3\n"
           "# ynodes: 1\n"
           "# znodes: 1\n"
           "# xstepsize: 1.6666666666666667e-09\n"
           "# ystepsize: 5.0000000000000001e-09\n"
           "# zstepsize: 3e-09\n"
           "# End: Header\n"
           "# Begin: Data " + data + "\n";
}

// A double as the 8 little-endian bytes of its binary form.
std::string le8(double value)
{
    // memcpy copies the bit pattern without breaking the aliasing rules, as reading the double
    // through a cast pointer would.
    unsigned long long bits;
    std::memcpy(&bits, &value, sizeof(bits));
    std::string s;
    // Shifting takes the bytes by value, lowest first, so the result does not depend on the byte
    // order of the machine. For 1.0, whose bits are 0x3FF0000000000000, it gives six zero bytes,
    // then F0 and 3F.
    for (int i = 0; i < 8; i++) s += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return s;
}

// Shared by scalar and vector arrays, as it looks at the geometry and not at the values.
template <typename V>
void expect_oommf_geometry(const VEC<V>& v)
{
    ASSERT_EQ(v.n, SZ3(3, 1, 1));
    EXPECT_EQ(v.rect, Rect(DBL3(0, -2.5e-9, 0), DBL3(5e-9, 2.5e-9, 3e-9)));
    // The cell size along x is written as the extent over the node count, 5e-9 / 3, and not as the
    // decimal step of the header.
    EXPECT_EQ(v.h, DBL3(5e-9 / 3, 5e-9, 3e-9));
}

// Hard values for a conversion: numbers of 17 digits, 1/3, a negative zero, the smallest positive
// double and the smallest normal one. The rows must stay in step with the text lines in the test
// below; the binary block is built from this table.
const DBL3 OOMMF_M[3] = {DBL3(673176.78784631717, 123456.789, 0.14285714285714285),
                         DBL3(-1e-300, -800000, 4.9406564584124654e-324),
                         DBL3(-0.0, 1.0 / 3.0, 2.2250738585072014e-308)};

} // namespace

// Files exactly as OOMMF's tools write them: every value read back as the double it was written from.
TEST_F(OVF2Read, FilesAsOOMMFWritesThem)
{
    // A positive number has a blank where the minus sign would be, so each line starts with one or
    // two blanks. Seventeen significant digits are enough to identify a double, which is why the
    // comparisons below are exact.
    const std::string text_m = "  673176.78784631717  123456.78900000000  0.14285714285714285\n"
                               " -1.0000000000000000e-300 -800000.00000000000  4.9406564584124654e-324\n"
                               " -0.0000000000000000  0.33333333333333331  2.2250738585072014e-308\n";
    // The check value comes first and passes through le8 like the data; the loop then adds x, y
    // and z of one cell after another.
    std::string bin8_m = le8(123456789012345.0);
    for (const DBL3& m : OOMMF_M) bin8_m += le8(m.x) + le8(m.y) + le8(m.z);

    struct Case {
        const char* what;
        std::string file;
    };
    // Line ends after a binary block differ between the cases, so the reader has to take the
    // length of the data from the header's counts and not from a line end.
    const std::vector<Case> vector_files = {
        {"text, unnamed", oommf_header(3, "{} {} {}", "A/m A/m A/m", "Text") + text_m + "# End: Data Text\n# End: Segment\n"},
        {"text, named",
         oommf_header(3, "Magnetization_x Magnetization_y Magnetization_z", "A/m A/m A/m", "Text") + text_m +
             "# End: Data Text\n# End: Segment\n"},
        {"binary 8", oommf_header(3, "{} {} {}", "A/m A/m A/m", "Binary 8") + bin8_m +
                         "\n# End: Data Binary 8\n# End: Segment\n"},
        {"binary 8, CR LF header", crlf(oommf_header(3, "{} {} {}", "A/m A/m A/m", "Binary 8")) + bin8_m +
                                       "\r\n# End: Data Binary 8\r\n# End: Segment\r\n"},
    };
    for (const auto& c : vector_files) {
        SCOPED_TRACE(c.what);
        OVF2 ovf2;
        VEC<VAL3<double>> m;
        ErrorRecord err = ovf2.Read_OVF2_VEC(put("m.ovf", c.file), m);
        ASSERT_FALSE(err) << err.error_code;
        expect_oommf_geometry(m);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(m[i].x, OOMMF_M[i].x) << i;
            EXPECT_EQ(m[i].y, OOMMF_M[i].y) << i;
            EXPECT_EQ(m[i].z, OOMMF_M[i].z) << i;
        }
        // -0.0 == 0.0 is true, so the comparison in the loop would accept a lost sign; signbit
        // does not.
        EXPECT_TRUE(std::signbit(m[2].x));
    }

    const double T[3] = {300.0, 0.1, -1.2345678901234567e-05};
    // These files stop after the data's end line without closing the segment, and must load all
    // the same.
    const std::vector<Case> scalar_files = {
        {"text", oommf_header(1, "{}", "{}", "Text") +
                     "  300.00000000000000\n  0.10000000000000001\n -1.2345678901234567e-05\n# End: Data Text\n"},
        {"binary 8", oommf_header(1, "Temperature", "K", "Binary 8") + le8(123456789012345.0) + le8(T[0]) + le8(T[1]) +
                         le8(T[2]) + "\n# End: Data Binary 8\n"},
    };
    for (const auto& c : scalar_files) {
        SCOPED_TRACE(c.what);
        OVF2 ovf2;
        VEC<double> t;
        ErrorRecord err = ovf2.Read_OVF2_SCA(put("t.ovf", c.file), t);
        ASSERT_FALSE(err) << err.error_code;
        expect_oommf_geometry(t);
        for (int i = 0; i < 3; i++) EXPECT_EQ(t[i], T[i]) << i;
    }
}

// Files in the layout this program wrote before the base, label and unit lines: read as they always were.
TEST_F(OVF2Read, FilesOfTheEarlierLayout)
{
    // The step size has 6 digits: 300 steps of 1.66667e-09 make 5.00001e-07, not 5e-07, and 5e-07
    // / 1.66667e-09 is about 299.9994. The check of node count against step size must allow for
    // such rounding. A lone "#" line also stands between the end of the header and the data.
    const std::string head =
        "# OOMMF OVF 2.0\n#\n# Segment count: 1\n#\n# Begin: Segment\n# Begin: Header\n#\n"
        "# Title: /home/user/Documents/Tavik Data/m.ovf\n#\n"
        "# meshunit: m\n#\n# meshtype: rectangular\n#\n"
        "# xmin: 0\n# ymin: 0\n# zmin: 0\n# xmax: 5e-07\n# ymax: 5e-09\n# zmax: 5e-09\n#\n"
        "# xnodes: 300\n# ynodes: 1\n# znodes: 1\n#\n"
        "# xstepsize: 1.66667e-09\n# ystepsize: 5e-09\n# zstepsize: 5e-09\n#\n"
        "# valuedim: 3\n#\n# End: Header\n#\n";
    // Text and binary forms of the same 300 cells are built side by side. Whole numbers, 0.5 and
    // -1 are exact in both, so one set of expected values serves for the two files.
    std::string text, bin8 = bytes({0x40, 0xDE, 0x77, 0x83, 0x21, 0x12, 0xDC, 0x42});
    for (int i = 0; i < 300; i++) {
        text += std::to_string(i) + " 0.5 -1\n";
        bin8 += le8(i) + le8(0.5) + le8(-1);
    }
    for (const std::string& file : {head + "# Begin: data text\n" + text + "# End: data text\n# End: Segment\n",
                                    head + "# Begin: data binary 8\n" + bin8 + "# End: data binary 8\n# End: Segment\n"}) {
        OVF2 ovf2;
        VEC<VAL3<double>> m;
        ErrorRecord err = ovf2.Read_OVF2_VEC(put("m.ovf", file), m);
        ASSERT_FALSE(err) << err.error_code;
        ASSERT_EQ(m.n, SZ3(300, 1, 1));
        EXPECT_EQ(m.rect, Rect(DBL3(0, 0, 0), DBL3(5e-7, 5e-9, 5e-9)));
        // The cell size must come from the rectangle and the node count; the rounded 1.66667e-09
        // of the header would not equal this value.
        EXPECT_EQ(m.h.x, 5e-7 / 300);
        for (int i = 0; i < 300; i++) EXPECT_EQ(m[i], DBL3(i, 0.5, -1)) << i;
    }
}
