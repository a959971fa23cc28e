// DemagTFuncCUDA: the kernels of the GPU tensor calculator and their launchers. Table fills run
// one thread per entry of the first table, the evaluator set-ups one thread, the element kernels
// one thread per position of the mirror pass (which writes that position's mirrors). Every
// formula is the CPU calculator's: DemagTFuncFormulas.h, DemagAsymptotic.h, DemagTFuncPasses.h.

#include "demag/DemagTFuncCUDA.h"

#include "demag/DemagTFuncPasses.h"

namespace {

using namespace demag_formula;
using Spec = DemagTFuncCUDA::FillSpec;

__device__ inline int thread_index() { return static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); }

// the coordinate of entry e along axis a of a fill (as the CPU calculator computes it)
TAVIK_HD inline double coordinate(const Spec& s, int a, int e)
{
    if (a == 2 && s.z_count) return s.z_values[e];
    return (double)(s.lo[a] + e) * s.h[a] + s.shift[a];
}

// The element of stencil centre (i + 1, j + 1, k + 1) of a table.
TAVIK_HD inline double table_stencil(const cuVEC<double>& T, int i, int j, int k, double h1, double h2, double h3)
{
    double terms[STENCIL_TERMS];
    const long sb = (long)T.n.x, sc = (long)(T.n.x * T.n.y);
    return stencil27_table(T.quantity, (i + 1) + (j + 1) * sb + (k + 1) * sc, sb, sc, h1, h2, h3, terms);
}

// The exact and asymptotic providers of the mirror pass, as the CPU calculator forms them.
struct DiagExact {
    const cuVEC<double>*xx, *yy, *zz;
    DBL3 h;
    TAVIK_HD DBL3 operator()(int x, int y, int z) const
    {
        return DBL3(table_stencil(*xx, x, y, z, h.x, h.y, h.z), table_stencil(*yy, y, x, z, h.y, h.x, h.z),
                    table_stencil(*zz, z, y, x, h.z, h.y, h.x));
    }
};

struct OffDiagExact {
    const cuVEC<double>*xy, *xz, *yz;
    DBL3 h;
    TAVIK_HD DBL3 operator()(int x, int y, int z) const
    {
        return DBL3(table_stencil(*xy, x, y, z, h.x, h.y, h.z), table_stencil(*xz, x, z, y, h.x, h.z, h.y),
                    table_stencil(*yz, y, z, x, h.y, h.z, h.x));
    }
};

struct XYExact {
    const cuVEC<double>* xy;
    DBL3 h;
    TAVIK_HD DBL3 operator()(int x, int y, int z) const { return DBL3(table_stencil(*xy, x, y, z, h.x, h.y, h.z), 0, 0); }
};

struct DiagAsymptotic {
    const DemagAsymptoticDiag *xx, *yy, *zz;
    TAVIK_HD DBL3 operator()(double x, double y, double z) const
    {
        return DBL3(xx->AsymptoticLdia(x, y, z), yy->AsymptoticLdia(y, x, z), zz->AsymptoticLdia(z, y, x));
    }
};

struct OffDiagAsymptotic {
    const DemagAsymptoticOffDiag *xy, *xz, *yz;
    TAVIK_HD DBL3 operator()(double x, double y, double z) const
    {
        return DBL3(xy->AsymptoticLodia(x, y, z), xz->AsymptoticLodia(x, z, y), yz->AsymptoticLodia(y, z, x));
    }
};

struct XYAsymptotic {
    const DemagAsymptoticOffDiag* xy;
    TAVIK_HD DBL3 operator()(double x, double y, double z) const { return DBL3(xy->AsymptoticLodia(x, y, z), 0, 0); }
};

