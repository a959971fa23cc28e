// The GPU kernel collection of the multilayered demag against the CPU collection: which slots
// share a kernel (a single mesh, a stacked 2D pair with the opposite shift shared, the 3D pair
// without it, equal rectangles sharing the self kernel, a z-shifted kernel between rectangles of
// different size), every kernel equal to the CPU's narrowed to float in the element order of the
// GPU spectra (both 2D layouts, periodic images, 3D), whether the CPU collection hands over its
// kernels or calculates them anew; and the frequency-space sums of every destination against the
// CPU products for stacked 2D layers, side-by-side and z-shifted 3D meshes, N.y = 2 and odd N.y.

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ReIm.h"
#include "demag/DemagKernelCollection.h"
#include "demag/DemagKernelCollectionCUDA.h"
#include "demag/KerType.h"
#include "gpu/gpu_test_support.h"

namespace kernel_collection_gpu_test {

// Factor applied by box(), so the cases can give corners in nanometres while a Rect holds metres.
const double nanometre = 1e-9;

// A set of meshes of equal cell counts: the CPU collections calculated as the CPU demag
// calculates them, and their GPU twins (given the CPU collections, or CPU collections that have
// only their rectangles, to calculate the kernels anew).
struct CollectionSet {
    // The vectors run parallel: entry k of cpu, gpu and results, and of hosts when it is filled,
    // belongs to rects[k].
    std::vector<Rect> rects;
    // The GPU collections are given raw pointers to these, so they have to outlive gpu. Members
    // are destroyed in reverse order of declaration, which is why both stand before it. hosts
    // stays empty when the kernels are handed over from cpu.
    std::vector<std::unique_ptr<DemagKernelCollection>> cpu, hosts;
    std::vector<std::unique_ptr<DemagKernelCollectionCUDA>> gpu;
    // One outcome per GPU collection, kept for the test to check: a fatal gtest assertion cannot
    // be used in a constructor.
    std::vector<ErrorRecord> results;

    // The largest cell edge over all rectangles and all three axes, one value for the whole set.
    // With n = (8, 4, 1), a 40 x 20 x 5 nm film has cells of 5 x 5 x 5 nm and a 20 x 20 x 3 nm
    // film cells of 2.5 x 5 x 3 nm, so the pair gives 5 nm.
    static double max_cellsize(const std::vector<Rect>& rects, const SZ3& n)
    {
        double m = 0.0;
        for (const Rect& r : rects) {
            const DBL3 h = cdiv(r.size(), DBL3((double)n.x, (double)n.y, (double)n.z));
            m = std::max({m, h.x, h.y, h.z});
        }
        return m;
    }

    // Builds one collection per rectangle. All of them get the same cell counts n, so the cell
    // size of each follows from its own rectangle. With calculate false they know their rectangles
    // but hold no calculated kernels.
    static std::vector<std::unique_ptr<DemagKernelCollection>> cpu_set(const std::vector<Rect>& rects, const SZ3& n, INT3 pbc, bool calculate)
    {
        std::vector<std::unique_ptr<DemagKernelCollection>> set;
        const double hmax = max_cellsize(rects, n);
        for (const Rect& r : rects) {
            set.push_back(std::make_unique<DemagKernelCollection>());
            DemagKernelCollection& c = *set.back();
            // An ErrorRecord reads as true when it carries an error, so EXPECT_FALSE means the
            // call succeeded.
            EXPECT_FALSE(c.SetConvolutionDimensions(n, cdiv(r.size(), DBL3((double)n.x, (double)n.y, (double)n.z)), false, pbc));
            EXPECT_FALSE(c.Set_Rect_Collection(rects, r, hmax));
        }
        // Calculation waits until the loop above has finished: every collection receives the list
        // of all, so all must have their dimensions and rectangles by then.
        if (calculate) {
            std::vector<DemagKernelCollection*> list;
            for (auto& c : set) list.push_back(c.get());
            for (auto& c : set) EXPECT_FALSE(c->Calculate_Demag_Kernels(list));
        }
        return set;
    }

