// Spatial variation of material parameters: the generator dispatch, every generator with its
// default arguments, determinism, regeneration from the info text, refusals.

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "core/ThreadRandom.h"
#include "materials/MatP.h"
#include "materials_test_support.h"
#include "platform/Image.h"
#include "services/OVF2.h"
#include "text/StringUtils.h"

namespace {

using MatPD = MatP<double, double>;
using MatPD2 = MatP<VAL2<double>, double>;
using MatPD3 = MatP<VAL3<double>, VAL3<double>>;

const Rect mesh_rect(DBL3(), DBL3(100e-9, 100e-9, 10e-9));

// the argument text of a generator's default, as the console hands it on: ", " and "; " to blanks
std::string default_fields(int id)
{
    return JoinText(SplitText(spatial_generator_defaults(id), ", ", "; "), " ");
}

class TempFolder : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("tavik_matp_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

}  // namespace

TEST(MatPSpatial, RandomNumbersOfSeedOne)
{
    ThreadRandom rnd(1);
    EXPECT_DOUBLE_EQ(rnd.rand(), 0.23645552532664862);
    EXPECT_DOUBLE_EQ(rnd.rand(), 0.3692706738061436);
    EXPECT_DOUBLE_EQ(rnd.rand(), 0.5042420324180839);

    MatPD p(1.0);
    ASSERT_TRUE(p.generate_random(mesh_h, mesh_rect, DBL2(0.9, 1.1), 1));
    EXPECT_DOUBLE_EQ(p.s_scaling.data()[0], 0.9472911050653298);
    EXPECT_DOUBLE_EQ(p.s_scaling.data()[1], 0.9738541347612287);
    MatPD3 v(DBL3(1, 0, 0));
    ASSERT_TRUE(v.generate_random(mesh_h, mesh_rect, DBL2(0.9, 1.1), 1));
    EXPECT_NEAR(v.s_scaling.data()[0].x, 0.9472911050653298, 1e-15);
    EXPECT_EQ(v.s_scaling.data()[0].x, v.s_scaling.data()[0].z);
}

TEST(MatPSpatial, EveryGeneratorAcceptsItsDefaultsAndItsInfoReproducesTheMap)
{
    for (int id = MATPSDEP_RANDOM; id <= MATPSDEP_VORBND3D; id++) {
        SCOPED_TRACE(spatial_generator_name(id));
        MatPD p(1.0);
        // the default text as the table holds it: fields may end in "," or ";"
        const ErrorRecord e = p.set_s_scaling(mesh_h, mesh_rect, id, spatial_generator_defaults(id));
        ASSERT_EQ(e.error_code, 0);
        EXPECT_EQ(p.s_scaling_type, id);
        std::string expected = spatial_generator_name(id) + "; " + spatial_generator_defaults(id);
        ReplaceAll(expected, "10.0", "10");
        EXPECT_EQ(p.s_scaling_info, expected);
        ASSERT_GT(p.s_scaling.linear_size(), 0u);

        // the info text read back gives the same map
        std::vector<std::string> info_fields = SplitText(p.s_scaling_info, ", ", "; ");
        info_fields.erase(info_fields.begin());
        MatPD q(1.0);
        ASSERT_EQ(q.set_s_scaling(mesh_h, mesh_rect, id, JoinText(info_fields, " ")).error_code, 0);
        EXPECT_EQ(q.s_scaling.get_vector(), p.s_scaling.get_vector());
    }
    for (int id : {MATPSDEP_VOR2D, MATPSDEP_VOR3D, MATPSDEP_VORBND2D, MATPSDEP_VORBND3D, MATPSDEP_VORROT2D,
                   MATPSDEP_VORROT3D, MATPSDEP_RANDOM}) {
        SCOPED_TRACE(spatial_generator_name(id));
        MatPD3 v(DBL3(1, 0, 0));
        ASSERT_EQ(v.set_s_scaling(mesh_h, mesh_rect, id, spatial_generator_defaults(id)).error_code, 0);
        EXPECT_EQ(v.s_scaling_info, spatial_generator_name(id) + "; " + spatial_generator_defaults(id));
    }
}

TEST(MatPSpatial, SameSeedSameMapWithOneOrEightThreads)
{
    const int saved = omp_get_max_threads();
    for (int id = MATPSDEP_RANDOM; id <= MATPSDEP_VORBND3D; id++) {
        SCOPED_TRACE(spatial_generator_name(id));
        std::vector<double> maps[2];
        int t = 0;
        for (int threads : {1, 8}) {
            omp_set_num_threads(threads);
            MatPD p(1.0);
            ASSERT_EQ(p.set_s_scaling(mesh_h, mesh_rect, id, default_fields(id)).error_code, 0);
            maps[t++] = p.s_scaling.get_vector();
        }
        ASSERT_EQ(maps[0].size(), maps[1].size());
        EXPECT_EQ(std::memcmp(maps[0].data(), maps[1].data(), maps[0].size() * sizeof(double)), 0);
    }
    omp_set_num_threads(saved);
}

TEST(MatPSpatial, FieldCountsAndIdsOfTheDispatch)
{
    MatPD p(1.0);
    ASSERT_EQ(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_RANDOM, "0.9 1.1 5").error_code, 0);
    const std::vector<double> map = p.s_scaling.get_vector();
    const std::string info = p.s_scaling_info;
    for (const char* text : {"", "0.9 1.1", "0.9 1.1 5 6"}) {
        const ErrorRecord e = p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_RANDOM, text);
        EXPECT_EQ(e.error_code, ERRCODE_INCORRECTVALUE) << text;
        ASSERT_FALSE(e.context_texts.empty());
        EXPECT_EQ(e.context_texts[0], "MatP<double,double>::set_s_scaling");
        EXPECT_EQ(p.s_scaling.get_vector(), map);
        EXPECT_EQ(p.s_scaling_info, info);
    }
    // 15, above 17, negative: success, only the equation is emptied
    for (int id : {15, 18, -1}) {
        p.set_s_scaling_equation("x", vector_key<double>(), DBL3(1, 1, 1));
        EXPECT_EQ(p.set_s_scaling(mesh_h, mesh_rect, id, "").error_code, 0);
        EXPECT_FALSE(p.Sscaling_eq.is_set());
    }
    EXPECT_EQ(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_NONE, "").error_code, 0);
    EXPECT_FALSE(p.is_sdep());
    EXPECT_EQ(p.s_scaling_info, "none");
}