// The exact elements of the shifted tensors from the tables: element e reads its table around
// its permuted offset plus the table's centre.
template <bool Diag>
struct CentredExact {
    const cuVEC<double>*t0, *t1, *t2;
    DBL3 h;
    DemagTFuncCUDA::Centres centres;
    TAVIK_HD double one(const cuVEC<double>& T, int e, int a, int b, int c, double h1, double h2, double h3) const
    {
        double terms[STENCIL_TERMS];
        const long sb = (long)T.n.x, sc = (long)(T.n.x * T.n.y);
        const int ca = a + centres.c[e][0], cb = b + centres.c[e][1], cc = c + centres.c[e][2];
        return stencil27_table(T.quantity, ca + cb * sb + cc * sc, sb, sc, h1, h2, h3, terms);
    }
    TAVIK_HD DBL3 operator()(int x, int y, int z) const
    {
        if constexpr (Diag)
            return DBL3(one(*t0, 0, x, y, z, h.x, h.y, h.z), one(*t1, 1, y, x, z, h.y, h.x, h.z), one(*t2, 2, z, y, x, h.z, h.y, h.x));
        else return DBL3(one(*t0, 0, x, y, z, h.x, h.y, h.z), one(*t1, 1, x, z, y, h.x, h.z, h.y), one(*t2, 2, y, z, x, h.y, h.z, h.x));
    }
    TAVIK_HD DBL3 operator()(int X, int Y, int Z, double, double, double) const { return (*this)(X, Y, Z); }
};

// The single-point elements at a displacement (no tables).
template <bool Diag>
struct PointExact {
    DBL3 h;
    template <Newell K>
    TAVIK_HD static double one(double x, double y, double z, double h1, double h2, double h3)
    {
        double terms[STENCIL_TERMS], fg[FG_TERMS];
        return stencil27_point<K>(x, y, z, h1, h2, h3, terms, fg);
    }
    TAVIK_HD DBL3 operator()(int, int, int, double x, double y, double z) const
    {
        if constexpr (Diag)
            return DBL3(one<Newell::F>(x, y, z, h.x, h.y, h.z), one<Newell::F>(y, x, z, h.y, h.x, h.z),
                        one<Newell::F>(z, y, x, h.z, h.y, h.x));
        else
            return DBL3(one<Newell::G>(x, y, z, h.x, h.y, h.z), one<Newell::G>(x, z, y, h.x, h.z, h.y),
                        one<Newell::G>(y, z, x, h.y, h.z, h.x));
    }
};

// The different-thickness element of table entry (a, b, c) whose coordinate along the plane axis
// is the centre plane (as the CPU calculator addresses it).
TAVIK_HD inline double table_stencil36(const cuVEC<double>& T, const cuVEC<double>& I, int a, int b, int c, int plane_axis, double V)
{
    double terms[IRREGULAR_TERMS];
    const long s[3] = {1, (long)T.n.x, (long)(T.n.x * T.n.y)};
    const long is[3] = {1, (long)I.n.x, (long)(I.n.x * I.n.y)};
    long e[3] = {a, b, c};
    const int u = plane_axis == 0 ? 1 : 0, v = plane_axis == 2 ? 1 : 2;
    e[plane_axis] -= 1;
    const long plane0 = e[0] * s[0] + e[1] * s[1] + e[2] * s[2];
    e[plane_axis] = 0;
    const long irr = e[0] * is[0] + e[1] * is[1] + e[2] * is[2];
    return stencil36_table(T.quantity, plane0, s[u], s[v], s[plane_axis], I.quantity, irr, is[u], is[v], V, terms);
}

// Exact different-thickness elements from the tables, in-plane offset (x, y).
template <bool Diag>
struct IrregularExact {
    const cuVEC<double>*t0, *t1, *t2, *i0, *i1, *i2;
    double V;
    DemagTFuncCUDA::Centres centres;
    TAVIK_HD double one(const cuVEC<double>& T, const cuVEC<double>& I, int e, int a, int b, int c, int plane) const
    {
        return table_stencil36(T, I, a + centres.c[e][0], b + centres.c[e][1], c + centres.c[e][2], plane, V);
    }
    TAVIK_HD DBL3 operator()(int x, int y, int) const
    {
        if constexpr (Diag) return DBL3(one(*t0, *i0, 0, x, y, 0, 2), one(*t1, *i1, 1, y, x, 0, 2), one(*t2, *i2, 2, 0, y, x, 0));
        else return DBL3(one(*t0, *i0, 0, x, y, 0, 2), one(*t1, *i1, 1, x, 0, y, 1), one(*t2, *i2, 2, y, 0, x, 1));
    }
    TAVIK_HD DBL3 operator()(int X, int Y, int Z, double, double, double) const { return (*this)(X, Y, Z); }
};