    // The CPU set is calculated in any case, because it is the reference of the comparisons.
    // hand_over only selects which host collections the GPU twins see: those with kernels, or
    // those with rectangles alone. on_gpu is passed on to the kernel calculation.
    CollectionSet(const std::vector<Rect>& rects_, SZ3 n, INT3 pbc = INT3(), bool hand_over = true, bool on_gpu = true) : rects(rects_)
    {
        cpu = cpu_set(rects, n, pbc, true);
        if (!hand_over) hosts = cpu_set(rects, n, pbc, false);
        std::vector<cuRect> cu_rects;
        for (const Rect& r : rects) cu_rects.push_back(cuRect(r));
        // Narrowed from the same double the CPU set used, so both sides work from one maximum cell
        // size.
        const float hmax = static_cast<float>(max_cellsize(rects, n));
        for (std::size_t k = 0; k < rects.size(); k++) {
            gpu.push_back(std::make_unique<DemagKernelCollectionCUDA>());
            DemagKernelCollectionCUDA& g = *gpu.back();
            // The cell size is taken from the CPU twin instead of being divided out again in
            // float, so the two sides cannot differ by a rounding of their own.
            EXPECT_FALSE(g.SetConvolutionDimensions(cuSZ3(n.x, n.y, n.z), cuReal3(cpu[k]->h), false, pbc));
            g.Set_Host_Collection(hand_over ? cpu[k].get() : hosts[k].get());
            EXPECT_FALSE(g.Set_Rect_Collection(cu_rects, cu_rects[k], hmax));
        }
        // The list is completed before the first calculation, since a collection can end up
        // holding the kernel of another one in it.
        std::vector<DemagKernelCollectionCUDA*> list;
        for (auto& g : gpu) list.push_back(g.get());
        for (auto& g : gpu) results.push_back(g->Calculate_Demag_Kernels(list, on_gpu));
    }

