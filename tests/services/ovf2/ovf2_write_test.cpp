// Writing OVF 2.0 files: the exact layout, round trips through every data kind, and writes that
// fail without harming an existing file.

#include "services/ovf2/ovf2_files.h"

#include "text/TextConversion.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <tuple>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const std::vector<std::string> KINDS = {"bin8", "bin4", "text"};

// A mesh that does not start at the origin, with a different cell size along each axis.
const DBL3 H(5e-9, 4e-9, 3e-9);
const Rect RECT(DBL3(-5e-9, 10e-9, 0), DBL3(10e-9, 18e-9, 6e-9));

double value_at(int idx, int component)
{
    // magnitudes and signs of a magnetisation-like field, no value short in binary or decimal
    return 8e5 * std::sin(0.7 * idx + 1.1 * component + 0.1) + 1234.56789 * component;
}

// What a reader gets back for a value written with a data kind: binary 8 exact, binary 4 rounded
// to single precision, text to 6 significant digits.
void expect_written(double got, double written, const std::string& kind)
{
    if (kind == "bin8") EXPECT_EQ(got, written);
    else if (kind == "bin4") EXPECT_EQ(got, static_cast<double>(static_cast<float>(written)));
    else EXPECT_NEAR(got, written, 5e-6 * std::fabs(written));
}

template <typename V>
void expect_geometry(const VEC<V>& v)
{
    ASSERT_EQ(v.n, SZ3(3, 2, 2));
    EXPECT_NEAR(v.rect.s.x, RECT.s.x, 1e-21);
    EXPECT_NEAR(v.rect.s.y, RECT.s.y, 1e-21);
    EXPECT_NEAR(v.rect.e.x, RECT.e.x, 1e-21);
    EXPECT_NEAR(v.rect.e.z, RECT.e.z, 1e-21);
    EXPECT_NEAR(v.h.x, H.x, 1e-21);
    EXPECT_NEAR(v.h.y, H.y, 1e-21);
    EXPECT_NEAR(v.h.z, H.z, 1e-21);
}

std::string check_bytes(const std::string& kind)
{
    if (kind == "bin4") return bytes({0x38, 0xB4, 0x96, 0x49});
    if (kind == "bin8") return bytes({0x40, 0xDE, 0x77, 0x83, 0x21, 0x12, 0xDC, 0x42});
    return "";
}

} // namespace

using OVF2Write = OVF2Files;

// The whole file, byte for byte: header lines with single line feeds, the check value, the numbers,
// and the end line right after the last data byte.
TEST_F(OVF2Write, VectorBinary8Layout)
{
    VEC<VAL3<double>> m(DBL3(5e-9), Rect(DBL3(10e-9, 5e-9, 5e-9)));
    m[0] = DBL3(1, 0, 0);
    m[1] = DBL3(0, 0.5, -1);
    const std::string file = path("m.ovf");

    OVF2 ovf2;
    ErrorRecord err = ovf2.Write_OVF2_VEC(file, m, "bin8", 1.0);
    ASSERT_FALSE(err) << err.error_code;
    EXPECT_TRUE(err.context_texts.empty());

    const std::string expected =
        "# OOMMF OVF 2.0\n#\n# Segment count: 1\n#\n# Begin: Segment\n# Begin: Header\n#\n"
        "# Title: " + file + "\n#\n"
        "# meshunit: m\n#\n# meshtype: rectangular\n"
        "# xbase: 2.5e-09\n# ybase: 2.5e-09\n# zbase: 2.5e-09\n#\n"
        "# xmin: 0\n# ymin: 0\n# zmin: 0\n# xmax: 1e-08\n# ymax: 5e-09\n# zmax: 5e-09\n#\n"
        "# xnodes: 2\n# ynodes: 1\n# znodes: 1\n#\n"
        "# xstepsize: 5e-09\n# ystepsize: 5e-09\n# zstepsize: 5e-09\n#\n"
        "# valuedim: 3\n# valuelabels: {} {} {}\n# valueunits: {} {} {}\n#\n# End: Header\n#\n"
        "# Begin: data binary 8\n" +
        bytes({0x40, 0xDE, 0x77, 0x83, 0x21, 0x12, 0xDC, 0x42}) +
        bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}) + std::string(8, '\0') + std::string(8, '\0') +  // (1, 0, 0)
        std::string(8, '\0') + bytes({0, 0, 0, 0, 0, 0, 0xE0, 0x3F}) + bytes({0, 0, 0, 0, 0, 0, 0xF0, 0xBF}) +  // (0, 0.5, -1)
        "# End: data binary 8\n# End: Segment\n";
    EXPECT_EQ(slurp(file), expected);

    // as text: x, y and z of a cell on one line, separated by single blanks
    ASSERT_FALSE(ovf2.Write_OVF2_VEC(file, m, "text", 1.0, "Magnetization", "A/m"));
    const std::string text = slurp(file);
    const std::string tail = "\n# valuedim: 3\n# valuelabels: Magnetization_x Magnetization_y Magnetization_z\n"
                             "# valueunits: A/m A/m A/m\n#\n# End: Header\n#\n# Begin: data text\n1 0 0\n0 0.5 -1\n"
                             "# End: data text\n# End: Segment\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The value of a header line "# key: value" of a written file.