// Single-point different-thickness elements at a displacement (lower faces along z).
template <bool Diag>
struct IrregularPoint {
    double hx, hy, t_src, t_dst;
    template <Newell K, ThicknessAxis A>
    TAVIK_HD static double one(double u, double v, double c, double hu, double hv, double ts, double td)
    {
        double terms[IRREGULAR_TERMS], fg[FG_TERMS];
        return stencil36_point<K, A>(u, v, c, hu, hv, ts, td, terms, fg);
    }
    TAVIK_HD DBL3 operator()(int, int, int, double x, double y, double z) const
    {
        if constexpr (Diag)
            return DBL3(one<Newell::F, ThicknessAxis::Third>(x, y, z, hx, hy, t_src, t_dst),
                        one<Newell::F, ThicknessAxis::Third>(y, x, z, hy, hx, t_src, t_dst),
                        one<Newell::F, ThicknessAxis::First>(y, x, z, hy, hx, t_src, t_dst));
        else
            return DBL3(one<Newell::G, ThicknessAxis::Third>(x, y, z, hx, hy, t_src, t_dst),
                        one<Newell::G, ThicknessAxis::Second>(x, y, z, hx, hy, t_src, t_dst),
                        one<Newell::G, ThicknessAxis::Second>(y, x, z, hy, hx, t_src, t_dst));
    }
};

template <bool Diag>
struct AsymptoticOf;
template <>
struct AsymptoticOf<true> {
    using Evaluator = DemagAsymptoticDiag;
    using Elements = DiagAsymptotic;
};
template <>
struct AsymptoticOf<false> {
    using Evaluator = DemagAsymptoticOffDiag;
    using Elements = OffDiagAsymptotic;
};

demag_pass::Geometry geometry_of(const DemagTFuncCUDA::PassSpec& s)
{
    demag_pass::Geometry g;
    g.N = s.N;
    g.images = s.images;
    g.h = s.h;
    g.shift = s.shift;
    g.sign = s.sign;
    g.asymptotic_distance = s.asymptotic_distance;
    g.asymptotic_scale = s.asymptotic_scale;
    g.asymptotic_dz = s.asymptotic_dz;
    return g;
}