    std::vector<DemagKernelCollectionCUDA*> gpu_list() const
    {
        std::vector<DemagKernelCollectionCUDA*> list;
        for (auto& g : gpu) list.push_back(g.get());
        return list;
    }
    // Counts kernels by address, so a kernel held in several slots counts once. Two stacked 2D
    // films have four slots but only two distinct kernels.
    std::size_t distinct_kernels() const
    {
        std::set<const void*> seen;
        for (auto& g : gpu)
            for (auto& k : g->kernels) seen.insert(k.get());
        return seen.size();
    }
};

template <typename T>
std::vector<T> download(cu_ptr<cuVEC<T>> v)
{
    // The length is read from the device object itself. An array that was never sized gives an
    // empty vector and no copy, which kernel_mismatch then reports as a size difference if the CPU
    // has values there.
    std::vector<T> values(cuVEC<T>::get_gpu_size(v));
    if (!values.empty()) {
        // The pointer to the elements is itself a member of the cuVEC on the device, hence the
        // indirect copy through the address of that member.
        EXPECT_EQ(gpu_to_cpu_indirect(values.data(), v.member(&cuVEC<T>::quantity), values.size()), cudaSuccess);
    }
    return values;
}

float to_float(double v) { return static_cast<float>(v); }

// Every element of a GPU kernel array against the CPU's narrowed values (x fastest, dims X Y Z),
// read at the GPU's element order; the largest difference relative to the largest value.
template <typename Dev, typename Host, typename Parts>
double kernel_mismatch(const std::vector<Dev>& gpu, const Host* cpu, std::size_t cpu_count, std::size_t X, std::size_t Y, std::size_t Z,
                       bool transposed, Parts parts)
{
    // Sizes are checked before any element is indexed. 1e30 is a marker for differing sizes, far
    // above any tolerance used here, and worst_kernel_mismatch tests for it separately.
    if (gpu.size() != X * Y * Z || cpu_count != gpu.size()) return 1e30;
    double diff = 0.0, largest = 0.0;
    for (std::size_t z = 0; z < Z; z++)
        for (std::size_t y = 0; y < Y; y++)
            for (std::size_t x = 0; x < X; x++) {
                // c counts x fastest as the CPU does; the transposed layout counts y fastest, then
                // x, then z. With X = 9 and Y = 5, the element x = 3, y = 1, z = 0 is at c = 3 + 9
                // * 1 = 12 on the CPU and at g = 1 + 5 * 3 = 16 on the GPU.
                const std::size_t c = x + X * (y + Y * z), g = transposed ? y + Y * (x + X * z) : c;
                const std::vector<double> a = parts(gpu[g]), b = parts(cpu[c]);
                for (std::size_t p = 0; p < a.size(); p++) {
                    // The CPU value is narrowed before subtracting, so a kernel that is merely the
                    // CPU's cast to float gives a difference of exactly zero.
                    diff = std::max(diff, std::fabs(a[p] - (double)to_float(b[p])));
                    largest = std::max(largest, std::fabs((double)to_float(b[p])));
                }
            }
    // Where the CPU array is all zeros there is nothing to scale by, and the absolute difference
    // is returned.
    return largest > 0.0 ? diff / largest : diff;
}

// The overloads turn device and host values into lists of doubles in the same component order, so
// kernel_mismatch can compare scalars, triples and complex triples with one loop.
std::vector<double> parts_of(const cuReal3& v) { return {v.x, v.y, v.z}; }
std::vector<double> parts_of(const DBL3& v) { return {v.x, v.y, v.z}; }
std::vector<double> parts_of(float v) { return {v}; }
std::vector<double> parts_of(double v) { return {v}; }
// x and y of each component are its real and imaginary part, listed in the order of the ReIm3
// overload below.
std::vector<double> parts_of(const cuReIm3& v) { return {v.x.x, v.x.y, v.y.x, v.y.y, v.z.x, v.z.y}; }
std::vector<double> parts_of(const ReIm3& v) { return {v.x.Re, v.x.Im, v.y.Re, v.y.Im, v.z.Re, v.z.Im}; }

// Every slot of every GPU collection against the CPU collection's kernel of the same slot.
double worst_kernel_mismatch(const CollectionSet& set)
{
    // A set of overloads cannot be deduced as a template argument; the generic lambda wraps it in
    // a single object and picks the overload at the call.
    auto parts = [](const auto& v) { return parts_of(v); };
    double worst = 0.0;
    for (std::size_t d = 0; d < set.gpu.size(); d++) {
        const DemagKernelCollectionCUDA& g = *set.gpu[d];
        const DemagKernelCollection& c = *set.cpu[d];
        // Only half of x is stored, and for self and z-shifted kernels only half of y and z too.
        // For N = (16, 8, 1) this gives X = 9, Y2 = 5 and Z2 = 1.
        const std::size_t X = g.N.x / 2 + 1, Y2 = g.N.y / 2 + 1, Z2 = g.N.z / 2 + 1;
        // In 3D the kernels are always read in the transposed order; in 2D the collection's own
        // flag decides.
        const bool transposed = g.transpose_xy || g.N.z > 1;
        for (std::size_t s = 0; s < g.kernels.size(); s++) {
            const cu_ptr<cuKerType> k = g.kernels[s]->dev();
            const KerType& K = *c.kernels[s];
            EXPECT_EQ(get_gpu_value(k.member(&cuKerType::is_self)), K.is_self);
            EXPECT_EQ(get_gpu_value(k.member(&cuKerType::is_zshifted)), K.is_zshifted);
            // The shift flag exists twice, in the kernel on the device and per slot in the
            // collection, and both have to agree with the CPU. The inverse flag belongs to the
            // slot alone, because a shared kernel can serve one slot directly and another with the
            // opposite shift.
            EXPECT_EQ((bool)g.zshifted[s], K.is_zshifted);
            EXPECT_EQ((bool)g.inverse_zshifted[s], (bool)c.inverse_zshifted[s]);
            EXPECT_TRUE(get_gpu_value(k.member(&cuKerType::is_calculated)));
            double m = 0.0;
            // Self and z-shifted kernels are compared on the reduced range in y and z. Which of
            // their arrays are filled depends on the kind of kernel and on 2D or 3D, so the CPU's
            // non-empty arrays decide what is compared.
            if (K.is_self || K.is_zshifted) {
                const std::size_t Z = g.N.z == 1 ? 1 : Z2;
                if (!K.Kdiag_real.empty()) {
                    m = std::max(m, kernel_mismatch(download(k.member(&cuKerType::Kdiag_real)), K.Kdiag_real.data(), K.Kdiag_real.linear_size(), X,
                                                    Y2, Z, transposed, parts));
                }
                // The 2D self kernel keeps a single real off-diagonal value per frequency in an
                // array of its own; the other real kernels use triples in Kodiag_real.
                if (K.is_self && g.N.z == 1)
                    m = std::max(m, kernel_mismatch(download(k.member(&cuKerType::K2D_odiag)), K.K2D_odiag.data(), K.K2D_odiag.size(), X, Y2, Z,
                                                    transposed, parts));
                else if (!K.Kodiag_real.empty())
                    m = std::max(m, kernel_mismatch(download(k.member(&cuKerType::Kodiag_real)), K.Kodiag_real.data(),
                                                    K.Kodiag_real.linear_size(), X, Y2, Z, transposed, parts));
                if (!K.Kdiag_cmpl.empty()) {
                    m = std::max(m, kernel_mismatch(download(k.member(&cuKerType::Kdiag_cmpl)), K.Kdiag_cmpl.data(), K.Kdiag_cmpl.linear_size(), X,
                                                    Y2, Z, transposed, parts));
                    m = std::max(m, kernel_mismatch(download(k.member(&cuKerType::Kodiag_cmpl)), K.Kodiag_cmpl.data(),
                                                    K.Kodiag_cmpl.linear_size(), X, Y2, Z, transposed, parts));
                }
            }
            else {
                // Any other shift has complex kernels over the full range of y and z; only x is
                // halved.
                m = std::max(m, kernel_mismatch(download(k.member(&cuKerType::Kdiag_cmpl)), K.Kdiag_cmpl.data(), K.Kdiag_cmpl.linear_size(), X,
                                                g.N.y, g.N.z, transposed, parts));
                m = std::max(m, kernel_mismatch(download(k.member(&cuKerType::Kodiag_cmpl)), K.Kodiag_cmpl.data(), K.Kodiag_cmpl.linear_size(), X,
                                                g.N.y, g.N.z, transposed, parts));
            }
            EXPECT_LT(m, 1e30) << "destination " << d << " source " << s << ": array sizes differ";
            worst = std::max(worst, m);
        }
    }
    return worst;
}

Rect box(DBL3 s, DBL3 e) { return Rect(s * nanometre, e * nanometre); }

class KernelCollectionGpu : public GpuTest {};

TEST_F(KernelCollectionGpu, SlotsShareKernelsAsTheGeometryRepeats)
{
    {
        SCOPED_TRACE("a single mesh");
        CollectionSet set({box(DBL3(0, 0, 0), DBL3(40, 20, 5))}, SZ3(8, 4, 1));
        // Fatal, because the lines after it dereference kernels that a failed calculation need not
        // have left behind.
        ASSERT_FALSE(set.results[0]);
        const DemagKernelCollectionCUDA& g = *set.gpu[0];
        EXPECT_EQ(g.self_index, 0);
        ASSERT_EQ(g.kernels.size(), 1u);
        EXPECT_TRUE(get_gpu_value(g.kernels[0]->dev().member(&cuKerType::is_self)));
        // an empty collection offers nothing, not even to itself
        DemagKernelCollectionCUDA empty;
        EXPECT_FALSE(empty.FindSharedKernel(cuReal3(), g.h, g.h));
    }
    {
        SCOPED_TRACE("two stacked films in 2D");
        // The films have equal size and lie 10 nm apart, so the shifts seen from the two
        // destinations differ only in sign.
        CollectionSet set({box(DBL3(0, 0, 0), DBL3(40, 20, 5)), box(DBL3(0, 0, 10), DBL3(40, 20, 15))}, SZ3(8, 4, 1));
        ASSERT_FALSE(set.results[0]);
        ASSERT_FALSE(set.results[1]);
        const DemagKernelCollectionCUDA &lower = *set.gpu[0], &upper = *set.gpu[1];
        EXPECT_EQ(upper.kernels[1], lower.kernels[0]);  // the self kernel
        EXPECT_EQ(upper.kernels[0], lower.kernels[1]);  // the z-shifted kernel, for the opposite shift
        // One kernel serves both directions, so exactly one of the two slots must be marked as
        // inverse; otherwise both destinations would apply the same sign of shift.
        EXPECT_TRUE(upper.inverse_zshifted[0]);
        EXPECT_FALSE(lower.inverse_zshifted[1]);
        EXPECT_TRUE(lower.zshifted[1] && upper.zshifted[0]);
        EXPECT_EQ(set.distinct_kernels(), 2u);
    }
    {
        SCOPED_TRACE("the same pair in 3D");
        // With several cells in z the two opposite shifts keep separate kernels: four slots hold
        // one shared self kernel and two z-shifted ones, three in all.
        CollectionSet set({box(DBL3(0, 0, 0), DBL3(40, 20, 10)), box(DBL3(0, 0, 20), DBL3(40, 20, 30))}, SZ3(4, 2, 2));
        ASSERT_FALSE(set.results[0]);
        ASSERT_FALSE(set.results[1]);
        const DemagKernelCollectionCUDA &lower = *set.gpu[0], &upper = *set.gpu[1];
        EXPECT_EQ(upper.kernels[1], lower.kernels[0]);
        EXPECT_NE(upper.kernels[0], lower.kernels[1]);
        EXPECT_FALSE(upper.inverse_zshifted[0]);
        EXPECT_EQ(set.distinct_kernels(), 3u);
    }
    {
        SCOPED_TRACE("equal rectangles and a narrower mesh above");
        const Rect A = box(DBL3(0, 0, 0), DBL3(40, 20, 5)), B = box(DBL3(0, 0, 10), DBL3(20, 20, 15));
        CollectionSet set({A, A, B}, SZ3(8, 4, 1));
        for (const ErrorRecord& e : set.results) ASSERT_FALSE(e);
        const DemagKernelCollectionCUDA& g = *set.gpu[0];
        // The first two rectangles are equal, and the index names the last match, not the
        // collection's own position 0. Code that uses self_index must not take it for the number
        // of the destination.
        EXPECT_EQ(g.self_index, 1);
        // Both slots of the equal rectangles lead to the self kernel, since their shift is zero
        // and their sizes agree.
        EXPECT_EQ(g.kernels[0], g.kernels[1]);
        EXPECT_TRUE(get_gpu_value(g.kernels[0]->dev().member(&cuKerType::is_self)));
        // same start in x and y, different size: still z-shifted
        EXPECT_TRUE(g.zshifted[2]);
        EXPECT_TRUE(set.gpu[2]->zshifted[0]);
    }
}

TEST_F(KernelCollectionGpu, EveryKernelIsTheCpuKernelNarrowed)
{
    struct Case {
        const char* name;
        std::vector<Rect> rects;
        SZ3 n;
        INT3 pbc;
    };
    // Between them the cases reach each branch of worst_kernel_mismatch. The third film of the
    // first case starts at (50, 5), away from the others in x and y, so its pairs with them need
    // the full complex kernels.
    const std::vector<Case> cases = {
        {"stacked and side-by-side films, 2D", {box(DBL3(0, 0, 0), DBL3(40, 20, 5)), box(DBL3(0, 0, 10), DBL3(40, 20, 15)), box(DBL3(50, 5, 0), DBL3(70, 25, 3))}, SZ3(8, 4, 1), INT3()},
        {"2D, stacked films of different thickness", {box(DBL3(0, 0, 0), DBL3(40, 20, 2)), box(DBL3(0, 0, 5), DBL3(40, 20, 8))}, SZ3(8, 4, 1), INT3()},
        {"2D, transposed layout", {box(DBL3(0, 0, 0), DBL3(4, 2048, 2)), box(DBL3(0, 0, 4), DBL3(4, 2048, 6))}, SZ3(2, 1024, 1), INT3()},
        {"2D, periodic along x", {box(DBL3(0, 0, 0), DBL3(40, 20, 5)), box(DBL3(0, 0, 10), DBL3(40, 20, 15))}, SZ3(8, 4, 1), INT3(3, 0, 0)},
        {"3D, stacked and shifted", {box(DBL3(0, 0, 0), DBL3(20, 10, 10)), box(DBL3(0, 0, 20), DBL3(20, 10, 30)), box(DBL3(30, 0, 5), DBL3(50, 10, 15))}, SZ3(4, 2, 2), INT3()},
        {"3D, periodic along y", {box(DBL3(0, 0, 0), DBL3(20, 15, 10)), box(DBL3(0, 0, 20), DBL3(20, 15, 30))}, SZ3(4, 3, 2), INT3(0, 2, 0)},
    };
    for (const Case& c : cases)
        for (bool on_gpu : {false, true})
            for (bool hand_over : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (hand_over ? ", kernels handed over" : ", kernels calculated anew") +
                             (on_gpu ? ", self kernels on the device" : ""));
                // Each case is built four ways, from the two choices of source and the two of
                // where the self kernels are calculated, and the tolerance below follows from the
                // combination.
                CollectionSet set(c.rects, c.n, c.pbc, hand_over, on_gpu);
                for (const ErrorRecord& e : set.results) {
                    ASSERT_FALSE(e) << e.info();
                    EXPECT_FALSE(e.has_warning());
                }
                // on the host, handed over: the CPU's values narrowed; calculated anew: the same
                // calculation; self kernels calculated on the device: within 2 float ulps
                EXPECT_LE(worst_kernel_mismatch(set), on_gpu ? 1.1920929e-7 : (hand_over ? 0.0 : 1e-6));
            }
}

