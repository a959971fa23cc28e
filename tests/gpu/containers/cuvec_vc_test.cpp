// The GPU flagged cell array against the host flagged array on the same shapes: flag words,
// extended words and the non-empty count bit for bit, after recomputation and after sizing.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/VEC_VC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "gpu/gpu_test_support.h"

#if !defined(TAVIK_GPU_CUDA)
#include "platform/cuda_host/emulator.h"
#endif

namespace {

using VC3 = cuVEC_VC<cuReal3>;
using Host = VEC_VC<DBL3>;

struct ShapeCase {
    SZ3 n;
    double hole_fraction;
    INT3 pbc;
    bool robin;
    bool cmbnd;
};

// a host array of n cells (1 nm) holding (1, 2, 3), periodic switches and Robin pairs set
Host host_mesh(const ShapeCase& c)
{
    Host m;
    const DBL3 h(1e-9, 1e-9, 1e-9);
    EXPECT_TRUE(m.assign(h, Rect(DBL3(), DBL3(c.n.x * h.x, c.n.y * h.y, c.n.z * h.z)), DBL3(1, 2, 3)));
    if (c.robin) {
        m.robin_px = DBL2(1.0, 300.0);
        m.robin_nz = DBL2(2.0, 0.0);
        m.robin_v = DBL2(3.0, 10.0);
    }
    m.set_pbc(c.pbc.x, c.pbc.y, c.pbc.z);
    m.set_ngbrFlags();
    return m;
}

// empties a random part of the cells, marks random composite-media faces; the derived bits stay
// those of the full shape (stale), so recomputation has to clear them
void punch_holes(Host& m, const ShapeCase& c, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (auto& f : m.ngbrFlags) {
        if (u(rng) < c.hole_fraction) f &= ~NGBR_NOTEMPTY;
        if (c.cmbnd && u(rng) < 0.2) f |= NGBR_CMBND_PX | NGBR_CMBND_NZ;
        if (c.cmbnd && u(rng) < 0.1) f |= NGBR_SKIPCELL;
    }
}

void expect_same_flags(const Host& expected, cu_ptr<VC3> gpu, const char* what)
{
    Host got;
    ASSERT_TRUE(VC3::copy_all_to_cpu(gpu, got)) << what;
    EXPECT_EQ(got.n, expected.n) << what;
    EXPECT_EQ(got.ngbrFlags, expected.ngbrFlags) << what;
    EXPECT_EQ(got.ngbrFlags2, expected.ngbrFlags2) << what;
    EXPECT_EQ(got.nonempty_cells, expected.nonempty_cells) << what;
    ASSERT_EQ(got.quantity.size(), expected.quantity.size()) << what;
    for (std::size_t i = 0; i < got.quantity.size(); i++) {
        ASSERT_EQ(got.quantity[i], expected.quantity[i]) << what << " cell " << i;
    }
}

class FlaggedArray : public GpuTest {};

const ShapeCase shape_cases[] = {
    {SZ3(7, 5, 3), 0.3, INT3(0, 0, 0), false, false},
    {SZ3(7, 5, 3), 0.3, INT3(1, 1, 1), true, true},
    {SZ3(1, 9, 4), 0.25, INT3(1, 0, 1), true, false},  // one cell along x, periodic
    {SZ3(16, 1, 1), 0.2, INT3(1, 0, 0), true, true},   // one axis
    {SZ3(13, 11, 2), 0.6, INT3(0, 1, 0), false, true},
    {SZ3(20, 10, 1), 0.0, INT3(0, 0, 0), true, false}, // full shape: only the mesh faces
};

TEST_F(FlaggedArray, RecomputedFlagsEqualTheHostArrayBitForBit)
{
    emu_shuffled_order();
    unsigned seed = 11;
    for (const auto& c : shape_cases) {
        for (int team : {1, 8}) {
            emu_team_size(team);
            Host cpu = host_mesh(c);
            punch_holes(cpu, c, seed++);
            cu_obj<VC3> gpu;
            ASSERT_TRUE(VC3::set_from_cpu(gpu.dev(), cpu));
            cpu.set_ngbrFlags();
            ASSERT_TRUE(VC3::set_ngbrFlags(gpu.dev()));
            const std::string what = "n " + std::to_string(c.n.x) + "x" + std::to_string(c.n.y) + "x" +
                                     std::to_string(c.n.z) + " team " + std::to_string(team);
            expect_same_flags(cpu, gpu.dev(), what.c_str());

            // periodic switches changed alone
            cpu.set_pbc(!c.pbc.x, c.pbc.y, !c.pbc.z);
            ASSERT_TRUE(VC3::set_pbc(gpu.dev(), !c.pbc.x, c.pbc.y, !c.pbc.z));
            expect_same_flags(cpu, gpu.dev(), (what + " pbc").c_str());
        }
    }
}

TEST_F(FlaggedArray, CopiesCarryEveryMemberBothWays)
{
    Host cpu = host_mesh({SZ3(4, 3, 2), 0.2, INT3(1, 0, 1), true, true});
    punch_holes(cpu, {SZ3(4, 3, 2), 0.2, INT3(), true, true}, 3);
    cpu.dirichlet_nx.assign(6, DBL3(1, 0, 0));
    cpu.dirichlet_pz.assign(12, DBL3(0, 0, 2));
    cpu.shift_debt = DBL3(0.25e-9, 0, 0);
    cu_obj<VC3> gpu;
    ASSERT_TRUE(VC3::set_from_cpu(gpu.dev(), cpu));
    Host back;
    ASSERT_TRUE(VC3::copy_all_to_cpu(gpu.dev(), back));
    EXPECT_EQ(back.ngbrFlags, cpu.ngbrFlags);
    EXPECT_EQ(back.ngbrFlags2, cpu.ngbrFlags2);
    // each Dirichlet list returns to its own face
    EXPECT_EQ(back.dirichlet_nx, cpu.dirichlet_nx);
    EXPECT_EQ(back.dirichlet_pz, cpu.dirichlet_pz);
    EXPECT_TRUE(back.dirichlet_px.empty() && back.dirichlet_ny.empty() && back.dirichlet_py.empty() &&
                back.dirichlet_nz.empty());
    EXPECT_EQ(back.robin_px, cpu.robin_px);
    EXPECT_EQ(back.robin_v, cpu.robin_v);
    EXPECT_EQ(back.get_pbc(), cpu.get_pbc());
    EXPECT_NEAR(back.shift_debt.x, 0.25e-9, 1e-16);

    // recomputing drops the Dirichlet conditions and keeps the Robin bits, as on the host
    cpu.set_ngbrFlags();
    ASSERT_TRUE(VC3::set_ngbrFlags(gpu.dev()));
    expect_same_flags(cpu, gpu.dev(), "after recomputation");
}

TEST_F(FlaggedArray, ResizingKeepsTheShapeAsTheHostArrayDoes)
{
    const ShapeCase c{SZ3(6, 4, 2), 0.3, INT3(1, 0, 0), true, false};
    Host cpu = host_mesh(c);
    punch_holes(cpu, c, 5);
    cpu.set_ngbrFlags();
    cu_obj<VC3> gpu;
    ASSERT_TRUE(VC3::set_from_cpu(gpu.dev(), cpu));
    const struct {
        DBL3 h;
        SZ3 n;
    } steps[] = {{DBL3(0.5e-9, 0.5e-9, 1e-9), SZ3(12, 8, 2)}, {DBL3(2e-9, 2e-9, 1e-9), SZ3(3, 2, 2)},
                 {DBL3(1e-9, 1e-9, 2e-9), SZ3(6, 4, 1)}};
    for (const auto& s : steps) {
        const Rect r(DBL3(), DBL3(6e-9, 4e-9, 2e-9));
        ASSERT_TRUE(cpu.resize(s.h, r));
        ASSERT_TRUE(VC3::resize(gpu.dev(), cuReal3(s.h), cuRect(r)));
        ASSERT_EQ(cpu.n, s.n);
        expect_same_flags(cpu, gpu.dev(), "resize");
    }
    // clearing leaves no cells and no extended words
    VC3::clear(gpu.dev());
    EXPECT_EQ(get_gpu_value(gpu.dev().member(&VC3::ngbrFlags_size)), 0u);
    EXPECT_FALSE(get_gpu_value(gpu.dev().member(&VC3::using_extended_flags)));
}

TEST_F(FlaggedArray, AFailedResizeKeepsFlagsMatchingTheCellCount)
{
    SKIP_ON_DEVICE();
    Host cpu = host_mesh({SZ3(4, 4, 1), 0.25, INT3(), false, false});
    punch_holes(cpu, {SZ3(4, 4, 1), 0.25, INT3(), false, false}, 9);
    cpu.set_ngbrFlags();
    cu_obj<VC3> gpu;
    ASSERT_TRUE(VC3::set_from_cpu(gpu.dev(), cpu));
    // room for the new flags (64 KiB) but not for the new values
    emu_memory_budget(device_bytes_in_use() + 100 * 1024);
    const Rect big(DBL3(), DBL3(64e-9, 64e-9, 4e-9));
    EXPECT_FALSE(VC3::resize(gpu.dev(), cuReal3(1e-9f, 1e-9f, 1e-9f), cuRect(big)));
    emu_memory_budget(std::size_t(1) << 40);
    EXPECT_EQ(get_gpu_value(gpu.dev().member(&VC3::ngbrFlags_size)), 16u);
    expect_same_flags(cpu, gpu.dev(), "failed resize");
}

// Each device allocation of a resize failing in turn: refused, the counts, cell size, rectangle,
// values and flags are as before, and the array resizes to the new counts afterwards as the host
// array does (a count left behind by the failure would have the flags of the next sizing read and
// written past their end). A failure answered another way (the host way of mapping the values)
// gives the resized array; one in the recomputation of the flags after the sizing leaves the new
// counts with flags of their size.
TEST_F(FlaggedArray, EachFailedAllocationOfAResizeLeavesTheArrayAsItWas)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    const ShapeCase shape{SZ3(4, 4, 1), 0.25, INT3(), false, false};
    Host cpu = host_mesh(shape);
    punch_holes(cpu, shape, 9);
    cpu.set_ngbrFlags();
    const DBL3 fine(0.5e-9, 0.5e-9, 0.5e-9);
    Host resized = cpu;
    ASSERT_TRUE(resized.resize(fine, cpu.rect));
    resized.set_ngbrFlags();
    Host back = resized;
    ASSERT_TRUE(back.resize(cpu.h, cpu.rect));
    back.set_ngbrFlags();
    for (bool grow : {true, false}) {
        const Host& from = grow ? cpu : resized;
        const Host& to = grow ? resized : back;
        cu_obj<VC3> counted;
        ASSERT_TRUE(VC3::set_from_cpu(counted.dev(), from));
        const unsigned long long start = cuda_host::allocation_count();
        ASSERT_TRUE(VC3::resize(counted.dev(), cuReal3(to.h), cuRect(to.rect)));
        const unsigned long long made = cuda_host::allocation_count() - start;
        int refused = 0;
        for (unsigned long long k = 1; k <= made; k++) {
            const std::string when = std::string(grow ? "growing" : "shrinking") + ", allocation " + std::to_string(k);
            cu_obj<VC3> gpu;
            ASSERT_TRUE(VC3::set_from_cpu(gpu.dev(), from));
            emu_fail_allocation(static_cast<int>(k));
            const bool done = VC3::resize(gpu.dev(), cuReal3(to.h), cuRect(to.rect));
            emu_fail_allocation(0);
            const cuReal3 h = get_gpu_value(gpu.dev().member(&VC3::h));
            if (!done && VC3::get_n(gpu.dev()) == cuSZ3(from.n)) {
                refused++;
                expect_same_flags(from, gpu.dev(), when.c_str());
                EXPECT_TRUE(h == cuReal3(from.h)) << when;
                ASSERT_TRUE(VC3::resize(gpu.dev(), cuReal3(to.h), cuRect(to.rect))) << when;
            }
            else {
                EXPECT_EQ(VC3::get_n(gpu.dev()), cuSZ3(to.n)) << when;
                EXPECT_EQ(get_gpu_value(gpu.dev().member(&VC3::ngbrFlags_size)), to.n.dim()) << when;
                EXPECT_TRUE(h == cuReal3(to.h)) << when;
                if (!done) {
                    ASSERT_TRUE(VC3::set_ngbrFlags(gpu.dev())) << when;
                }
            }
            expect_same_flags(to, gpu.dev(), when.c_str());
        }
        EXPECT_GT(refused, 1) << grow;
    }
#endif
}

} // namespace