namespace kernel {

// Entry (e0, e1, e2) of the first table's lattice: every table not marked copy gets its sample at
// its permuted entry.
template <Newell K>
__global__ void fill_tables_kernel(cuVEC<double>& T0, cuVEC<double>& T1, cuVEC<double>& T2, Spec spec)
{
    const int ex = spec.extent[0], ey = spec.extent[1], ez = spec.extent[2];
    const int t = thread_index();
    if (t >= ex * ey * ez) return;
    const int e[3] = {t % ex, (t / ex) % ey, t / (ex * ey)};
    const double c[3] = {coordinate(spec, 0, e[0]), coordinate(spec, 1, e[1]), coordinate(spec, 2, e[2])};
    double fg[FG_TERMS];
    for (int tt = 0; tt < spec.count; tt++) {
        if (spec.copy[tt]) continue;
        cuVEC<double>& T = tt == 0 ? T0 : (tt == 1 ? T1 : T2);
        const int* p = spec.perm[tt];
        T.quantity[e[p[0]] + e[p[1]] * T.n.x + e[p[2]] * T.n.x * T.n.y] = newell<K>(c[p[0]], c[p[1]], c[p[2]], fg);
    }
}

// Entry (a, b, c) of a copying table: the first table's entry where it exists, else computed.
template <Newell K>
__global__ void copy_table_kernel(cuVEC<double>& T0, cuVEC<double>& T, Spec spec, int table)
{
    const int sa = (int)T.n.x, sb = (int)T.n.y, sc = (int)T.n.z;
    const int t = thread_index();
    if (t >= sa * sb * sc) return;
    const int a = t % sa, b = (t / sa) % sb, c = t / (sa * sb);
    double& v = T.quantity[a + b * T.n.x + c * T.n.x * T.n.y];
    if ((size_t)a < T0.n.x && (size_t)b < T0.n.y && (size_t)c < T0.n.z) v = T0.quantity[a + b * T0.n.x + c * T0.n.x * T0.n.y];
    else {
        double fg[FG_TERMS];
        const int* p = spec.perm[table];
        v = newell<K>(coordinate(spec, p[0], a), coordinate(spec, p[1], b), coordinate(spec, p[2], c), fg);
    }
}

__global__ void asymptotic_diag_setup_kernel(DemagAsymptoticDiag& evaluator, double hx, double hy, double hz)
{
    if (thread_index() == 0) evaluator = DemagAsymptoticDiag(hx, hy, hz);
}

__global__ void asymptotic_offdiag_setup_kernel(DemagAsymptoticOffDiag& evaluator, double hx, double hy, double hz)
{
    if (thread_index() == 0) evaluator = DemagAsymptoticOffDiag(hx, hy, hz);
}

// position t of the mirror pass over R
struct Position {
    int i, j, k;
};
__device__ inline bool position_of(const demag_pass::MirrorRange& R, Position& p)
{
    const int t = thread_index();
    if (t >= R.lx * R.ly * (R.k1 - R.k0)) return false;
    p.i = t % R.lx;
    p.j = (t / R.lx) % R.ly;
    p.k = R.k0 + t / (R.lx * R.ly);
    return true;
}

__global__ void mirror_pass_diag_kernel(double* Nxx, double* Nyy, double* Nzz, cuVEC<double>& fxx, cuVEC<double>& fyy,
                                        cuVEC<double>& fzz, DemagAsymptoticDiag& axx, DemagAsymptoticDiag& ayy,
                                        DemagAsymptoticDiag& azz, demag_pass::Geometry g, demag_pass::MirrorRange R)
{
    Position p;
    if (!position_of(R, p)) return;
    demag_pass::mirror_item<true>(demag_pass::SplitOut {Nxx, Nyy, Nzz}, g, true, p.i, p.j, p.k, DiagAsymptotic {&axx, &ayy, &azz},
                                  DiagExact {&fxx, &fyy, &fzz, g.h});
}

__global__ void mirror_pass_offdiag_kernel(double* Nxy, double* Nxz, double* Nyz, cuVEC<double>& gxy, cuVEC<double>& gxz,
                                           cuVEC<double>& gyz, DemagAsymptoticOffDiag& axy, DemagAsymptoticOffDiag& axz,
                                           DemagAsymptoticOffDiag& ayz, demag_pass::Geometry g, demag_pass::MirrorRange R)
{
    Position p;
    if (!position_of(R, p)) return;
    demag_pass::mirror_item<false>(demag_pass::SplitOut {Nxy, Nxz, Nyz}, g, true, p.i, p.j, p.k,
                                   OffDiagAsymptotic {&axy, &axz, &ayz}, OffDiagExact {&gxy, &gxz, &gyz, g.h});
}

__global__ void mirror_pass_xy_kernel(double* Nxy, cuVEC<double>& gxy, DemagAsymptoticOffDiag& axy, demag_pass::Geometry g,
                                      demag_pass::MirrorRange R)
{
    Position p;
    if (!position_of(R, p)) return;
    demag_pass::mirror_item<false>(Nxy, g, true, p.i, p.j, p.k, XYAsymptotic {&axy}, XYExact {&gxy, g.h});
}

// the mirror pass of a z shift (no z mirrors)
template <bool Diag, typename Ev>
__global__ void zshifted_pass_kernel(double* A, double* B, double* C, cuVEC<double>& t0, cuVEC<double>& t1, cuVEC<double>& t2,
                                     Ev& e0, Ev& e1, Ev& e2, demag_pass::Geometry g, demag_pass::MirrorRange R,
                                     DemagTFuncCUDA::Centres centres)
{
    Position p;
    if (!position_of(R, p)) return;
    demag_pass::mirror_item<Diag>(demag_pass::SplitOut {A, B, C}, g, false, p.i, p.j, p.k,
                                  typename AsymptoticOf<Diag>::Elements {&e0, &e1, &e2}, CentredExact<Diag> {&t0, &t1, &t2, g.h, centres});
}

// every offset of the box lo .. lo + extent - 1, from the tables or from single-point elements
template <bool Diag, bool Tables, typename Ev>
__global__ void general_pass_kernel(double* A, double* B, double* C, cuVEC<double>& t0, cuVEC<double>& t1, cuVEC<double>& t2,
                                    Ev& e0, Ev& e1, Ev& e2, demag_pass::Geometry g, cuINT3 lo, cuINT3 extent,
                                    DemagTFuncCUDA::Centres centres)
{
    const int t = thread_index();
    if (t >= extent.x * extent.y * extent.z) return;
    const int i = lo.x + t % extent.x, j = lo.y + (t / extent.x) % extent.y, k = lo.z + t / (extent.x * extent.y);
    const typename AsymptoticOf<Diag>::Elements asym {&e0, &e1, &e2};
    if constexpr (Tables)
        demag_pass::general_item(demag_pass::SplitOut {A, B, C}, g, i, j, k, asym, CentredExact<Diag> {&t0, &t1, &t2, g.h, centres});
    else demag_pass::general_item(demag_pass::SplitOut {A, B, C}, g, i, j, k, asym, PointExact<Diag> {g.h});
}

// the different-thickness passes: the z-shift mirror pass (Mirror) over R, or every offset of
// the box lo .. lo + extent - 1 from the tables (Tables) or from single-point elements
template <bool Diag, bool Mirror, bool Tables, typename Ev>
__global__ void irregular_pass_kernel(double* A, double* B, double* C, cuVEC<double>& t0, cuVEC<double>& t1, cuVEC<double>& t2,
                                      cuVEC<double>& i0, cuVEC<double>& i1, cuVEC<double>& i2, Ev& e0, Ev& e1, Ev& e2,
                                      demag_pass::Geometry g, demag_pass::MirrorRange R, cuINT3 lo, cuINT3 extent,
                                      DemagTFuncCUDA::Centres centres, double V, double t_src, double t_dst)
{
    const typename AsymptoticOf<Diag>::Elements asym {&e0, &e1, &e2};
    const demag_pass::SplitOut out {A, B, C};
    if constexpr (Mirror) {
        Position p;
        if (!position_of(R, p)) return;
        demag_pass::mirror_item<Diag>(out, g, false, p.i, p.j, p.k, asym, IrregularExact<Diag> {&t0, &t1, &t2, &i0, &i1, &i2, V, centres});
    }
    else {
        const int t = thread_index();
        if (t >= extent.x * extent.y * extent.z) return;
        const int i = lo.x + t % extent.x, j = lo.y + (t / extent.x) % extent.y, k = lo.z + t / (extent.x * extent.y);
        if constexpr (Tables)
            demag_pass::general_item(out, g, i, j, k, asym, IrregularExact<Diag> {&t0, &t1, &t2, &i0, &i1, &i2, V, centres});
        else demag_pass::general_item(out, g, i, j, k, asym, IrregularPoint<Diag> {g.h.x, g.h.y, t_src, t_dst});
    }
}

} // namespace kernel