TEST_F(KernelCollectionGpu, HostCalculationGivesNoWarningEitherWay)
{
    for (bool on_gpu : {true, false}) {
        // hand_over is false, so the host collections have rectangles but no kernels to take over,
        // and the calculation has to be done anew.
        CollectionSet set({box(DBL3(0, 0, 0), DBL3(40, 20, 5)), box(DBL3(0, 0, 10), DBL3(40, 20, 15))}, SZ3(8, 4, 1), INT3(), false, on_gpu);
        for (const ErrorRecord& e : set.results) {
            EXPECT_FALSE(e);
            EXPECT_FALSE(e.has_warning()) << e.info();
        }
    }
}

// The frequency-space sum of every destination for random spectra, GPU against CPU.
double worst_product_mismatch(const CollectionSet& set, unsigned seed)
{
    // A fixed seed per call makes the random spectra, and so a failure, repeatable.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const DemagKernelCollectionCUDA& g0 = *set.gpu[0];
    // All collections of a set share N, so the first one gives the sizes. Unlike the reduced
    // kernels, the spectra run over the full y and z.
    const std::size_t X = g0.N.x / 2 + 1, Ny = g0.N.y, Nz = g0.N.z, E = X * Ny * Nz;
    const bool three_d = g0.n.z > 1;
    const std::size_t sources = set.gpu.size();
    std::vector<VEC<ReIm3>> in(sources);
    // Held by unique_ptr so that the addresses gathered in px, py and pz stay valid while these
    // vectors grow.
    std::vector<std::unique_ptr<cu_arr<float2>>> gx, gy, gz;
    std::vector<cu_arr<float2>*> px, py, pz;
    for (std::size_t a = 0; a < sources; a++) {
        in[a].assign_n(SZ3(X, Ny, Nz), ReIm3());
        std::vector<float2> hx(E), hy(E), hz(E);
        const bool transposed = set.gpu[a]->transpose_xy || three_d;
        for (std::size_t z = 0; z < Nz; z++)
            for (std::size_t y = 0; y < Ny; y++)
                for (std::size_t x = 0; x < X; x++) {
                    // The index rule of kernel_mismatch, but with the full Ny as the stride: for X
                    // = 9 and Ny = 8, the element x = 3, y = 1, z = 0 is at 12 on the CPU and at 1
                    // + 8 * 3 = 25 on the device.
                    const std::size_t c = x + X * (y + Ny * z), gi = transposed ? y + Ny * (x + X * z) : c;
                    // The values are drawn independently for every frequency, so an element read
                    // from the wrong place or multiplied by the wrong kernel value shows up in the
                    // sum.
                    ReIm3 v(ReIm(u(rng), u(rng)), ReIm(u(rng), u(rng)), ReIm(u(rng), u(rng)));
                    // float values on both sides
                    v = ReIm3(ReIm(to_float(v.x.Re), to_float(v.x.Im)), ReIm(to_float(v.y.Re), to_float(v.y.Im)),
                              ReIm(to_float(v.z.Re), to_float(v.z.Im)));
                    in[a][c] = v;
                    hx[gi] = float2{(float)v.x.Re, (float)v.x.Im};
                    hy[gi] = float2{(float)v.y.Re, (float)v.y.Im};
                    hz[gi] = float2{(float)v.z.Re, (float)v.z.Im};
                }
        for (auto* list : {&gx, &gy, &gz}) list->push_back(std::make_unique<cu_arr<float2>>());
        const std::vector<float2>* host[3] = {&hx, &hy, &hz};
        cu_arr<float2>* arrs[3] = {gx.back().get(), gy.back().get(), gz.back().get()};
        for (int c = 0; c < 3; c++) {
            EXPECT_TRUE(arrs[c]->resize(E));
            EXPECT_EQ(gpu_detail::checked_copy(arrs[c]->data().device_address(), host[c]->data(), E * sizeof(float2), cudaMemcpyHostToDevice),
                      cudaSuccess);
        }
        px.push_back(gx.back().get());
        py.push_back(gy.back().get());
        pz.push_back(gz.back().get());
    }
    std::vector<VEC<ReIm3>*> incol;
    for (auto& v : in) incol.push_back(&v);

    double worst = 0.0;
    for (std::size_t d = 0; d < sources; d++) {
        VEC<ReIm3> out;
        out.assign_n(SZ3(X, Ny, Nz), ReIm3());
        // Each destination sums over all sources into an output of its own. The choice goes by
        // n.z, the number of cells, and is the same for the CPU and the GPU.
        if (three_d) set.cpu[d]->KernelMultiplication_3D(incol, out);
        else set.cpu[d]->KernelMultiplication_2D(incol, out);

        DemagKernelCollectionCUDA& g = *set.gpu[d];
        cu_arr<float2> ox, oy, oz;
        for (cu_arr<float2>* o : {&ox, &oy, &oz}) {
            EXPECT_TRUE(o->resize(E));
            // stale values the self term must overwrite
            std::vector<float2> junk(E, float2{1e3f, -1e3f});
            gpu_detail::checked_copy(o->data().device_address(), junk.data(), E * sizeof(float2), cudaMemcpyHostToDevice);
        }
        if (three_d) g.KernelMultiplication_3D(px, py, pz, ox, oy, oz);
        else g.KernelMultiplication_2D(px, py, pz, ox, oy, oz);
        std::vector<float2> rx(E), ry(E), rz(E);
        gpu_detail::checked_copy(rx.data(), ox.data().device_address(), E * sizeof(float2), cudaMemcpyDeviceToHost);
        gpu_detail::checked_copy(ry.data(), oy.data().device_address(), E * sizeof(float2), cudaMemcpyDeviceToHost);
        gpu_detail::checked_copy(rz.data(), oz.data().device_address(), E * sizeof(float2), cudaMemcpyDeviceToHost);

        // The output is read back in the destination's layout, by the same rule with which the
        // inputs were laid out.
        const bool transposed = g.transpose_xy || three_d;
        double diff = 0.0, largest = 0.0;
        for (std::size_t z = 0; z < Nz; z++)
            for (std::size_t y = 0; y < Ny; y++)
                for (std::size_t x = 0; x < X; x++) {
                    const std::size_t c = x + X * (y + Ny * z), gi = transposed ? y + Ny * (x + X * z) : c;
                    const ReIm3& v = out[c];
                    const double cpu[6] = {v.x.Re, v.x.Im, v.y.Re, v.y.Im, v.z.Re, v.z.Im};
                    const double dev[6] = {rx[gi].x, rx[gi].y, ry[gi].x, ry[gi].y, rz[gi].x, rz[gi].y};
                    for (int p = 0; p < 6; p++) {
                        diff = std::max(diff, std::fabs(cpu[p] - dev[p]));
                        largest = std::max(largest, std::fabs(cpu[p]));
                    }
                }
        // A sum of zeros on the CPU would make the comparison meaningless, so it counts as a
        // failure.
        EXPECT_GT(largest, 0.0);
        // Scaled by the largest value of this destination alone, so a weak one is not hidden
        // behind a strong one.
        worst = std::max(worst, largest > 0.0 ? diff / largest : diff);
    }
    return worst;
}

