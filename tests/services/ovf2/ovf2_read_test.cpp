// Reading OVF 2.0 files written by hand from the format's description, as other tools write them,
// and refusing the ones that cannot be trusted.

#include "services/ovf2/ovf2_files.h"

#include <cmath>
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

Edit replace(const std::string& from, const std::string& to)
{
    return [from, to](std::string s) {
        size_t pos = s.find(from);
        EXPECT_NE(pos, std::string::npos) << from;
        if (pos != std::string::npos) s.replace(pos, from.size(), to);
        return s;
    };
}

Edit all_of(std::vector<Edit> edits)
{
    return [edits](std::string s) {
        for (const auto& e : edits) s = e(s);
        return s;
    };
}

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
    VEC<double> v(DBL3(1e-9), Rect(DBL3(1e-9)));
    v[0] = 42.0;
    return v;
}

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
    ErrorRecord err = ovf2.Read_OVF2_SCA(put("t.ovf", SCALAR_TEXT), t);
    ASSERT_FALSE(err) << err.error_code;
    EXPECT_TRUE(err.context_texts.empty());
    ASSERT_EQ(t.n, SZ3(2, 1, 1));
    EXPECT_EQ(t.rect, Rect(DBL3(0, 0, 0), DBL3(10e-9, 5e-9, 5e-9)));
    EXPECT_EQ(t.h, DBL3(5e-9, 5e-9, 5e-9));
    EXPECT_EQ(t[0], 300.0);
    EXPECT_EQ(t[1], 301.5);
}

// Header forms other tools write, and the tolerances of the reader: all give the same array.
TEST_F(OVF2Read, AcceptedHeaderForms)
{
    struct Case {
        const char* what;
        Edit edit;
    };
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
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OVF2 ovf2;
        VEC<double> t;
        ErrorRecord err = ovf2.Read_OVF2_SCA(put("t.ovf", c.edit(SCALAR_TEXT)), t);
        ASSERT_FALSE(err) << err.error_code;
        ASSERT_EQ(t.n, SZ3(2, 1, 1));
        EXPECT_EQ(t.rect, Rect(DBL3(0, 0, 0), DBL3(10e-9, 5e-9, 5e-9)));
        EXPECT_NEAR(t.h.x, 5e-9, 1e-24);
        EXPECT_EQ(t[0], 300.0);
        EXPECT_EQ(t[1], 301.5);
    }
}