// The seed or count of a generator is a whole number: a word in another notation, a fraction or a
// number beyond an int is refused naming the word, and the variation stays; a whole number in any
// decimal notation is taken exactly.
TEST(MatPSpatial, SeedsAndCountsAreWholeNumbers)
{
    struct Refused {
        const char* word;
        int code;
    };
    const Refused refused[] = {{"0x5", ERRCODE_PARAMMISMATCH_SILENT}, {"five", ERRCODE_PARAMMISMATCH_SILENT},
                               {"2.5", ERRCODE_OUTOFBOUNDS},           {"1e1000000", ERRCODE_OUTOFBOUNDS},
                               {"2147483648", ERRCODE_OUTOFBOUNDS},    {"-2147483649", ERRCODE_OUTOFBOUNDS}};
    auto check = [&](auto& p, int id) {
        SCOPED_TRACE(spatial_generator_name(id));
        std::vector<std::string> fields = SplitText(default_fields(id), " ");
        ASSERT_EQ(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_VOR2D, default_fields(MATPSDEP_VOR2D)).error_code, 0);
        const auto map = p.s_scaling.get_vector();
        const std::string info = p.s_scaling_info;
        for (const Refused& r : refused) {
            fields.back() = r.word;
            const ErrorRecord e = p.set_s_scaling(mesh_h, mesh_rect, id, JoinText(fields, " "));
            EXPECT_EQ(e.error_code, r.code) << r.word;
            EXPECT_NE(e.info().find(std::string("\"") + r.word + "\""), std::string::npos) << e.info();
            EXPECT_EQ(p.s_scaling_info, info) << r.word;
            EXPECT_EQ(p.s_scaling.get_vector(), map) << r.word;
        }
        fields.back() = "3e0";
        ASSERT_EQ(p.set_s_scaling(mesh_h, mesh_rect, id, JoinText(fields, " ")).error_code, 0);
        EXPECT_EQ(p.s_scaling_info.substr(p.s_scaling_info.size() - 3), "; 3");
    };
    MatPD p(1.0);
    for (int id : {MATPSDEP_RANDOM, MATPSDEP_JAGGED, MATPSDEP_DEFECTS, MATPSDEP_FAULTS, MATPSDEP_VOR2D, MATPSDEP_VOR3D,
                   MATPSDEP_VORBND2D, MATPSDEP_VORBND3D})
        check(p, id);
    MatPD3 v(DBL3(1, 0, 0));
    for (int id : {MATPSDEP_VORROT2D, MATPSDEP_VORROT3D}) check(v, id);
}