std::string header_value(const std::string& file, const std::string& key)
{
    const std::string start = "\n# " + key + ": ";
    size_t pos = file.find(start);
    if (pos == std::string::npos) return "(none)";
    pos += start.size();
    return file.substr(pos, file.find('\n', pos) - pos);
}

// A header number of a written file reads back as value, with no more significant digits than it
// needs; one that is exact at 6 digits keeps its 6-digit text.
void expect_exact_header_number(const std::string& text, const std::string& key, double value)
{
    SCOPED_TRACE(key);
    const std::string written = header_value(text, key);
    EXPECT_EQ(std::stod(written), value) << written;
    char six[64];
    std::snprintf(six, sizeof(six), "%.6g", value);
    if (std::stod(six) == value) {
        EXPECT_EQ(written, six);
        return;
    }
    const size_t mantissa_end = written.find_first_of("eE");
    const std::string mantissa = written.substr(0, mantissa_end);
    const int digits =
        static_cast<int>(std::count_if(mantissa.begin(), mantissa.end(), [](char c) { return c >= '0' && c <= '9'; }));
    char fewer[64];
    std::snprintf(fewer, sizeof(fewer), "%.*g", std::min(digits - 1, 17), value);
    EXPECT_NE(std::stod(fewer), value) << written << " has more digits than " << fewer;
}

// Bounds, bases and step sizes with the fewest digits that read back to the same double, whatever
// the process-wide text precision; text data keeps 6 significant digits.
TEST_F(OVF2Write, TextPrecisionOfHeaderAndData)
{
    // 300 cells of 5/3 nm along x, along y a mesh starting at 1.2345678 nm
    VEC<double> t(DBL3(5e-9 / 3, 5e-9, 5e-9), Rect(DBL3(0, 1.2345678e-9, -5e-9), DBL3(500e-9, 6.2345678e-9, 0)));
    ASSERT_EQ(t.n, SZ3(300, 1, 1));
    t[0] = 1.0 / 3.0;
    t[1] = -2e-7;
    t[299] = 123456789.0;

    const int precision = GetTextPrecision();
    for (int digits : {6, 3, 8, 17}) {
        SCOPED_TRACE(digits);
        SetTextPrecision(digits);
        OVF2 ovf2;
        ErrorRecord err = ovf2.Write_OVF2_SCA(path("t.ovf"), t, "text");
        SetTextPrecision(precision);
        ASSERT_FALSE(err) << err.error_code;

        const std::string text = slurp(path("t.ovf"));
        // 500 nm / 300, not 1.66667e-09
        EXPECT_EQ(header_value(text, "xstepsize"), "1.6666666666666665e-09");
        EXPECT_EQ(header_value(text, "ymin"), "1.2345678e-09");
        EXPECT_EQ(header_value(text, "xmax"), "5e-07");
        EXPECT_EQ(header_value(text, "zmin"), "-5e-09");
        struct Axis {
            std::string name;
            double s, e, h;
        };
        for (const Axis& a : {Axis{"x", t.rect.s.x, t.rect.e.x, t.h.x}, Axis{"y", t.rect.s.y, t.rect.e.y, t.h.y},
                              Axis{"z", t.rect.s.z, t.rect.e.z, t.h.z}}) {
            expect_exact_header_number(text, a.name + "min", a.s);
            expect_exact_header_number(text, a.name + "max", a.e);
            expect_exact_header_number(text, a.name + "stepsize", a.h);
            expect_exact_header_number(text, a.name + "base", a.s + a.h / 2);
        }

        EXPECT_NE(text.find("\n# valuedim: 1\n# valuelabels: {}\n# valueunits: {}\n#\n# End: Header\n#\n"
                            "# Begin: data text\n0.333333\n-2e-07\n0\n"),
                  std::string::npos);
        EXPECT_NE(text.find("\n1.23457e+08\n# End: data text\n# End: Segment\n"), std::string::npos);
        EXPECT_EQ(text.find('\r'), std::string::npos);
    }
}