namespace {

// a host array of n x 1 x 1 cells of random vectors with a random fifth of the cells empty
Host random_holed_line(std::size_t cells, unsigned seed)
{
    Host m;
    EXPECT_TRUE(m.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(cells * 1e-9, 1e-9, 1e-9)), DBL3()));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (std::size_t i = 0; i < cells; i++) {
        m.quantity[i] = DBL3(u(rng), u(rng), u(rng) + 0.5);
        if (u(rng) < -0.6) m.ngbrFlags[i] &= ~NGBR_NOTEMPTY;
    }
    m.set_ngbrFlags();
    return m;
}

TEST_F(FlaggedArray, ReductionsEqualTheHostArray)
{
    emu_shuffled_order();
    for (std::size_t cells : {std::size_t(127), std::size_t(128), std::size_t(129), std::size_t(100003)}) {
        Host cpu = random_holed_line(cells, static_cast<unsigned>(cells));
        cu_obj<VC3> gpu;
        ASSERT_TRUE(VC3::set_from_cpu(gpu.dev(), cpu));
        const Box whole(INT3(), INT3(static_cast<int>(cells), 1, 1));
        const Box part(INT3(static_cast<int>(cells / 3), 0, 0), INT3(static_cast<int>(cells - 2), 1, 1));
        for (const Box& b : {whole, part}) {
            const DBL3 expected = cpu.average_nonempty_in_box(b);
            const cuReal3 got = VC3::average_nonempty_in_box(gpu.dev(), cuBox(b));
            EXPECT_NEAR(got.x, expected.x, 1e-6) << cells;
            EXPECT_NEAR(got.y, expected.y, 1e-6) << cells;
            EXPECT_NEAR(got.z, expected.z, 1e-6) << cells;
            const DBL2 mm[4] = {cpu.get_minmax(b), cpu.get_minmax_component_x(b), cpu.get_minmax_component_y(b),
                                cpu.get_minmax_component_z(b)};
            for (int c = 0; c < 4; c++) {
                const cuVAL2<float> r = VC3::get_minmax_in_box(gpu.dev(), cuBox(b), c);
                // the extremes are single cells: equal to the float rounding of the value
                EXPECT_NEAR(r.x, mm[c].x, 1e-6 * (1 + std::fabs(mm[c].x))) << cells << " component " << c;
                EXPECT_NEAR(r.y, mm[c].y, 1e-6 * (1 + std::fabs(mm[c].y))) << cells << " component " << c;
            }
        }
        // a relative rectangle over the second half
        const Rect half(DBL3(cells / 2 * 1e-9, 0, 0), DBL3(cells * 1e-9, 1e-9, 1e-9));
        const DBL3 expected = cpu.average_nonempty(half);
        const cuReal3 got = VC3::average_nonempty(gpu.dev(), cuRect(half));
        EXPECT_NEAR(got.x, expected.x, 1e-6);
        EXPECT_NEAR(got.z, expected.z, 1e-6);
    }
}