TEST(MatPSpatial, GeneratorsWithoutAMapInAFormAreRefused)
{
    // vector form: no mask, jagged, profile, defect or fault maps
    MatPD3 v(DBL3(1, 0, 0));
    ASSERT_EQ(v.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_VOR2D, default_fields(MATPSDEP_VOR2D)).error_code, 0);
    const auto map = v.s_scaling.get_vector();
    for (int id : {MATPSDEP_MASK, MATPSDEP_JAGGED, MATPSDEP_ABL_POL, MATPSDEP_ABL_TANH, MATPSDEP_ABL_EXP,
                   MATPSDEP_DEFECTS, MATPSDEP_FAULTS}) {
        SCOPED_TRACE(spatial_generator_name(id));
        const ErrorRecord e = v.set_s_scaling(mesh_h, mesh_rect, id, default_fields(id));
        EXPECT_NE(e.error_code, 0);
        EXPECT_EQ(e.context_texts.at(0), "MatP<struct VAL3<double>,struct VAL3<double> >::set_s_scaling");
        EXPECT_EQ(v.s_scaling_type, MATPSDEP_VOR2D);
        EXPECT_EQ(v.s_scaling.get_vector(), map);
    }
    EXPECT_FALSE(v.generate_jagged(mesh_h, mesh_rect, DBL2(0.9, 1.1), 20e-9, 1));
    EXPECT_EQ(v.s_scaling_type, MATPSDEP_VOR2D);

    // scalar and pair forms: no rotation maps
    MatPD2 p(VAL2<double>(1, 1));
    ASSERT_EQ(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_RANDOM, "0.9 1.1 1").error_code, 0);
    for (int id : {MATPSDEP_VORROT2D, MATPSDEP_VORROT3D}) {
        const ErrorRecord e = p.set_s_scaling(mesh_h, mesh_rect, id, default_fields(id));
        EXPECT_NE(e.error_code, 0);
        EXPECT_EQ(e.context_texts.at(0), "MatP<struct VAL2<double>,double>::set_s_scaling");
        EXPECT_EQ(p.s_scaling_type, MATPSDEP_RANDOM);
    }
}

// A generator that cannot make its map reports it and leaves the variation the parameter had.
TEST(MatPSpatial, FailedGeneratorsKeepTheVariationAndReport)
{
    MatPD none(1.0);
    EXPECT_NE(none.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_VOR2D, "0.9 1.1 0 1").error_code, 0);
    EXPECT_FALSE(none.is_sdep());
    EXPECT_EQ(none.s_scaling_type, 0);

    MatPD p(1.0);
    ASSERT_EQ(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_RANDOM, "0.9 1.1 1").error_code, 0);
    const auto random_map = p.s_scaling.get_vector();
    const std::string random_info = p.s_scaling_info;
    auto expect_random_kept = [&]() {
        EXPECT_EQ(p.s_scaling_type, MATPSDEP_RANDOM);
        EXPECT_EQ(p.s_scaling_info, random_info);
        EXPECT_EQ(p.s_scaling.get_vector(), random_map);
    };
    for (int id : {MATPSDEP_JAGGED, MATPSDEP_VOR2D, MATPSDEP_VORBND3D}) {
        SCOPED_TRACE(id);
        // spacing 0 (and not a number) is a refused value, not a memory failure
        EXPECT_EQ(p.set_s_scaling(mesh_h, mesh_rect, id, "0.9 1.1 0 1").error_code, ERRCODE_INCORRECTVALUE);
        EXPECT_EQ(p.set_s_scaling(mesh_h, mesh_rect, id, "0.9 1.1 nan 1").error_code, ERRCODE_INCORRECTVALUE);
        expect_random_kept();
    }
    EXPECT_NE(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_DEFECTS, "0.9 1.1 0 50nm 100nm 1").error_code, 0);
    EXPECT_NE(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_FAULTS, "0.9 1.1 0 0 -20 20 100nm 1").error_code, 0);
    // jagged spacing below half a cell: the grid would not advance
    EXPECT_NE(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_JAGGED, "0.9 1.1 1nm 1").error_code, 0);
    EXPECT_NE(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_JAGGED, "0.9 1.1 -20nm 1").error_code, 0);
    // no grain fits: refused instead of a map of zeros (which would set the parameter to 0)
    const ErrorRecord e = p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_VOR2D, "0.9 1.1 1m 1");
    EXPECT_EQ(e.error_code, ERRCODE_INCORRECTVALUE);
    // exponential and tanh profiles of zero width
    EXPECT_NE(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_ABL_EXP, "0.25 0.25 0 0 0 0 0 1 0").error_code, 0);
    expect_random_kept();

    // an equation is kept the same way
    ASSERT_EQ(p.set_s_scaling_equation("1 + x", {}, mesh_rect.size()).error_code, 0);
    const std::string equation_info = p.s_scaling_info;
    EXPECT_NE(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_VOR2D, "0.9 1.1 0 1").error_code, 0);
    EXPECT_EQ(p.s_scaling_type, MATPSDEP_EQUATION);
    EXPECT_TRUE(p.Sscaling_eq.is_set());
    EXPECT_EQ(p.s_scaling_info, equation_info);
}