// The keys of the header lines of a written file, in their order.
std::string header_keys(const std::string& text)
{
    std::string keys;
    size_t pos = text.find("# Begin: Header\n");
    const size_t end = text.find("# End: Header\n");
    while (pos < end) {
        const size_t eol = text.find('\n', pos);
        const std::string line = text.substr(pos, eol - pos);
        const size_t colon = line.find(':');
        if (line.size() > 2 && colon != std::string::npos) keys += (keys.empty() ? "" : " ") + line.substr(2, colon - 2);
        pos = eol + 1;
    }
    return keys;
}

// The records other OVF 2.0 readers need, from every writer and data kind: the first cell's centre
// after the mesh type, one label and one unit per component after the value dimension.
TEST_F(OVF2Write, BaseLabelAndUnitRecords)
{
    VEC<double> sd(H, RECT);
    VEC<float> sf;
    VEC<VAL3<double>> vd(H, RECT);
    VEC<VAL3<float>> vf;
    ASSERT_TRUE(sf.resize(H, RECT));
    ASSERT_TRUE(vf.resize(H, RECT));

    struct Case {
        const char* what;
        std::function<ErrorRecord(OVF2&, const std::string&)> write;
        int valuedim;
        const char* labels;
        const char* units;
    };
    using S = std::string;
    const std::vector<Case> cases = {
        {"scalar double, unnamed", [&](OVF2& o, const S& k) { return o.Write_OVF2_SCA(path("f.ovf"), sd, k); }, 1, "{}",
         "{}"},
        {"scalar float, named",
         [&](OVF2& o, const S& k) { return o.Write_OVF2_SCA(path("f.ovf"), sf, k, "Temperature", "K"); }, 1,
         "Temperature", "K"},
        {"vector double, named",
         [&](OVF2& o, const S& k) { return o.Write_OVF2_VEC(path("f.ovf"), vd, k, 1.0, "M", "A/m"); }, 3, "M_x M_y M_z",
         "A/m A/m A/m"},
        {"vector double, unit only",
         [&](OVF2& o, const S& k) { return o.Write_OVF2_VEC(path("f.ovf"), vd, k, 1.0, "", "A/m"); }, 3, "{} {} {}",
         "A/m A/m A/m"},
        {"vector float, unnamed", [&](OVF2& o, const S& k) { return o.Write_OVF2_VEC(path("f.ovf"), vf, k, 2.0); }, 3,
         "{} {} {}", "{} {} {}"},
        // list entries with blanks are braced
        {"vector float, label with a blank",
         [&](OVF2& o, const S& k) { return o.Write_OVF2_VEC(path("f.ovf"), vf, k, 1.0, "Magnetic field", "A/m"); }, 3,
         "{Magnetic field_x} {Magnetic field_y} {Magnetic field_z}", "A/m A/m A/m"},
        {"scalar double, unit with a blank",
         [&](OVF2& o, const S& k) { return o.Write_OVF2_SCA(path("f.ovf"), sd, k, "Current density", "A m^-2"); }, 1,
         "{Current density}", "{A m^-2}"},
    };
    for (const auto& c : cases) {
        for (const std::string& kind : KINDS) {
            SCOPED_TRACE(std::string(c.what) + ", " + kind);
            OVF2 ovf2;
            ASSERT_FALSE(c.write(ovf2, kind));
            const std::string text = slurp(path("f.ovf"));
            EXPECT_EQ(header_keys(text), "Begin Title meshunit meshtype xbase ybase zbase xmin ymin zmin xmax ymax zmax "
                                         "xnodes ynodes znodes xstepsize ystepsize zstepsize valuedim valuelabels valueunits");
            EXPECT_EQ(std::stod(header_value(text, "xbase")), sd.rect.s.x + sd.h.x / 2);
            EXPECT_EQ(std::stod(header_value(text, "ybase")), sd.rect.s.y + sd.h.y / 2);
            EXPECT_EQ(std::stod(header_value(text, "zbase")), sd.rect.s.z + sd.h.z / 2);
            EXPECT_NE(text.find("\n# valuedim: " + std::to_string(c.valuedim) + "\n# valuelabels: " + c.labels +
                                "\n# valueunits: " + c.units + "\n#\n# End: Header\n"),
                      std::string::npos);
        }
    }
}