double* raw(cu_arr<double>* a) { return a->data().device_address(); }

} // namespace

bool DemagTFuncCUDA::launch_fill(Newell K, cu_obj<cuVEC<double>>* const* tables, const FillSpec& spec)
{
    const size_t entries = (size_t)spec.extent[0] * (size_t)spec.extent[1] * (size_t)spec.extent[2];
    cu_ptr<cuVEC<double>> T0 = tables[0]->dev(), T1 = spec.count > 1 ? tables[1]->dev() : T0,
                          T2 = spec.count > 2 ? tables[2]->dev() : T0;
    bool ok = (K == Newell::F ? cu_launch(kernel::fill_tables_kernel<Newell::F>, entries, T0, T1, T2, spec)
                              : cu_launch(kernel::fill_tables_kernel<Newell::G>, entries, T0, T1, T2, spec)) == cudaSuccess;
    for (int t = 1; ok && t < spec.count; t++) {
        if (!spec.copy[t]) continue;
        const SZ3 n = table_size(*tables[t]);
        const size_t count = n.x * n.y * n.z;
        if (count > (size_t)0x7fffffffLL) return false;
        ok = (K == Newell::F ? cu_launch(kernel::copy_table_kernel<Newell::F>, count, T0, tables[t]->dev(), spec, t)
                             : cu_launch(kernel::copy_table_kernel<Newell::G>, count, T0, tables[t]->dev(), spec, t)) == cudaSuccess;
    }
    return ok;
}

bool DemagTFuncCUDA::launch_setup(Elements kind, DBL3 h)
{
    switch (kind) {
    case Elements::Diagonal:
        return cu_launch(kernel::asymptotic_diag_setup_kernel, 1, asymptotic_xx.dev(), h.x, h.y, h.z) == cudaSuccess &&
               cu_launch(kernel::asymptotic_diag_setup_kernel, 1, asymptotic_yy.dev(), h.y, h.x, h.z) == cudaSuccess &&
               cu_launch(kernel::asymptotic_diag_setup_kernel, 1, asymptotic_zz.dev(), h.z, h.y, h.x) == cudaSuccess;
    case Elements::OffDiagonal:
        return cu_launch(kernel::asymptotic_offdiag_setup_kernel, 1, asymptotic_xy.dev(), h.x, h.y, h.z) == cudaSuccess &&
               cu_launch(kernel::asymptotic_offdiag_setup_kernel, 1, asymptotic_xz.dev(), h.x, h.z, h.y) == cudaSuccess &&
               cu_launch(kernel::asymptotic_offdiag_setup_kernel, 1, asymptotic_yz.dev(), h.y, h.z, h.x) == cudaSuccess;
    case Elements::OffDiagonalXY:
        return cu_launch(kernel::asymptotic_offdiag_setup_kernel, 1, asymptotic_xy.dev(), h.x, h.y, h.z) == cudaSuccess;
    }
    return false;
}