TEST(MatPSpatial, VoronoiGrains)
{
    const Rect rect(DBL3(), DBL3(100e-9, 100e-9, 10e-9));
    // 6 grains in 2D (6.25), each grain one value: at most 6 distinct values, one layer
    MatPD p(1.0);
    ASSERT_TRUE(p.generate_vor2D(DBL3(5e-9, 5e-9, 2e-9), rect, DBL2(0.9, 1.1), 40e-9, 1));
    EXPECT_EQ(p.s_scaling.size().z, 1u);
    EXPECT_DOUBLE_EQ(p.s_scaling.h.z, 10e-9);
    std::vector<double> values = p.s_scaling.get_vector();
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    EXPECT_LE(values.size(), 6u);
    EXPECT_GE(values.size(), 2u);
    for (double v : values) {
        EXPECT_GE(v, 0.9);
        EXPECT_LE(v, 1.1);
    }
    // the first grain lies at (23.6455..., 36.927...) nm: the cell there holds grain 0's value,
    // the first value drawn after the 12 position draws
    ThreadRandom rnd(1);
    for (int i = 0; i < 12; i++) rnd.next_state();
    const double v0 = ((1.1 - 0.9) * rnd.next_state()) * ThreadRandom::UNIT + 0.9;
    EXPECT_DOUBLE_EQ(p.s_scaling[DBL3(23.6e-9, 36.9e-9, 5e-9)], v0);

    // one grain: every cell the same value; a boundary map all ones
    MatPD one(1.0);
    ASSERT_TRUE(one.generate_vor2D(mesh_h, rect, DBL2(0.9, 1.1), 100e-9, 3));
    for (double v : one.s_scaling.get_vector()) EXPECT_EQ(v, one.s_scaling.data()[0]);
    ASSERT_TRUE(one.generate_vorbnd2D(mesh_h, rect, DBL2(0.9, 1.1), 100e-9, 3));
    for (double v : one.s_scaling.get_vector()) EXPECT_EQ(v, 1.0);

    // boundaries: every boundary cell has a neighbour at +x or +y of another grain, every
    // interior cell keeps 1; cells of one grain are contiguous
    MatPD b(1.0);
    ASSERT_TRUE(b.generate_vorbnd2D(mesh_h, rect, DBL2(2.0, 3.0), 40e-9, 5));
    int boundary = 0;
    for (double v : b.s_scaling.get_vector()) {
        if (v != 1.0) {
            boundary++;
            EXPECT_GE(v, 2.0);
        }
    }
    EXPECT_GT(boundary, 0);
    EXPECT_LT(boundary, 400 / 2);

    // 3D grains: 2 grains (1.5625)
    MatPD g3(1.0);
    ASSERT_TRUE(g3.generate_vor3D(mesh_h, rect, DBL2(0.9, 1.1), 40e-9, 1));
    values = g3.s_scaling.get_vector();
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    EXPECT_LE(values.size(), 2u);

    // rotations: unit directions in the given cones
    MatPD3 r(DBL3(1, 0, 0));
    ASSERT_TRUE(r.generate_vorrot3D(mesh_h, rect, DBL2(0, 0), DBL2(-45, 45), 40e-9, 2));
    for (const DBL3& d : r.s_scaling.get_vector()) {
        EXPECT_NEAR(d.z, 1.0, 1e-15);
        EXPECT_NEAR(d.norm(), 1.0, 1e-15);
    }
}