TEST_F(FlaggedArray, ReductionsCountByTheFlagAndGiveZeroOverNoCell)
{
    Host cpu = random_holed_line(10, 1);
    for (int i = 0; i < 10; i++) cpu.ngbrFlags[i] |= NGBR_NOTEMPTY;
    cpu.set_ngbrFlags();
    std::fill(cpu.quantity.begin(), cpu.quantity.end(), DBL3(8e-12, 8e-12, 8e-12));
    cpu.quantity[0] = DBL3(1, 2, 3);
    cu_obj<VC3> gpu;
    ASSERT_TRUE(VC3::set_from_cpu(gpu.dev(), cpu));
    // a tiny non-empty cell counts in the average
    const cuReal3 avg = VC3::average_nonempty_in_box(gpu.dev(), cuBox(Box(INT3(), INT3(2, 1, 1))));
    EXPECT_NEAR(avg.x, (1 + 8e-12) / 2, 1e-7);

    // a rectangle outside the mesh, and a mesh with every cell empty, give 0 and (0, 0)
    const cuRect outside(Rect(DBL3(20e-9, 0, 0), DBL3(30e-9, 1e-9, 1e-9)));
    EXPECT_EQ(VC3::average_nonempty(gpu.dev(), outside), cuReal3(0.0f, 0.0f, 0.0f));
    const cuVAL2<float> none = VC3::get_minmax(gpu.dev(), outside);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    for (auto& f : cpu.ngbrFlags) f &= ~NGBR_NOTEMPTY;
    cpu.set_ngbrFlags();
    ASSERT_TRUE(VC3::set_from_cpu(gpu.dev(), cpu));
    const DBL2 host = cpu.get_minmax(Box(INT3(), INT3(10, 1, 1)));
    const cuVAL2<float> empty = VC3::get_minmax_in_box(gpu.dev(), cuBox());
    EXPECT_EQ(empty.x, host.x);
    EXPECT_EQ(empty.y, host.y);
    EXPECT_EQ(VC3::average_nonempty_in_box(gpu.dev(), cuBox()), cuReal3(0.0f, 0.0f, 0.0f));
}

} // namespace