// Labels and units that cannot be written into the header: refused before any file is touched.
TEST_F(OVF2Write, RefusedLabelsAndUnits)
{
    VEC<double> t(DBL3(1e-9), Rect(DBL3(2e-9, 1e-9, 1e-9)));
    VEC<VAL3<double>> m(DBL3(1e-9), Rect(DBL3(2e-9, 1e-9, 1e-9)));
    const std::string file = put("keep.ovf", "precious");
    const std::vector<std::string> bad_texts = {"a\nb", "a\r", std::string("a\0b", 3), "a ## b", "#",
                                                "{x}", "x}", "a\\b", "\"a\""};
    for (const std::string& bad : bad_texts) {
        SCOPED_TRACE(bad);
        OVF2 ovf2;
        EXPECT_EQ(ovf2.Write_OVF2_SCA(file, t, "text", bad, "K").error_code, ERRCODE_INCORRECTNAME);
        EXPECT_EQ(ovf2.Write_OVF2_SCA(file, t, "bin8", "T", bad).error_code, ERRCODE_INCORRECTNAME);
        ErrorRecord err = ovf2.Write_OVF2_VEC(file, m, "bin4", 1.0, bad, "");
        EXPECT_EQ(err.error_code, ERRCODE_INCORRECTNAME);
        EXPECT_EQ(err.info(), "OVF2::Write_OVF2_VEC");
        EXPECT_EQ(ovf2.Write_OVF2_VEC(file, m, "text", 1.0, "M", bad).error_code, ERRCODE_INCORRECTNAME);
        EXPECT_EQ(slurp(file), "precious");
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.ovf"});
}

// Through a text file of the writer and back, the geometry is exact: a 5/3 nm mesh starting off the
// origin gives the same rectangle, cell size and cell centres.
TEST_F(OVF2Write, TextRoundTripIsExactInGeometry)
{
    const DBL3 h(5e-9 / 3, 1e-9 / 7, 0.3e-9);
    const DBL3 s(-1.2345678901e-7, 1.0 / 3.0 * 1e-9, 2e-9 / 3);
    const Rect rect(s, s + DBL3(500e-9, 2e-9, 0.9e-9));
    VEC<VAL3<double>> m(h, rect);
    ASSERT_EQ(m.n, SZ3(300, 14, 3));
    VEC<double> t(h, rect);

    OVF2 ovf2;
    ASSERT_FALSE(ovf2.Write_OVF2_VEC(path("m.ovf"), m, "text", 1.0));
    ASSERT_FALSE(ovf2.Write_OVF2_SCA(path("t.ovf"), t, "text"));
    VEC<VAL3<double>> mb;
    VEC<double> tb;
    ASSERT_FALSE(ovf2.Read_OVF2_VEC(path("m.ovf"), mb));
    ASSERT_FALSE(ovf2.Read_OVF2_SCA(path("t.ovf"), tb));
    for (const auto& [n, r, hb] : {std::tuple(mb.n, mb.rect, mb.h), std::tuple(tb.n, tb.rect, tb.h)}) {
        EXPECT_EQ(n, m.n);
        EXPECT_EQ(r, m.rect);
        EXPECT_EQ(hb, m.h);
    }
    // the last cell centre, as a reader places it from the base and the step size
    const std::string text = slurp(path("m.ovf"));
    const double last = std::stod(header_value(text, "xbase")) + 299 * std::stod(header_value(text, "xstepsize"));
    EXPECT_NEAR(last, rect.s.x + 299.5 * m.h.x, 1e-22);
}

// Every writer through every data kind, read back by the reader of the same valuedim.
TEST_F(OVF2Write, RoundTrips)
{
    VEC<double> sd(H, RECT);
    VEC<float> sf;
    VEC<VAL3<double>> vd(H, RECT);
    VEC<VAL3<float>> vf;
    ASSERT_TRUE(sf.resize(H, RECT));
    ASSERT_TRUE(vf.resize(H, RECT));
    for (int i = 0; i < 12; i++) {
        sd[i] = value_at(i, 0);
        sf[i] = static_cast<float>(value_at(i, 1));
        vd[i] = DBL3(value_at(i, 0), value_at(i, 1), value_at(i, 2));
        vf[i] = FLT3(static_cast<float>(value_at(i, 2)), static_cast<float>(value_at(i, 0)), static_cast<float>(value_at(i, 1)));
    }

    for (const std::string& kind : KINDS) {
        SCOPED_TRACE(kind);
        OVF2 ovf2;
        ASSERT_FALSE(ovf2.Write_OVF2_SCA(path("sd.ovf"), sd, kind));
        ASSERT_FALSE(ovf2.Write_OVF2_SCA(path("sf.ovf"), sf, kind));
        ASSERT_FALSE(ovf2.Write_OVF2_VEC(path("vd.ovf"), vd, kind, 1.0));
        ASSERT_FALSE(ovf2.Write_OVF2_VEC(path("vf.ovf"), vf, kind, 1.0));

        VEC<double> s;
        VEC<VAL3<double>> v;
        ASSERT_FALSE(ovf2.Read_OVF2_SCA(path("sd.ovf"), s));
        expect_geometry(s);
        for (int i = 0; i < 12; i++) expect_written(s[i], sd[i], kind);

        ASSERT_FALSE(ovf2.Read_OVF2_SCA(path("sf.ovf"), s));
        expect_geometry(s);
        // single-precision values pass binary 4 and binary 8 unchanged
        for (int i = 0; i < 12; i++) expect_written(s[i], sf[i], kind == "text" ? kind : "bin8");

        ASSERT_FALSE(ovf2.Read_OVF2_VEC(path("vd.ovf"), v));
        expect_geometry(v);
        for (int i = 0; i < 12; i++) {
            expect_written(v[i].x, vd[i].x, kind);
            expect_written(v[i].y, vd[i].y, kind);
            expect_written(v[i].z, vd[i].z, kind);
        }

        ASSERT_FALSE(ovf2.Read_OVF2_VEC(path("vf.ovf"), v));
        expect_geometry(v);
        for (int i = 0; i < 12; i++) {
            const std::string k = kind == "text" ? kind : "bin8";
            expect_written(v[i].x, vf[i].x, k);
            expect_written(v[i].y, vf[i].y, k);
            expect_written(v[i].z, vf[i].z, k);
        }
    }
}

// Written with the saturation magnetisation as divisor, a magnetisation of magnitude Ms gives unit
// vectors along the same directions, in every data kind.
TEST_F(OVF2Write, DivisorNormalisesMagnetisation)
{
    const double Ms = 8e5;
    VEC<VAL3<double>> M(DBL3(2e-9, 2e-9, 1e-9), Rect(DBL3(20e-9, 20e-9, 1e-9)));
    // a vortex: in-plane circulation around the centre, out of plane at its core
    for (int j = 0; j < 10; j++)
        for (int i = 0; i < 10; i++) {
            double x = i - 4.5, y = j - 4.5, r = std::sqrt(x * x + y * y);
            double mz = std::exp(-r * r / 4.0), mp = std::sqrt(1.0 - mz * mz);
            M[i + j * 10] = DBL3(-y / r * mp, x / r * mp, mz) * Ms;
        }

    for (const std::string& kind : KINDS) {
        SCOPED_TRACE(kind);
        OVF2 ovf2;
        ASSERT_FALSE(ovf2.Write_OVF2_VEC(path("m.ovf"), M, kind, Ms));
        VEC<VAL3<double>> m;
        ASSERT_FALSE(ovf2.Read_OVF2_VEC(path("m.ovf"), m));
        ASSERT_EQ(m.n, M.n);
        const double tol = kind == "bin8" ? 1e-15 : (kind == "bin4" ? 2e-7 : 2e-5);
        for (int idx = 0; idx < 100; idx++) {
            EXPECT_NEAR(m[idx].norm(), 1.0, tol);
            EXPECT_NEAR(m[idx].x, M[idx].x / Ms, tol);
            EXPECT_NEAR(m[idx].z, M[idx].z / Ms, tol);
        }
    }

    // divisor 2 halves every component, also of single-precision arrays
    VEC<VAL3<float>> f;
    ASSERT_TRUE(f.resize(DBL3(1e-9), Rect(DBL3(1e-9))));
    f[0] = FLT3(3.0f, -1.0f, 0.1f);
    OVF2 ovf2;
    ASSERT_FALSE(ovf2.Write_OVF2_VEC(path("f.ovf"), f, "bin4", 2.0));
    VEC<VAL3<double>> half;
    ASSERT_FALSE(ovf2.Read_OVF2_VEC(path("f.ovf"), half));
    EXPECT_EQ(half[0].x, 1.5);
    EXPECT_EQ(half[0].y, -0.5);
    EXPECT_EQ(half[0].z, static_cast<double>(0.05f));
}

// An array without cells: the full header with node counts 0, the check value, no data.
TEST_F(OVF2Write, ArrayWithoutCells)
{
    for (const std::string& kind : KINDS) {
        SCOPED_TRACE(kind);
        OVF2 ovf2;
        VEC<double> empty;
        ASSERT_FALSE(ovf2.Write_OVF2_SCA(path("e.ovf"), empty, kind));
        const std::string text = slurp(path("e.ovf"));
        EXPECT_NE(text.find("\n# xnodes: 0\n# ynodes: 0\n# znodes: 0\n"), std::string::npos);
        const std::string kind_text = kind == "bin4" ? "binary 4" : (kind == "bin8" ? "binary 8" : "text");
        const std::string tail = "# Begin: data " + kind_text + "\n" + check_bytes(kind) + "# End: data " + kind_text +
                                 "\n# End: Segment\n";
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

        // and such a file is not loaded
        VEC<double> back;
        EXPECT_EQ(ovf2.Read_OVF2_SCA(path("e.ovf"), back).error_code, ERRCODE_FILE_LOAD);
    }
}

// Data types other than the exact texts "bin4", "bin8", "text", and file names that would break the
// header: refused before any file is touched.
TEST_F(OVF2Write, RefusedNames)
{
    VEC<double> t(DBL3(1e-9), Rect(DBL3(2e-9, 1e-9, 1e-9)));
    const std::string file = put("keep.ovf", "precious");
    for (const std::string type : {"BIN4", "Bin8", "binary 4", "Text", ""}) {
        SCOPED_TRACE(type);
        OVF2 ovf2;
        ErrorRecord err = ovf2.Write_OVF2_SCA(file, t, type);
        EXPECT_EQ(err.error_code, ERRCODE_INCORRECTNAME);
        EXPECT_EQ(err.info(), "OVF2::Write_OVF2_SCA");
        EXPECT_EQ(slurp(file), "precious");
    }
    OVF2 ovf2;
    EXPECT_EQ(ovf2.Write_OVF2_VEC(path("a\n# meshunit: nm"), VEC<VAL3<double>>(), "bin8", 1.0).error_code,
              ERRCODE_INCORRECTNAME);
    EXPECT_EQ(ovf2.Write_OVF2_SCA(path("b\r.ovf"), t, "text").error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(ovf2.Write_OVF2_SCA(std::string("c\0.ovf", 6), t, "text").error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.ovf"});
}

TEST_F(OVF2Write, FilesThatCannotBeCreated)
{
    VEC<VAL3<double>> m(DBL3(1e-9), Rect(DBL3(2e-9, 1e-9, 1e-9)));
    OVF2 ovf2;
    ErrorRecord err = ovf2.Write_OVF2_VEC(path("no/such/folder/m.ovf"), m, "bin8", 1.0);
    EXPECT_EQ(err.error_code, ERRCODE_FILE_SAVE);
    EXPECT_EQ(err.info(), "OVF2::Write_OVF2_VEC");

    // a folder of that name stays, and no temporary file is left beside it
    std::filesystem::create_directory(dir / "m.ovf");
    put("m.ovf/inside", "x");
    EXPECT_EQ(ovf2.Write_OVF2_VEC(path("m.ovf"), m, "text", 1.0).error_code, ERRCODE_FILE_SAVE);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "m.ovf"));
    EXPECT_EQ(entries(), std::vector<std::string>{"m.ovf"});
}

// A write that runs out of room part way: the existing file keeps its old content.
TEST_F(OVF2Write, FailedWriteLeavesExistingFileIntact)
{
    VEC<VAL3<double>> m(DBL3(1e-9), Rect(DBL3(100e-9, 100e-9, 1e-9)));
    m.set(DBL3(1, 2, 3));
    const std::string file = path("m.ovf");

    OVF2 ovf2;
    VEC<VAL3<double>> small(DBL3(1e-9), Rect(DBL3(1e-9)));
    small[0] = DBL3(0, 0, 1);
    ASSERT_FALSE(ovf2.Write_OVF2_VEC(file, small, "text", 1.0));
    const std::string before = slurp(file);
    ASSERT_LT(before.size(), 4096u);

    // files of this process may not grow past 4 KiB while the large array is written
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ErrorRecord err = ovf2.Write_OVF2_VEC(file, m, "bin8", 1.0);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(err.error_code, ERRCODE_FILE_SAVE);
    EXPECT_EQ(slurp(file), before);
    EXPECT_EQ(entries(), std::vector<std::string>{"m.ovf"});

    // with room again, the file is replaced and keeps its access rights
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_FALSE(ovf2.Write_OVF2_VEC(file, m, "bin8", 1.0));
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    VEC<VAL3<double>> back;
    ASSERT_FALSE(ovf2.Read_OVF2_VEC(file, back));
    EXPECT_EQ(back.n, SZ3(100, 100, 1));
    EXPECT_EQ(back[9999], DBL3(1, 2, 3));
    EXPECT_EQ(entries(), std::vector<std::string>{"m.ovf"});
}

// A file reached through a symbolic link is replaced where the link points; the link stays.
TEST_F(OVF2Write, SymbolicLinkIsKept)
{
    VEC<double> t(DBL3(1e-9), Rect(DBL3(1e-9)));
    t[0] = 5.0;
    std::filesystem::create_directory(dir / "data");
    put("data/real.ovf", "old");
    std::filesystem::create_symlink(dir / "data" / "real.ovf", dir / "link.ovf");
    OVF2 ovf2;
    ASSERT_FALSE(ovf2.Write_OVF2_SCA(path("link.ovf"), t, "text"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ovf"));
    VEC<double> back;
    ASSERT_FALSE(ovf2.Read_OVF2_SCA(path("data/real.ovf"), back));
    EXPECT_EQ(back[0], 5.0);
}