TEST(MatPSpatial, VoronoiCellsBelongToTheirNearestGrain)
{
    // grain positions redrawn here from seed 5: x, y per grain, then the values
    const Rect rect(DBL3(), DBL3(100e-9, 100e-9, 10e-9));
    const int N = 6, nx = 20, ny = 20;
    auto positions = [&](ThreadRandom& rnd) {
        std::vector<DBL2> pts(N);
        for (auto& q : pts) {
            q.x = (100e-9 * rnd.next_state()) * ThreadRandom::UNIT;
            q.y = (100e-9 * rnd.next_state()) * ThreadRandom::UNIT;
        }
        return pts;
    };
    auto nearest = [](const std::vector<DBL2>& pts, double x, double y) {
        int best = 0;
        for (int g = 1; g < (int)pts.size(); g++)
            if (std::hypot(x - pts[g].x, y - pts[g].y) < std::hypot(x - pts[best].x, y - pts[best].y)) best = g;
        return best;
    };
    ThreadRandom rnd(5);
    const std::vector<DBL2> pts = positions(rnd);
    std::vector<double> grain_value(N);
    for (double& v : grain_value) v = ((1.1 - 0.9) * rnd.next_state()) * ThreadRandom::UNIT + 0.9;

    MatPD p(1.0);
    ASSERT_TRUE(p.generate_vor2D(mesh_h, rect, DBL2(0.9, 1.1), 40e-9, 5));
    std::vector<int> label(nx * ny);
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            label[i + j * nx] = nearest(pts, (i + 0.5) * 5e-9, (j + 0.5) * 5e-9);
            ASSERT_EQ(p.s_scaling[INT3(i, j, 0)], grain_value[label[i + j * nx]]) << i << " " << j;
        }

    // boundary map: a cell is a boundary cell when its +x or +y neighbour has another grain;
    // boundary cells take draws in scan order (x outermost)
    MatPD b(1.0);
    ASSERT_TRUE(b.generate_vorbnd2D(mesh_h, rect, DBL2(2.0, 3.0), 40e-9, 5));
    ThreadRandom rb(5);
    positions(rb);
    for (int i = 0; i < nx; i++)
        for (int j = 0; j < ny; j++) {
            const int own = label[i + j * nx];
            const bool boundary = (i + 1 < nx && label[i + 1 + j * nx] != own) || (j + 1 < ny && label[i + (j + 1) * nx] != own);
            const double expected = boundary ? ((3.0 - 2.0) * rb.next_state()) * ThreadRandom::UNIT + 2.0 : 1.0;
            ASSERT_EQ(b.s_scaling[INT3(i, j, 0)], expected) << i << " " << j;
        }
}

TEST(MatPSpatial, AblationProfilesFollowTheirFormulas)
{
    // 100 nm along x with 5 nm cells, slopes of 25 nm at both x sides, minimum 0, maximum 1
    const Rect rect(DBL3(), DBL3(100e-9, 5e-9, 5e-9));
    const double d = 25e-9, sigma = 10e-9;
    MatPD p(1.0);
    ASSERT_TRUE(p.generate_abl_exp(mesh_h, rect, DBL2(0.25, 0.25), DBL2(), DBL2(), DBL3(0, 1, 10)));
    for (int i = 0; i < 20; i++) {
        const double c = (i + 0.5) * 5e-9;
        const double t = std::min(c, 100e-9 - c);  // distance from the nearer surface
        const double expected = t < d ? (std::exp((d - t) / sigma) - 1.0) / (std::exp(d / sigma) - 1.0) : 0.0;
        EXPECT_NEAR(p.s_scaling.data()[i], expected, 1e-12) << i;
    }
    ASSERT_TRUE(p.generate_abl_tanh(mesh_h, rect, DBL2(0.25, 0.25), DBL2(), DBL2(), DBL3(0, 1, 10)));
    for (int i : {0, 1, 3}) {
        const double t = (i + 0.5) * 5e-9;
        const double expected = (std::tanh((d / 2 - t) / sigma) + std::tanh(d / (2 * sigma))) / (2 * std::tanh(d / (2 * sigma)));
        EXPECT_NEAR(p.s_scaling.data()[i], expected, 1e-12) << i;
    }
    // polynomial, exponent 0.4 and 0 are raised to 1, 2.5 rounds to 3
    for (double exponent : {1.0, 0.4, 0.0, 2.5}) {
        const int pw = exponent < 1 ? 1 : 3 * (exponent > 2) + (exponent == 1.0);
        ASSERT_TRUE(p.generate_abl_pol(mesh_h, rect, DBL2(0.25, 0.25), DBL2(), DBL2(), DBL3(0, 1, exponent)));
        for (int i : {0, 1, 4, 10, 19}) {
            const double c = (i + 0.5) * 5e-9, t = std::min(c, 100e-9 - c);
            const double expected = t < d ? std::pow((d - t) / d, pw) : 0.0;
            EXPECT_NEAR(p.s_scaling.data()[i], expected, 1e-12) << exponent << " " << i;
        }
    }
}