namespace {

using VCScalar = cuVEC_VC<float>;

// a 6 x 4 x 2 potential array of 1 nm cells with a hole next to the -x face
VEC_VC<double> potential_mesh(SZ3 n = SZ3(6, 4, 2))
{
    VEC_VC<double> m;
    EXPECT_TRUE(m.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(n.x * 1e-9, n.y * 1e-9, n.z * 1e-9)), 0.0));
    if (n.x > 1) m.ngbrFlags[1 + n.x] &= ~NGBR_NOTEMPTY;  // cell (1, 1, 0): its -x neighbour has no inward neighbour
    m.set_ngbrFlags();
    return m;
}

void expect_same_conditions(const VEC_VC<double>& cpu, cu_ptr<VCScalar> gpu, const char* what)
{
    VEC_VC<double> got;
    ASSERT_TRUE(VCScalar::copy_all_to_cpu(gpu, got)) << what;
    EXPECT_EQ(got.ngbrFlags, cpu.ngbrFlags) << what;
    EXPECT_EQ(got.ngbrFlags2, cpu.ngbrFlags2) << what;
    const std::vector<double>* a[6] = {&got.dirichlet_nx, &got.dirichlet_px, &got.dirichlet_ny,
                                       &got.dirichlet_py, &got.dirichlet_nz, &got.dirichlet_pz};
    const std::vector<double>* b[6] = {&cpu.dirichlet_nx, &cpu.dirichlet_px, &cpu.dirichlet_ny,
                                       &cpu.dirichlet_py, &cpu.dirichlet_nz, &cpu.dirichlet_pz};
    for (int f = 0; f < 6; f++) EXPECT_EQ(*a[f], *b[f]) << what << " face " << f;
}