bool DemagTFuncCUDA::launch_mirror_pass(Elements kind, cu_arr<double>* const* outputs, const INT3& N, const INT3& images,
                                        const DBL3& h, double sign, int d, const INT3& L)
{
    demag_pass::Geometry geo;
    geo.N = N;
    geo.images = images;
    geo.h = h;
    geo.sign = sign;
    geo.asymptotic_distance = d;
    const demag_pass::MirrorRange R = demag_pass::mirror_range(geo, L, true);
    const long long count = R.count();
    if (count <= 0) return true;
    if (count > 0x7fffffffLL) return false;
    const size_t n = (size_t)count;

    switch (kind) {
    case Elements::Diagonal:
        return cu_launch(kernel::mirror_pass_diag_kernel, n, raw(outputs[0]), raw(outputs[1]), raw(outputs[2]), f_vals_xx.dev(),
                         f_vals_yy.dev(), f_vals_zz.dev(), asymptotic_xx.dev(), asymptotic_yy.dev(), asymptotic_zz.dev(), geo,
                         R) == cudaSuccess;
    case Elements::OffDiagonal:
        return cu_launch(kernel::mirror_pass_offdiag_kernel, n, raw(outputs[0]), raw(outputs[1]), raw(outputs[2]), g_vals_xy.dev(),
                         g_vals_xz.dev(), g_vals_yz.dev(), asymptotic_xy.dev(), asymptotic_xz.dev(), asymptotic_yz.dev(), geo,
                         R) == cudaSuccess;
    case Elements::OffDiagonalXY:
        return cu_launch(kernel::mirror_pass_xy_kernel, n, raw(outputs[0]), g_vals_xy.dev(), asymptotic_xy.dev(), geo, R) ==
               cudaSuccess;
    }
    return false;
}

bool DemagTFuncCUDA::launch_zshifted_pass(bool diag, cu_arr<double>* const* outputs, const PassSpec& spec, const INT3& L,
                                          const Centres& centres)
{
    const demag_pass::Geometry geo = geometry_of(spec);
    const demag_pass::MirrorRange R = demag_pass::mirror_range(geo, L, false);
    const long long count = R.count();
    if (count <= 0) return true;
    if (count > 0x7fffffffLL) return false;
    if (diag) {
        auto kd = kernel::zshifted_pass_kernel<true, DemagAsymptoticDiag>;
        return gpu_launch("zshifted_pass_kernel", kd, cu_grid((size_t)count), dim3(CU_BLOCK), raw(outputs[0]), raw(outputs[1]),
                         raw(outputs[2]), f_vals_xx.dev(), f_vals_yy.dev(), f_vals_zz.dev(), asymptotic_xx.dev(), asymptotic_yy.dev(),
                         asymptotic_zz.dev(), geo, R, centres) == cudaSuccess;
    }
    auto ko = kernel::zshifted_pass_kernel<false, DemagAsymptoticOffDiag>;
    return gpu_launch("zshifted_pass_kernel", ko, cu_grid((size_t)count), dim3(CU_BLOCK), raw(outputs[0]), raw(outputs[1]),
                     raw(outputs[2]), g_vals_xy.dev(), g_vals_xz.dev(), g_vals_yz.dev(), asymptotic_xy.dev(), asymptotic_xz.dev(),
                     asymptotic_yz.dev(), geo, R, centres) == cudaSuccess;
}