TEST(MatPSpatial, DefectsAndFaults)
{
    const Rect rect(DBL3(), DBL3(100e-9, 100e-9, 10e-9));
    const DBL3 h(1e-9, 1e-9, 10e-9);
    MatPD p(1.0);
    ASSERT_TRUE(p.generate_defects(h, rect, DBL2(0.9, 1.1), DBL2(20e-9, 50e-9), 100e-9, 1));
    // one defect of value v, radius r at (x, y)
    const double v = 0.9472911050653298, r = 1.5539060107092153e-08, x = 7.048832638433397e-08, y = 5.042420324180838e-08;
    int changed = 0;
    for (int j = 0; j < 100; j++)
        for (int i = 0; i < 100; i++) {
            const double value = p.s_scaling[INT3(i, j, 0)];
            const double dist = std::hypot((i + 0.5) * 1e-9 - x, (j + 0.5) * 1e-9 - y);
            if (dist > r) EXPECT_EQ(value, 1.0) << i << " " << j;  // only the disk changes
            else {
                changed++;
                EXPECT_GE(value, v - 1e-12);
                EXPECT_LE(value, 1.0);
            }
        }
    EXPECT_GT(changed, 500);  // about pi r^2 / h^2 = 758 cells
    EXPECT_NEAR(p.s_scaling[DBL3(x, y, 5e-9)], 0.9497908704318311, 2e-3);

    // one fault (N = 1): every changed cell lies in a band around the segment
    for (DBL2 angles : {DBL2(10, 40), DBL2(-40, -10)}) {
        MatPD f(1.0);
        ASSERT_TRUE(f.generate_faults(h, rect, DBL2(0.5, 0.5), DBL2(50e-9, 100e-9), angles, 100e-9, 3));
        ThreadRandom rf(3);
        rf.next_state();
        const double l = (rf.next_state() * ThreadRandom::UNIT) * 50e-9 + 50e-9;
        const double s3 = rf.next_state();
        const double fy = (rf.next_state() * 100e-9) * ThreadRandom::UNIT, fx = (rf.next_state() * 100e-9) * ThreadRandom::UNIT;
        const double theta = (angles.y - angles.x) * (s3 * 4.06366133224381e-12) + angles.x * 0.017453292519943295;
        const DBL2 u(std::cos(theta), std::sin(theta));
        int cells = 0;
        for (int j = 0; j < 100; j++)
            for (int i = 0; i < 100; i++) {
                if (f.s_scaling[INT3(i, j, 0)] != 0.5) continue;
                cells++;
                const double X = (i + 0.5) * 1e-9 - fx, Y = (j + 0.5) * 1e-9 - fy;
                EXPECT_LE(std::fabs(X * u.x + Y * u.y), l / 2 + 1e-9);            // along the segment
                EXPECT_LE(std::fabs(-X * u.y + Y * u.x), 0.05 * l * 1.5 + 2e-9);  // across it
            }
        EXPECT_GT(cells, 0.5 * l / 1e-9) << angles.x;
    }

    // faults in directions whose cosine and sine have opposite signs are drawn too
    for (DBL2 angles : {DBL2(-20, 20), DBL2(-60, -30), DBL2(30, 60), DBL2(100, 150)}) {
        MatPD f(1.0);
        ASSERT_TRUE(f.generate_faults(h, rect, DBL2(0.5, 0.5), DBL2(50e-9, 100e-9), angles, 20e-9, 4));
        int cells = 0;
        for (double value : f.s_scaling.get_vector()) cells += value == 0.5;
        EXPECT_GT(cells, 100) << angles.x;
    }
    // a spacing too large for the rectangle: no defect, every cell 1, success
    ASSERT_TRUE(p.generate_defects(h, rect, DBL2(0.9, 1.1), DBL2(20e-9, 50e-9), 1.0, 1));
    for (double value : p.s_scaling.get_vector()) ASSERT_EQ(value, 1.0);
}

TEST_F(TempFolder, MaskFromAPngImage)
{
    // 4 x 2 image: top row white, bottom row black, one grey pixel
    const int w = 4, hgt = 2;
    std::vector<unsigned char> rgba(w * hgt * 4, 255);
    for (int i = 0; i < w; i++)
        for (int c = 0; c < 3; c++) rgba[(w + i) * 4 + c] = 0;
    const std::string file = (dir / "mask.png").string();
    ASSERT_TRUE(platform::save_png_rgba(file, w, hgt, rgba));
    BitmapLoader loader = [](std::string name, INT2 n) { return platform::load_image_bgra(name, n.x, n.y); };

    const Rect rect(DBL3(), DBL3(40e-9, 20e-9, 10e-9));
    MatPD p(1.0);
    // the file name with a blank-free directory; fields after the second belong to the name
    const ErrorRecord e = p.set_s_scaling(DBL3(10e-9, 10e-9, 5e-9), rect, MATPSDEP_MASK, "0.5 2 " + (dir / "mask").string(), loader);
    ASSERT_EQ(e.error_code, 0);
    EXPECT_EQ(p.s_scaling.size(), SZ3(4, 2, 1));
    EXPECT_DOUBLE_EQ(p.s_scaling[INT3(0, 1, 0)], 2.5);  // top row of the image: map row ny - 1
    EXPECT_DOUBLE_EQ(p.s_scaling[INT3(0, 0, 0)], 0.5);
    EXPECT_EQ(p.s_scaling_info, "mask; 0.5; 2; mask");

    // a mask stays one layer through a mesh change
    ASSERT_TRUE(p.update_s_scaling(DBL3(5e-9, 5e-9, 2e-9), rect));
    EXPECT_EQ(p.s_scaling.size(), SZ3(8, 4, 1));

    // a name without a directory is looked for in the working directory; a missing file fails
    matp_working_directory() = dir.string() + "/";
    EXPECT_EQ(p.set_s_scaling(DBL3(10e-9, 10e-9, 5e-9), rect, MATPSDEP_MASK, "0 1 mask", loader).error_code, 0);
    // a missing file fails and keeps the map there was
    EXPECT_NE(p.set_s_scaling(DBL3(10e-9, 10e-9, 5e-9), rect, MATPSDEP_MASK, "0 1 nofile", loader).error_code, 0);
    EXPECT_EQ(p.s_scaling_type, MATPSDEP_MASK);
    EXPECT_EQ(p.s_scaling_info, "mask; 0; 1; mask");
    matp_working_directory().clear();
}