// Dirichlet faces, Robin pairs and periodic bits set on both arrays the same way
TEST_F(FlaggedArray, BoundaryConditionsEqualTheHostArray)
{
    VEC_VC<double> cpu = potential_mesh();
    cu_obj<VCScalar> gpu;
    ASSERT_TRUE(VCScalar::set_from_cpu(gpu.dev(), cpu));
    const struct {
        Rect r;
        double v;
        const char* what;
    } steps[] = {
        {Rect(DBL3(2e-9, 1e-9, 0), DBL3(3e-9, 2e-9, 1e-9)), 1.0, "an inner rectangle cuts no face"},
        {Rect(DBL3(0, 0, 0), DBL3(0, 2e-9, 2e-9)), 2.5, "part of the -x face"},
        {Rect(DBL3(0, 3e-9, 0), DBL3(0, 4e-9, 1e-9)), -1.0, "a second rectangle adds"},
        {Rect(DBL3(1e-9, 4e-9, 1e-9), DBL3(5e-9, 4e-9, 2e-9)), 4.0, "part of the +y face"},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(cpu.set_dirichlet_conditions(s.r, s.v)) << s.what;
        ASSERT_TRUE(VCScalar::set_dirichlet_conditions(gpu.dev(), cuRect(s.r), static_cast<float>(s.v))) << s.what;
        expect_same_conditions(cpu, gpu.dev(), s.what);
    }

    // a Robin pair: clearing the Dirichlet conditions keeps the extended flags and their Robin bits
    cpu.robin_px = DBL2(2.0, 300.0);
    cpu.set_robin_flags();
    set_gpu_value(gpu.dev().member(&VCScalar::robin_px), cuVAL2<float>(VAL2<float>(2.0f, 300.0f)));
    VCScalar::set_robin_flags(gpu.dev());
    expect_same_conditions(cpu, gpu.dev(), "robin");
    cpu.clear_dirichlet_flags();
    VCScalar::clear_dirichlet_flags(gpu.dev());
    expect_same_conditions(cpu, gpu.dev(), "cleared, robin kept");
    EXPECT_TRUE(get_gpu_value(gpu.dev().member(&VCScalar::using_extended_flags)));

    // a pair (0, T) asks for extended flags but gives no Robin bits
    cpu.robin_px = DBL2(0.0, 300.0);
    cpu.set_ngbrFlags();
    set_gpu_value(gpu.dev().member(&VCScalar::robin_px), cuVAL2<float>(VAL2<float>(0.0f, 300.0f)));
    ASSERT_TRUE(VCScalar::set_ngbrFlags(gpu.dev()));
    expect_same_conditions(cpu, gpu.dev(), "(0, T)");

    // periodic along x with one cell: the cell is its own partner
    VEC_VC<double> line = potential_mesh(SZ3(1, 3, 1));
    line.set_pbc(1, 0, 0);
    cu_obj<VCScalar> g_line;
    ASSERT_TRUE(VCScalar::set_from_cpu(g_line.dev(), potential_mesh(SZ3(1, 3, 1))));
    ASSERT_TRUE(VCScalar::set_pbc(g_line.dev(), 1, 0, 0));
    expect_same_conditions(line, g_line.dev(), "pbc_x, nx = 1");
    EXPECT_TRUE(line.ngbrFlags[0] & NGBR_PBCX);
}