TEST_F(KernelCollectionGpu, EveryDestinationSumsItsSourcesAsTheCpu)
{
    struct Case {
        const char* name;
        std::vector<Rect> rects;
        SZ3 n;
        INT3 pbc;
    };
    // The y sizes test how the half-range kernels are unfolded. With N.y = 5 the rows 0 to 2 are
    // stored, and rows 3 and 4 correspond to 2 and 1; with N.y = 2 both rows are stored and none
    // is mirrored.
    const std::vector<Case> cases = {
        // the middle film between two at equal distances: both z-shifted terms use one kernel
        {"three stacked films, 2D", {box(DBL3(0, 0, 0), DBL3(40, 20, 5)), box(DBL3(0, 0, 10), DBL3(40, 20, 15)), box(DBL3(0, 0, 20), DBL3(40, 20, 25))}, SZ3(8, 4, 1), INT3()},
        {"2D films shifted in x and y, and an equal rectangle", {box(DBL3(0, 0, 0), DBL3(40, 20, 5)), box(DBL3(45, 3, 0), DBL3(85, 23, 4)), box(DBL3(0, 0, 0), DBL3(40, 20, 5))}, SZ3(8, 4, 1), INT3()},
        {"2D, transposed layout", {box(DBL3(0, 0, 0), DBL3(4, 2048, 2)), box(DBL3(0, 0, 4), DBL3(4, 2048, 6)), box(DBL3(6, 0, 0), DBL3(10, 2048, 2))}, SZ3(2, 1024, 1), INT3()},
        {"2D, one cell in y (N.y = 2)", {box(DBL3(0, 0, 0), DBL3(40, 5, 5)), box(DBL3(0, 0, 10), DBL3(40, 5, 15))}, SZ3(8, 1, 1), INT3()},
        {"2D, odd periodic y", {box(DBL3(0, 0, 0), DBL3(40, 25, 5)), box(DBL3(0, 0, 10), DBL3(40, 25, 15)), box(DBL3(50, 0, 0), DBL3(90, 25, 5))}, SZ3(8, 5, 1), INT3(0, 2, 0)},
        {"3D, side by side", {box(DBL3(0, 0, 0), DBL3(20, 10, 10)), box(DBL3(30, 5, 0), DBL3(50, 15, 10))}, SZ3(4, 2, 2), INT3()},
        {"3D, z shift", {box(DBL3(0, 0, 0), DBL3(20, 10, 20)), box(DBL3(0, 0, 25), DBL3(20, 10, 45))}, SZ3(4, 2, 4), INT3()},
        {"3D, odd periodic y, two periodic cells in z", {box(DBL3(0, 0, 0), DBL3(20, 15, 10)), box(DBL3(30, 0, 0), DBL3(50, 15, 10))}, SZ3(4, 3, 2), INT3(0, 1, 1)},
    };
    unsigned seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionSet set(c.rects, c.n, c.pbc);
        for (const ErrorRecord& e : set.results) ASSERT_FALSE(e) << e.info();
        // The device sums in float and the CPU in double, so rounding is allowed for here, unlike
        // in the comparison of handed-over kernels. The seed moves on so that each case gets
        // different spectra.
        EXPECT_LE(worst_product_mismatch(set, seed++), 1e-5);
    }
}