TEST_F(TempFolder, Ovf2MapStretchedOverTheMesh)
{
    VEC<double> data;
    ASSERT_TRUE(data.resize(DBL3(20e-9, 10e-9, 10e-9), Rect(DBL3(), DBL3(40e-9, 20e-9, 10e-9))));
    for (int i = 0; i < 4; i++) data.data()[i] = 1.0 + i;
    const std::string file = (dir / "map.ovf").string();
    {
        OVF2 ovf2;
        ASSERT_EQ(ovf2.Write_OVF2_SCA(file, data, "bin8").error_code, 0);
    }
    // the mesh has twice the file's cells along x: each file cell fills two mesh cells
    MatPD p(1.0);
    const Rect rect(DBL3(), DBL3(40e-9, 20e-9, 10e-9));
    ASSERT_EQ(p.set_s_scaling(DBL3(10e-9, 10e-9, 10e-9), rect, MATPSDEP_OVF2, (dir / "map").string()).error_code, 0);
    ASSERT_EQ(p.s_scaling.size(), SZ3(4, 2, 1));
    EXPECT_EQ(p.s_scaling[INT3(0, 0, 0)], 1.0);
    EXPECT_EQ(p.s_scaling[INT3(1, 0, 0)], 1.0);
    EXPECT_EQ(p.s_scaling[INT3(2, 1, 0)], 4.0);
    EXPECT_EQ(p.s_scaling_info, "ovf2; map");
    // one layer means one cell along z, kept when the mesh changes
    ASSERT_TRUE(p.update_s_scaling(DBL3(5e-9, 5e-9, 2e-9), rect));
    EXPECT_EQ(p.s_scaling.size(), SZ3(8, 4, 1));

    // a file that cannot be read keeps the map, and the reader's reason reaches the caller
    auto reason_names = [](const ErrorRecord& e, const std::string& text) {
        for (const std::string& c : e.context_texts)
            if (c.find(text) != std::string::npos) return true;
        return false;
    };
    const ErrorRecord missing = p.set_s_scaling(DBL3(10e-9, 10e-9, 10e-9), rect, MATPSDEP_OVF2, (dir / "missing").string());
    EXPECT_EQ(missing.error_code, ERRCODE_FILE_LOAD);
    EXPECT_TRUE(reason_names(missing, "no such file"));
    std::ofstream((dir / "text.ovf").string()) << "not a header\n";
    const ErrorRecord foreign = p.set_s_scaling(DBL3(10e-9, 10e-9, 10e-9), rect, MATPSDEP_OVF2, (dir / "text").string());
    EXPECT_EQ(foreign.error_code, ERRCODE_FILE_LOAD);
    EXPECT_TRUE(reason_names(foreign, "not an OVF 2.0 file"));
    EXPECT_EQ(p.s_scaling_type, MATPSDEP_OVF2);
    EXPECT_EQ(p.s_scaling_info, "ovf2; map");
}