TEST_F(FlaggedArray, ADirichletFaceWithoutExtendedFlagsIsUndone)
{
    SKIP_ON_DEVICE();
    cu_obj<VCScalar> gpu;
    ASSERT_TRUE(VCScalar::set_from_cpu(gpu.dev(), potential_mesh()));
    // the face array (8 floats) fits, the extended flags (48 words) do not
    emu_memory_budget(device_bytes_in_use() + 16 * sizeof(float));
    EXPECT_FALSE(VCScalar::set_dirichlet_conditions(gpu.dev(), cuRect(Rect(DBL3(), DBL3(0, 4e-9, 2e-9))), 1.0f));
    emu_memory_budget(std::size_t(1) << 40);
    EXPECT_EQ(get_gpu_value(gpu.dev().member(&VCScalar::dirichlet_nx_size)), 0u);
    EXPECT_EQ(get_gpu_value(gpu.dev().member(&VCScalar::dirichlet_nx)), nullptr);
    EXPECT_EQ(get_gpu_value(gpu.dev().member(&VCScalar::ngbrFlags2)), nullptr);
}

} // namespace

namespace {

// the shape of a coarser array with holes, as the host array copies it; a linked array beside
// the mesh changes nothing, as on the host; the array itself keeps its shape
TEST_F(FlaggedArray, ShapeCopiesEqualTheHostArray)
{
    emu_shuffled_order();
    VEC_VC<double> coarse;
    ASSERT_TRUE(coarse.assign(DBL3(2e-9, 2e-9, 1e-9), Rect(DBL3(), DBL3(12e-9, 8e-9, 2e-9)), 1.0));
    for (int i : {0, 5, 7, 14, 20}) coarse.ngbrFlags[i] &= ~NGBR_NOTEMPTY;
    coarse.set_ngbrFlags();
    Host cpu = host_mesh({SZ3(12, 8, 2), 0.0, INT3(0, 1, 0), true, false});
    cu_obj<VCScalar> g_coarse;
    cu_obj<VC3> gpu;
    ASSERT_TRUE(VCScalar::set_from_cpu(g_coarse.dev(), coarse));
    ASSERT_TRUE(VC3::set_from_cpu(gpu.dev(), cpu));
    cpu.set_ngbrFlags_copylinkedshape(coarse);
    ASSERT_TRUE(VC3::set_ngbrFlags_copylinkedshape(gpu.dev(), g_coarse.dev()));
    expect_same_flags(cpu, gpu.dev(), "coarser linked shape");
    EXPECT_LT(cpu.nonempty_cells, 12 * 8 * 2);

    ASSERT_TRUE(VC3::set_ngbrFlags_copylinkedshape(gpu.dev(), gpu.dev()));
    expect_same_flags(cpu, gpu.dev(), "itself");

    // resized with the shape: as the host array resizes with it
    ASSERT_TRUE(cpu.resize_with_shape(DBL3(0.5e-9, 1e-9, 1e-9), cpu.rect, coarse));
    ASSERT_TRUE(VC3::resize_with_shape(gpu.dev(), cuReal3(0.5e-9f, 1e-9f, 1e-9f), cuRect(cpu.rect), g_coarse.dev()));
    expect_same_flags(cpu, gpu.dev(), "resized with the shape");

    // a linked array beside the mesh: the host array keeps its shape and values, so does this one
    VEC_VC<double> beside_cpu;
    ASSERT_TRUE(beside_cpu.assign(DBL3(1e-9), Rect(DBL3(20e-9, 0, 0), DBL3(30e-9, 8e-9, 2e-9)), 1.0));
    cu_obj<VCScalar> beside;
    ASSERT_TRUE(VCScalar::set_from_cpu(beside.dev(), beside_cpu));
    const int nonempty_before = cpu.nonempty_cells;
    cpu.set_ngbrFlags_copylinkedshape(beside_cpu);
    ASSERT_EQ(cpu.nonempty_cells, nonempty_before);
    ASSERT_TRUE(VC3::set_ngbrFlags_copylinkedshape(gpu.dev(), beside.dev()));
    expect_same_flags(cpu, gpu.dev(), "linked array beside the mesh");
    Host back;
    ASSERT_TRUE(VC3::copy_all_to_cpu(gpu.dev(), back));
    for (std::size_t i = 0; i < back.linear_size(); i++) EXPECT_NEAR((back[i] - cpu[i]).norm(), 0.0, 1e-6 * (cpu[i].norm() + 1.0));
}

} // namespace