// Files that must not be loaded: the code, and what became of the caller's array.
TEST_F(OVF2Read, RefusedFiles)
{
    enum Array { UNCHANGED, CLEARED };
    struct Case {
        const char* what;
        Edit edit;
        int code;
        Array array;
    };
    const std::string long_line = "# Desc: " + std::string(60000, 'x') + "\n";
    const std::vector<Case> cases = {
        {"empty file", [](std::string) { return std::string(); }, ERRCODE_FILE_VERSIONMISMATCH, UNCHANGED},
        {"first line with a trailing blank", replace("# OOMMF OVF 2.0\n", "# OOMMF OVF 2.0 \n"),
         ERRCODE_FILE_VERSIONMISMATCH, UNCHANGED},
        {"older format version", replace("# OOMMF OVF 2.0\n", "# OOMMF: rectangular mesh v1.0\n"),
         ERRCODE_FILE_VERSIONMISMATCH, UNCHANGED},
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
        VEC<double> t = sentinel_scalar();
        ErrorRecord err = ovf2.Read_OVF2_SCA(put("t.ovf", c.edit(SCALAR_TEXT)), t);
        EXPECT_EQ(err.error_code, c.code);
        EXPECT_EQ(err.info(), "OVF2::Read_OVF2_SCA");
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
    EXPECT_EQ(err.info(), "OVF2::Read_OVF2_VEC");
    EXPECT_EQ(ovf2.Read_OVF2_VEC(dir.string(), m).error_code, ERRCODE_FILE_OPEN);
}

// A magnetisation file as other tools write it: CR LF, nm units, labels, capitals.
TEST_F(OVF2Read, VectorTextFileFromAnotherTool)
{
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
    EXPECT_EQ(m.rect, Rect(DBL3(0, 0, 0), DBL3(4e-9, 2e-9, 1e-9)));
    EXPECT_EQ(m.h, DBL3(2e-9, 2e-9, 1e-9));
    EXPECT_EQ(m[0], DBL3(1, 0, 0));
    // values are taken as written, never scaled by the meshunit
    EXPECT_EQ(m[1].x, 0.0);
    EXPECT_EQ(m[1].y, 0.6);
    EXPECT_EQ(m[1].z, -0.8);
}

// One text data line of a vector file, split at blanks and tabs.
TEST_F(OVF2Read, VectorTextLines)
{
    struct Case {
        const char* line;
        DBL3 value;
    };
    const DBL3 before(7, 7, 7);
    const std::vector<Case> cases = {
        {"1 2 3", DBL3(1, 2, 3)},
        {"1\t2\t3", DBL3(1, 2, 3)},
        {"   1 2 3", DBL3(1, 2, 3)},
        {"1 2 3 4", DBL3(1, 2, 3)},
        {"1 2 3 ", DBL3(1, 2, 3)},
        {"1 2  ", DBL3(1, 2, 0)},    // a third, empty piece
        {"1  2 3", DBL3(1, 0, 2)},   // two blanks: an empty piece between them
        {"\t1 2 3", DBL3(0, 1, 2)},  // only blanks are removed at the start
        {"1 2", before},             // too few numbers: the cell keeps what it held
        {"-1.5e-3 2E2 +3", DBL3(-1.5e-3, 200, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        OVF2 ovf2;
        // the array already has the file's geometry, so sizing it keeps its values
        VEC<VAL3<double>> m(DBL3(1e-9), Rect(DBL3(1e-9)));
        m[0] = before;
        ErrorRecord err = ovf2.Read_OVF2_VEC(
            put("m.ovf", header(3, 1, "# Begin: data text") + c.line + "\n# End: data text\n"), m);
        ASSERT_FALSE(err) << err.error_code;
        EXPECT_EQ(m[0], c.value);
    }
}

TEST_F(OVF2Read, ScalarTextLines)
{
    struct Case {
        const char* line;
        double value;
    };
    const std::vector<Case> cases = {{"2.5 7", 2.5}, {"  -3e-2", -0.03}, {"", 0.0}, {"12\r", 12.0}};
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

    // any number text reads as the program's text conversion reads it
    for (const std::string text : {"1.5e", "1e+", "inf", "-nan", "-", "+.5", "+-3", "1e400", "-1e-400", ".e5",
                                   "0x1p3", "-0", "1.2.3", "  \t 7", "5.", "1e5.3", "0.1000000000000000055511151231257827"}) {
        SCOPED_TRACE(text);
        OVF2 ovf2;
        VEC<double> t;
        ASSERT_FALSE(
            ovf2.Read_OVF2_SCA(put("t.ovf", header(1, 1, "# Begin: data text") + text + "\n# End: data text\n"), t));
        const double expected = TextToValue<double>(TextWithUnit(text, ""));
        if (std::isnan(expected)) EXPECT_TRUE(std::isnan(t[0]));
        else EXPECT_EQ(t[0], expected);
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
    const std::string data = bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
    struct Case {
        const char* what;
        std::string file;
    };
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

TEST_F(OVF2Read, ScalarValuedimInVectorRead)
{
    OVF2 ovf2;
    VEC<VAL3<double>> m;
    ErrorRecord err = ovf2.Read_OVF2_VEC(put("t.ovf", SCALAR_TEXT), m);
    EXPECT_EQ(err.error_code, ERRCODE_FILE_LOAD);
    EXPECT_EQ(m.n, SZ3(0, 0, 0));
}