TEST(MatPSpatial, ShapesPaintRegions)
{
    const Rect rect(DBL3(), DBL3(100e-9, 100e-9, 10e-9));
    const DBL3 h(10e-9, 10e-9, 10e-9);
    ShapeSpec block;
    block.kind = shape_kind_from_name("rect");
    block.dimensions = DBL3(40e-9, 40e-9, 10e-9);
    block.position = DBL3(20e-9, 20e-9, 5e-9);
    block.method = SHAPEMETHOD_ADD;
    MatPD p(1.0);
    ASSERT_EQ(p.set_s_scaling_shape(h, rect, {block}, "0.5").error_code, 0);
    EXPECT_EQ(p.s_scaling_type, MATPSDEP_SHAPE);
    EXPECT_EQ(p.s_scaling_info, "shape");
    EXPECT_EQ(p.s_scaling[INT3(1, 1, 0)], 0.5);
    EXPECT_EQ(p.s_scaling[INT3(8, 8, 0)], 0.0);
    block.position = DBL3(70e-9, 70e-9, 5e-9);
    ASSERT_EQ(p.set_s_scaling_shape(h, rect, {block}, "2").error_code, 0);
    EXPECT_EQ(p.s_scaling[INT3(1, 1, 0)], 0.5);
    EXPECT_EQ(p.s_scaling[INT3(7, 7, 0)], 2.0);

    // id 17 with an empty list keeps a random map's values and marks it as a shape map
    MatPD r(1.0);
    ASSERT_TRUE(r.generate_random(h, rect, DBL2(0.9, 1.1), 1));
    const auto values = r.s_scaling.get_vector();
    // a text it would not read (a file name, say) is refused, and the map stays as it was
    EXPECT_EQ(r.set_s_scaling(h, rect, MATPSDEP_SHAPE, "anything").error_code, ERRCODE_INCORRECTVALUE);
    EXPECT_EQ(r.s_scaling_type, MATPSDEP_RANDOM);
    for (const char* text : {"", "shape", " shape "}) {
        ASSERT_EQ(r.set_s_scaling(h, rect, MATPSDEP_SHAPE, text).error_code, 0) << text;
        EXPECT_EQ(r.s_scaling_type, MATPSDEP_SHAPE);
        EXPECT_EQ(r.s_scaling.get_vector(), values);
    }
}

TEST(MatPSpatial, UpdateRegeneratesOrKeeps)
{
    MatPD p(1.0);
    ASSERT_EQ(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_DEFECTS, default_fields(MATPSDEP_DEFECTS)).error_code, 0);
    // a one-layer map of a thicker mesh is made again on each call, the same each time
    const auto map = p.s_scaling.get_vector();
    ASSERT_TRUE(p.update_s_scaling(mesh_h, mesh_rect));
    EXPECT_EQ(p.s_scaling.get_vector(), map);
    // a new cell size: the map made from the info text on the new cells
    ASSERT_TRUE(p.update_s_scaling(DBL3(10e-9, 10e-9, 10e-9), mesh_rect));
    EXPECT_EQ(p.s_scaling.size(), SZ3(10, 10, 1));
    EXPECT_EQ(p.s_scaling_type, MATPSDEP_DEFECTS);

    MatPD none(1.0);
    EXPECT_TRUE(none.update_s_scaling(mesh_h, mesh_rect));
    EXPECT_FALSE(none.is_sdep());
}

TEST(MatPSpatial, FileExtension)
{
    std::string name = "a.b.png";
    EXPECT_EQ(get_file_extension(name), ".png");
    EXPECT_EQ(name, "a.b");
    name = "plain";
    EXPECT_EQ(get_file_extension(name), "");
    EXPECT_EQ(name, "plain");
    name = ".hidden";
    EXPECT_EQ(get_file_extension(name), ".hidden");
    EXPECT_EQ(name, "");
}

TEST(MatPSpatial, MaskFileNameCompletion)
{
    std::vector<std::string> asked;
    BitmapLoader loader = [&](std::string name, INT2 n) {
        asked.push_back(name);
        return std::vector<unsigned char>(static_cast<std::size_t>(n.x) * n.y * 4, 255);
    };
    const Rect rect(DBL3(), DBL3(20e-9, 20e-9, 5e-9));
    const DBL3 h(10e-9, 10e-9, 5e-9);
    matp_working_directory() = "/data/run/";
    MatPD p(1.0);
    ASSERT_EQ(p.set_s_scaling(h, rect, MATPSDEP_MASK, spatial_generator_defaults(MATPSDEP_MASK), loader).error_code, 0);
    ASSERT_EQ(p.set_s_scaling(h, rect, MATPSDEP_MASK, "0 1 IMG.PNG", loader).error_code, 0);
    ASSERT_EQ(p.set_s_scaling(h, rect, MATPSDEP_MASK, "0 1 /some dir/my mask.png", loader).error_code, 0);
    matp_working_directory().clear();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], "/data/run/pngfile.png");
    EXPECT_EQ(asked[1], "/data/run/IMG.PNG.png");
    EXPECT_EQ(asked[2], "/some dir/my mask.png");
    EXPECT_EQ(p.s_scaling_info, "mask; 0; 1; my mask");
    EXPECT_EQ(p.s_scaling[INT3(1, 1, 0)], 1.0);

    // a loader giving the wrong number of bytes is no image
    BitmapLoader short_loader = [](std::string, INT2) { return std::vector<unsigned char>(3, 0); };
    EXPECT_NE(p.set_s_scaling(h, rect, MATPSDEP_MASK, "0 1 /x.png", short_loader).error_code, 0);
    EXPECT_EQ(p.s_scaling_info, "mask; 0; 1; my mask");
}