TEST_F(KernelCollectionGpu, SharedKernelsTakeAFractionOfTheFullMatrices)
{
    // four stacked films of equal cells: one self kernel and three z-shifted kernels
    std::vector<Rect> rects;
    // Films 4 nm thick starting at 0, 10, 20 and 30 nm. The 16 pairs have only the shifts 0, 10,
    // 20 and 30 nm apart from sign, which gives the four kernels expected below.
    for (int k = 0; k < 4; k++) rects.push_back(box(DBL3(0, 0, 10.0 * k), DBL3(64, 64, 10.0 * k + 4)));
    CollectionSet set(rects, SZ3(16, 16, 1));
    for (const ErrorRecord& e : set.results) ASSERT_FALSE(e);
    EXPECT_EQ(set.distinct_kernels(), 4u);
    // the self kernel real on the half range in y with its real xy values; the z-shifted kernels
    // real, two triples each; against 9 complex values per frequency for each of the 16 pairs
    const std::size_t X = 17, Y2 = 17, E = X * 32;
    // X * Y2 = 289 frequencies: the self kernel takes 289 * 4 = 1156 reals and the three z-shifted
    // ones 3 * 289 * 6 = 5202, plus the four cuKerType objects. A kernel counted once per slot
    // instead of once per set would exceed this.
    const std::size_t shared = X * Y2 * (sizeof(cuReal3) + sizeof(float)) + 3 * X * Y2 * 2 * sizeof(cuReal3) + 4 * sizeof(cuKerType);
    EXPECT_EQ(DemagKernelCollectionCUDA::kernel_bytes(set.gpu_list()), shared);
    // The full matrices would take 16 * 9 * 544 * 8 = 626688 bytes, so the bound is 41779 bytes.
    EXPECT_LT(shared, 16 * 9 * E * sizeof(float2) / 15);
}

} // namespace kernel_collection_gpu_test