bool DemagTFuncCUDA::launch_general_pass(bool diag, bool tables, cu_arr<double>* const* outputs, const PassSpec& spec, const INT3& lo,
                                         const INT3& hi, const Centres& centres)
{
    const demag_pass::Geometry geo = geometry_of(spec);
    const long long ex = (long long)hi.x - lo.x + 1, ey = (long long)hi.y - lo.y + 1, ez = (long long)hi.z - lo.z + 1;
    if (ex <= 0 || ey <= 0 || ez <= 0) return true;
    if (ex * ey * ez > 0x7fffffffLL) return false;
    const size_t count = (size_t)(ex * ey * ez);
    const cuINT3 l(lo.x, lo.y, lo.z), e((int)ex, (int)ey, (int)ez);
    double *A = raw(outputs[0]), *B = raw(outputs[1]), *C = raw(outputs[2]);
    // the point form reads no table: any table object stands in for the arguments
    if (diag) {
        auto ft = tables ? kernel::general_pass_kernel<true, true, DemagAsymptoticDiag> : kernel::general_pass_kernel<true, false, DemagAsymptoticDiag>;
        return gpu_launch("general_pass_kernel", ft, cu_grid(count), dim3(CU_BLOCK), A, B, C, f_vals_xx.dev(), f_vals_yy.dev(),
                          f_vals_zz.dev(), asymptotic_xx.dev(), asymptotic_yy.dev(), asymptotic_zz.dev(), geo, l, e, centres) ==
               cudaSuccess;
    }
    auto gt = tables ? kernel::general_pass_kernel<false, true, DemagAsymptoticOffDiag>
                     : kernel::general_pass_kernel<false, false, DemagAsymptoticOffDiag>;
    return gpu_launch("general_pass_kernel", gt, cu_grid(count), dim3(CU_BLOCK), A, B, C, g_vals_xy.dev(), g_vals_xz.dev(),
                      g_vals_yz.dev(), asymptotic_xy.dev(), asymptotic_xz.dev(), asymptotic_yz.dev(), geo, l, e, centres) ==
           cudaSuccess;
}

bool DemagTFuncCUDA::launch_irregular_pass(bool diag, bool mirror, bool tables, cu_arr<double>* const* outputs, const PassSpec& spec,
                                           const INT3& lo, const INT3& hi, const Centres& centres, double V, double t_src,
                                           double t_dst)
{
    const demag_pass::Geometry geo = geometry_of(spec);
    // the mirror pass runs over the loop counts hi (lo unused), the general one over lo .. hi
    const demag_pass::MirrorRange R = demag_pass::mirror_range(geo, hi, false);
    const long long ex = (long long)hi.x - lo.x + 1, ey = (long long)hi.y - lo.y + 1, ez = (long long)hi.z - lo.z + 1;
    const long long count = mirror ? R.count() : (ex <= 0 || ey <= 0 || ez <= 0 ? 0 : ex * ey * ez);
    if (count <= 0) return true;
    if (count > 0x7fffffffLL) return false;
    const cuINT3 l(lo.x, lo.y, lo.z), e((int)ex, (int)ey, (int)ez);
    double *A = raw(outputs[0]), *B = raw(outputs[1]), *C = raw(outputs[2]);
    const dim3 grid = cu_grid((size_t)count), block(CU_BLOCK);
    if (diag) {
        auto k = mirror ? kernel::irregular_pass_kernel<true, true, true, DemagAsymptoticDiag>
                        : (tables ? kernel::irregular_pass_kernel<true, false, true, DemagAsymptoticDiag>
                                  : kernel::irregular_pass_kernel<true, false, false, DemagAsymptoticDiag>);
        return gpu_launch("irregular_pass_kernel", k, grid, block, A, B, C, f_vals_xx.dev(), f_vals_yy.dev(), f_vals_zz.dev(),
                          f_vals_xx_irr.dev(), f_vals_yy_irr.dev(), f_vals_zz_irr.dev(), asymptotic_xx.dev(), asymptotic_yy.dev(),
                          asymptotic_zz.dev(), geo, R, l, e, centres, V, t_src, t_dst) == cudaSuccess;
    }
    auto k = mirror ? kernel::irregular_pass_kernel<false, true, true, DemagAsymptoticOffDiag>
                    : (tables ? kernel::irregular_pass_kernel<false, false, true, DemagAsymptoticOffDiag>
                              : kernel::irregular_pass_kernel<false, false, false, DemagAsymptoticOffDiag>);
    return gpu_launch("irregular_pass_kernel", k, grid, block, A, B, C, g_vals_xy.dev(), g_vals_xz.dev(), g_vals_yz.dev(),
                      g_vals_xy_irr.dev(), g_vals_xz_irr.dev(), g_vals_yz_irr.dev(), asymptotic_xy.dev(), asymptotic_xz.dev(),
                      asymptotic_yz.dev(), geo, R, l, e, centres, V, t_src, t_dst) == cudaSuccess;
}
