// The representation builders: the displayed grid at the detail level over one array, and one
// record per displayed cell (two for a pair of sub-lattices): placement, size, turn, colour,
// fading, thresholds and the speed-ups of large displays.

#include <omp.h>

#include <climits>
#include <cmath>
#include <new>
#include <type_traits>

#include "core/CellThreads.h"
#include "core/VEC_VC.h"
#include "ui/DisplayRecords.h"

namespace {

// The family is a template argument of build_component, so the choice between one scalar, one
// vector and two vectors per displayed cell is made at compile time.
enum { FAMILY_SCALAR = 0, FAMILY_VECTOR = 1, FAMILY_PAIR = 2 };

// 1e-12 as a float, the limit of every zero test here
constexpr double TOL = (double)1e-12f;
// Takes an angle of 0 to a quarter turn to the range 0 to 1.
constexpr float K_2_OVER_PI = 0.63661975f;

// Tells the templates below the element type of an array and whether its cells carry not-empty
// flags.
template <typename A>
struct array_traits;
template <typename V>
struct array_traits<VEC<V>> {
    using value = V;
    static constexpr bool flags = false;
};
template <typename V>
struct array_traits<VEC_VC<V>> {
    using value = V;
    static constexpr bool flags = true;
};

template <typename V>
constexpr bool is_vector_v = std::is_same_v<V, VAL3<float>> || std::is_same_v<V, VAL3<double>>;

// the zero test of one mesh cell: no not-empty flag, a zero scalar, or a vector whose every
// component lies within 1e-12 of zero (compared in the data's precision)
template <typename A>
bool cell_is_zero(const A& a, int idx)
{
    using V = typename array_traits<A>::value;
    // With flags the stored value is not looked at: a flagged cell whose value happens to be zero
    // still counts as holding a value.
    if constexpr (array_traits<A>::flags) return a.is_empty(idx);
    else if constexpr (is_vector_v<V>) {
        using S = decltype(V().x);
        const S t = (S)1e-12f;
        const V& v = a[idx];
        // (each comparison in parentheses: "v.x < t && v.y >" reads to the compiler like a template)
        return (v.x > -t) && (v.x < t) && (v.y > -t) && (v.y < t) && (v.z > -t) && (v.z < t);
    }
    else return a[idx] == V(0);
}

// the mesh cells an absolute rectangle touches, clamped to the array
template <typename A>
Box cells_of(const A& a, const Rect& r)
{
    // The box may reach past the mesh when the rectangle touches its border; after the clamping, s
    // to e (e excluded) can be used as loop limits and array indices.
    Box b = a.box_from_rect_max(r);
    auto clamp = [](int v, size_t n) { return v < 0 ? 0 : (v > (int)n ? (int)n : v); };
    b.s = INT3(clamp(b.s.x, a.n.x), clamp(b.s.y, a.n.y), clamp(b.s.z, a.n.z));
    b.e = INT3(clamp(b.e.x, a.n.x), clamp(b.e.y, a.n.y), clamp(b.e.z, a.n.z));
    return b;
}

// every cell of the rectangle zero (want_zero) or none of them
template <typename A>
bool all_cells(const A& a, const Rect& r, bool want_zero)
{
    // The scan ends at the first cell that disagrees. A box without cells gives true for either
    // value of want_zero.
    const Box b = cells_of(a, r);
    for (int k = b.s.z; k < b.e.z; k++)
        for (int j = b.s.y; j < b.e.y; j++)
            for (int i = b.s.x; i < b.e.x; i++)
                if (cell_is_zero(a, i + (int)a.n.x * (j + (int)a.n.y * k)) != want_zero) return false;
    return true;
}

// Sums are taken in double precision whatever the array stores; the return type also gives the
// templates their working type, double or DBL3.
inline double widen(float v) { return v; }
inline double widen(double v) { return v; }
inline DBL3 widen(const VAL3<float>& v) { return DBL3(v.x, v.y, v.z); }
inline DBL3 widen(const VAL3<double>& v) { return v; }

// the mean over every mesh cell of the rectangle, empty ones counting as zero
template <typename A>
auto box_average(const A& a, const Rect& r)
{
    using W = decltype(widen(a[0]));
    const Box b = cells_of(a, r);
    W sum{};
    long long count = 0;
    for (int k = b.s.z; k < b.e.z; k++)
        for (int j = b.s.y; j < b.e.y; j++)
            for (int i = b.s.x; i < b.e.x; i++) {
                sum += widen(a[i + (int)a.n.x * (j + (int)a.n.y * k)]);
                count++;
            }
    // Four mesh cells holding 2, 2, 0 and 0 give 1, so a partly filled cell shows a reduced value.
    // A box without cells gives zero rather than a division by zero.
    return count ? W(sum / (double)count) : W{};
}

// the mesh cell holding the centre of displayed cell (i, j, k)
template <typename A>
int centre_cell(const A& a, int i, int j, int k, const DBL3& hd)
{
    // With displayed cells of 5 and mesh cells of 2, displayed cell 1 has its centre at 7.5, and
    // 7.5 / 2 = 3.75 gives mesh cell 3. The clamp keeps a rounding error at the far end inside the
    // array.
    auto axis = [](int c, double hdc, double hc, size_t n) {
        int m = (int)((c + 0.5) * hdc / hc);
        return m < 0 ? 0 : (m >= (int)n ? (int)n - 1 : m);
    };
    const int mi = axis(i, hd.x, a.h.x, a.n.x), mj = axis(j, hd.y, a.h.y, a.n.y), mk = axis(k, hd.z, a.h.z, a.n.z);
    return mi + (int)a.n.x * (mj + (int)a.n.y * mk);
}

// the number of displayed cells along one axis
int displayed_cells(double L, double detail_level, long long cap)
{
    // A length of 100 at detail level 30 gives 3.33, hence 3 cells, or 2 if cap is 2.
    const double r = std::round(L / detail_level);
    // outside the 32-bit range (or not a number) the conversion gives the most negative integer
    const int ri = (r >= -2147483648.0 && r <= 2147483647.0) ? (int)r : INT_MIN;
    // INT_MIN ends up here as one cell, so a detail level of zero, or one so small that the ratio
    // leaves the int range, gives the coarsest grid and not the finest.
    long long nd = ri < 1 ? 1 : ri;
    if (cap < 1) cap = 1;
    return (int)(nd > cap ? cap : nd);
}

// Rotation by theta about the axis (ax, ay, az), which must have unit length. The rows are the
// images of the x, y and z axes (row vectors): a quarter turn about y has the third row (1, 0, 0),
// so +z goes to +x.
Mat4 rotation_about(float ax, float ay, float az, float theta)
{
    const float u = std::cos(theta), w = std::sin(theta), v = 1.0f - u;
    return Mat4::rows({u + v * ax * ax, v * ax * ay + w * az, v * ax * az - w * ay, 0},
                      {v * ax * ay - w * az, u + v * ay * ay, v * ay * az + w * ax, 0},
                      {v * ax * az + w * ay, v * ay * az - w * ax, u + v * az * az, 0}, {0, 0, 0, 1});
}

const Mat4 HALF_TURN_X = Mat4::rows({1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1});

// the object's +z turned towards V
Mat4 rotation_towards(const DBL3& V, double length)
{
    // Along z the sideways length rho is zero and cannot be divided by, so these directions are
    // settled here. A zero vector also ends here, with the half turn, before the division by
    // length.
    if (std::fabs(V.x) <= TOL && std::fabs(V.y) <= TOL) return V.z > 0 ? Mat4::identity() : HALF_TURN_X;
    const double rho = std::sqrt(V.x * V.x + V.y * V.y);
    // The axis is the unit vector of z cross V and the angle is the one between z and V. For V =
    // (1, 0, 0) this is a quarter turn about +y.
    return rotation_about((float)(-V.y / rho), (float)(V.x / rho), 0.0f, (float)std::acos(V.z / length));
}

// Representations 1 to 3 show one component, with its sign; the others show the length.
double shown_vector_value(const DBL3& V, double length, int vec3rep)
{
    switch (vec3rep) {
    case 1: return V.x;
    case 2: return V.y;
    case 3: return V.z;
    default: return length;
    }
}

// The record is overwritten in full, so that nothing of an earlier build stays in it. Both the
// zero scaling and skipRender keep it from showing.
void write_empty(CBObjectTransform& r, double alpha)
{
    r.rotation = Mat4::identity();
    r.scaling = Mat4::scaling(0.0f, 0.0f, 0.0f);
    r.translation = Mat4::identity();
    r.colour = FLT4(0.0f, 0.0f, 0.0f, 1.0f);
    r.alpha = alpha;
    r.value = 0.0;
    r.position = DBL3();
    r.skipRender = true;
}

} // namespace

// Colours a vector by its direction alone. In the plane, +x is red, +y yellow, -x blue and -y
// cyan; +z is green and -z magenta, with smooth blends in between. A vector without length is
// white, which also covers a length that is not a number.
FLT4 DirectionToColour(const DBL3& V, double length, float alpha)
{
    if (!(length > 0)) return FLT4(1.0f, 1.0f, 1.0f, alpha);
    const float K = K_2_OVER_PI;
    // t runs from 0 at +z through 1 in the plane to 2 at -z. In the branches below, p runs from 0
    // to 1 across one quadrant of the plane.
    const float t = (float)std::acos(V.z / length) * K;
    const double rho = std::sqrt(V.x * V.x + V.y * V.y);
    float r = 1.0f, g = 1.0f, b = 1.0f;
    const bool up = V.z >= 0;
    // The four quadrants are half open, so a direction on an axis belongs to exactly one of them:
    // +x to this one, +y to the third. At V = (1, 0, 0), t = 1 and p = 0 give (1, 0, 0), the same
    // red that the second quadrant reaches at p = 1.
    if (V.x > 0 && V.y >= 0) {
        const float p = (float)std::asin(V.y / rho) * K;
        if (up) r = t, g = t * p + 1 - t, b = 0;
        else r = 1, g = (2 - t) * p, b = t - 1;
    }
    else if (V.x >= 0 && V.y < 0) {
        const float p = (float)std::asin(V.x / rho) * K;
        if (up) r = t * p, g = 1 - t * p, b = t - t * p;
        else {
            const float q = (1 - p) * (2 - t);
            r = 1 - q, g = q, b = 1 - (2 - t) * p;
        }
    }
    else if (V.x <= 0 && V.y > 0) {
        const float p = (float)std::asin(-V.x / rho) * K;
        if (up) r = t - t * p, g = 1 - t * p, b = t * p;
        else {
            const float q = (1 - p) * (2 - t);
            r = 1 - (2 - t) * p, g = q, b = 1 - q;
        }
    }
    else if (V.x < 0 && V.y <= 0) {
        const float p = (float)std::asin(-V.y / rho) * K;
        if (up) r = 0, g = t * p + 1 - t, b = t;
        else r = t - 1, g = (2 - t) * p, b = 1;
    }
    // Exactly along z none of the quadrants applies and the colour would stay white; very close to
    // z the angle in the plane has no meaning. Both get the colour towards which the blends run.
    if (std::fabs(V.x) < TOL && std::fabs(V.y) < TOL) {
        if (V.z > 0) r = 0, g = 1, b = 0;
        else r = 1, g = 0, b = 1;
    }
    return FLT4(r, g, b, alpha);
}

// Fills the component's record grid from array a, and from pb for a pair (null for the other
// families). It sizes the grid, builds the displayed cells in parallel, then sizes the render list
// to the number of records left to draw. The result is the range of shown values, or DBL2() after
// a failed allocation, when outOfMemory is set and the component's objects are cleared.
template <typename A, int family>
DBL2 PhysQRep::build_component(const A& a, const A* pb, PhysQRepComponent& comp, double transparency, DBL2 thresholds, int trigger)
{
    constexpr bool pair = family == FAMILY_PAIR;
    const Rect R = a.rect;
    const DBL3 L = R.size();

    // the displayed grid
    auto cap = [&](double Lc, double hc, size_t nc) -> long long {
        // The display is not made finer than the mesh. For scalars the quotient is cut to a whole
        // number and may come out as 0, which displayed_cells raises to 1.
        if constexpr (family == FAMILY_SCALAR) return (long long)(Lc / hc);
        else return (long long)nc;
    };
    const int ndx = displayed_cells(L.x, detail_level, cap(L.x, a.h.x, a.n.x));
    const int ndy = displayed_cells(L.y, detail_level, cap(L.y, a.h.y, a.n.y));
    const int ndz = displayed_cells(L.z, detail_level, cap(L.z, a.h.z, a.n.z));
    // The size follows from the rounded count, so the cells fill the rectangle exactly: a length
    // of 100 in 3 cells gives 33.3, not the detail level of 30.
    const DBL3 hd(L.x / ndx, L.y / ndy, L.z / ndz);
    const long long N = (long long)ndx * ndy * ndz;

    RecordGrid& T = comp.transform;
    // A pair gets two layers of records, each of half height, per displayed layer: first that of
    // array A, then that of array B.
    const SZ3 n_new(ndx, ndy, pair ? 2 * ndz : ndz);
    const bool resized = pair ? T.size_to(DBL3(hd.x, hd.y, hd.z / 2), R, n_new, false)
                              : T.size_to(hd, R, n_new, family == FAMILY_SCALAR && !(T.n == n_new));
    bool allocated = resized;
    if (allocated) {
        try {
            // One byte per record. Old contents may stay when the size fits, since build_cell sets
            // the flag of each record on all of its paths.
            if (comp.emptyCell.size() != T.linear_size()) comp.emptyCell.assign(T.linear_size(), 0);
        }
        catch (const std::bad_alloc&) {
            allocated = false;
        }
    }
    if (!allocated) {
        outOfMemory = true;
        comp.clear_objects();
        return DBL2();
    }

    const int vec3rep = comp.vec3rep;
    // In a vector display, arrows are replaced by cones from renderspeedup1_cells displayed cells
    // on. A limit of 0 turns this off, as it does for the two limits below.
    if constexpr (family == FAMILY_SCALAR) comp.obSelector = CDO_CUBE;
    else if constexpr (family == FAMILY_VECTOR)
        comp.obSelector = vec3rep != 0 ? CDO_CUBE : (renderspeedup1_cells != 0 && N >= renderspeedup1_cells ? CDO_CONE : CDO_ARROW);
    else comp.obSelector = vec3rep != 0 ? CDO_HALFCUBE : CDO_HALFARROW;
    // The range has to be restarted before the loops, which add their values to it from several
    // threads.
    minmaxReduction.new_minmax_reduction();

    const double m = m_to_l;
    const Rect fr = focusRect;
    const TavikGraphics& g = Graphics();
    const float camX = g.camX, camY = g.camY, camZ = g.camZ;
    // Two limits of zero mean that thresholds are off.
    const bool no_thresholds = std::fabs(thresholds.x) < TOL && std::fabs(thresholds.y) < TOL;
    const int rs2 = renderspeedup2_cells, rs3 = renderspeedup3_cells;
    const bool speedup2 = rs2 != 0 && N >= rs2, speedup3 = rs3 != 0 && N >= rs3;
    // Shared by all shown records. Neighbouring centres lie 2 m hd apart, so an object reaching
    // from -1 to 1 fills its cell at a scale of m hd.
    const Mat4 scaling = Mat4::scaling((float)(m * hd.x), (float)(m * hd.y), (float)(m * hd.z));
    std::vector<unsigned char>& emptyCell = comp.emptyCell;

    // Indices count displayed cells, with the second corner excluded; adding R.s makes the
    // rectangle absolute, as cells_of expects.
    auto cell_rect = [&](int i0, int j0, int k0, int i1, int j1, int k1) {
        return Rect(R.s + DBL3(i0 * hd.x, j0 * hd.y, k0 * hd.z), R.s + DBL3(i1 * hd.x, j1 * hd.y, k1 * hd.z));
    };
    // every displayed cell around an inner one holds values only
    auto surrounded = [&](int i, int j, int k) {
        // Cells on the border of the grid are never surrounded, so the outer faces of the display
        // stay drawn.
        if (!(i > 0 && i < ndx - 1 && j > 0 && j < ndy - 1 && k > 0 && k < ndz - 1)) return false;
        // Six blocks cover the 26 neighbours without overlap: 9 on either side in x, 3 on either
        // side in y within the same i, and 1 above and 1 below. The tests look at the mesh cells
        // themselves, so a single zero cell in a neighbour keeps this cell visible.
        return all_cells(a, cell_rect(i - 1, j - 1, k - 1, i, j + 2, k + 2), false) &&
               all_cells(a, cell_rect(i + 1, j - 1, k - 1, i + 2, j + 2, k + 2), false) &&
               all_cells(a, cell_rect(i, j - 1, k - 1, i + 1, j, k + 2), false) &&
               all_cells(a, cell_rect(i, j + 1, k - 1, i + 1, j + 2, k + 2), false) &&
               all_cells(a, cell_rect(i, j, k + 1, i + 1, j + 1, k + 2), false) &&
               all_cells(a, cell_rect(i, j, k - 1, i + 1, j + 1, k), false);
    };
    auto fade = [&](const Vec4f& P) {
        // The opacity grows with the cube of the distance from the camera, so that close cells do
        // not block the view. It stops at 0.95 or at the display's own transparency, whichever is
        // smaller.
        const float dx = P.x - camX, dy = P.y - camY, dz = P.z - camZ;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        return std::fmin(std::fmin(d * d * d * CAMERA_FADE_FACTOR, 0.95f), (float)transparency);
    };
    auto hidden_by_thresholds = [&](double tested, bool tests) {
        if (no_thresholds || !tests) return false;
        // A value equal to a limit is hidden: with limits 1 and 5, 4.9 is shown and 5 is not.
        // Because of the negated form, a value that is not a number is hidden too.
        return !(thresholds.x < tested && tested < thresholds.y);
    };

    // builds one displayed cell: the number of records left to draw
    auto build_cell = [&](int i, int j, int k) -> int {
        // With ndx = 4 and ndy = 3, cell (1, 2, 1) of a pair has ra = 1 + 4 * (2 + 3 * 2 * 1) = 33
        // and rb = 33 + 12 = 45. Different cells never share a record, which lets threads write
        // them without locks.
        const size_t ra = pair ? (size_t)i + ndx * ((size_t)j + (size_t)ndy * 2 * k) : (size_t)i + ndx * ((size_t)j + (size_t)ndy * k);
        const size_t rb = pair ? ra + (size_t)ndx * ndy : ra;
        CBObjectTransform& recA = T[ra];
        // An earlier build may have left the flag set, and write_shown does not touch it.
        recA.skipRender = false;
        if (pair) T[rb].skipRender = false;

        const int idx = centre_cell(a, i, j, k, hd);
        using W = decltype(widen(a[0]));
        W VA{}, VB{};
        // One sample at the centre is enough for most cells. Only when it is zero is the whole box
        // searched, so that a cell with values beside its centre is not lost. For a pair, array A
        // alone decides whether the cell is empty.
        if (cell_is_zero(a, idx)) {
            const Rect box = cell_rect(i, j, k, i + 1, j + 1, k + 1);
            if (all_cells(a, box, true)) {
                write_empty(recA, 1.0);
                emptyCell[ra] = 1;
                if (pair) {
                    write_empty(T[rb], 1.0);
                    emptyCell[rb] = 1;
                }
                return 0;
            }
            VA = box_average(a, box);
            if (pair) VB = box_average(*pb, box);
        }
        else {
            VA = widen(a[idx]);
            if (pair) VB = widen((*pb)[centre_cell(*pb, i, j, k, hd)]);
        }
        emptyCell[ra] = 0;
        if (pair) emptyCell[rb] = 0;

        // the shown value(s), counted in the range before any hiding
        double vA = 0.0, vB = 0.0, lenA = 0.0, lenB = 0.0;
        if constexpr (family == FAMILY_SCALAR) vA = VA;
        else {
            lenA = VA.norm();
            vA = shown_vector_value(VA, lenA, vec3rep);
            if (pair) {
                lenB = VB.norm();
                vB = shown_vector_value(VB, lenB, vec3rep);
            }
        }
        // Counting before the threshold test keeps the range that of the data, whatever the limits
        // hide. Empty cells have returned by now and do not pull the range towards zero.
        minmaxReduction.reduce_minmax(vA);
        if (pair) minmaxReduction.reduce_minmax(vB);

        const DBL3 c = R.s + DBL3((i + 0.5) * hd.x, (j + 0.5) * hd.y, (k + 0.5) * hd.z);
        // This is 2 m times the distance from the centre of the focus rectangle. On one axis, with
        // a focus of 0 to 100, c = 75 and m = 0.5, it gives 0.5 * (150 - 0 - 100) = 25.
        const DBL3 P(m * (2 * c.x - fr.s.x - fr.e.x), m * (2 * c.y - fr.s.y - fr.e.y), m * (2 * c.z - fr.s.z - fr.e.z));
        const Vec4f Pf((float)P.x, (float)P.y, (float)P.z);
        const float alpha = fade(Pf);

        // thresholds
        double tested = vA;
        // Scalars are tested by their shown value. Vectors are tested by the quantity that trigger
        // names, whichever one is displayed, and any trigger not listed switches the test off. In
        // a pair, the vector of array A decides for both records.
        bool tests = true;
        if constexpr (family != FAMILY_SCALAR) {
            switch (trigger) {
            case 1: tested = VA.x; break;
            case 2: tested = VA.y; break;
            case 3: tested = VA.z; break;
            case 5: tested = lenA; break;
            default: tests = false;
            }
        }
        if (hidden_by_thresholds(tested, tests)) {
            write_empty(recA, transparency);
            emptyCell[ra] = 1;
            if (pair) {
                write_empty(T[rb], transparency);
                emptyCell[rb] = 1;
            }
            return 0;
        }

        // The colour carries the alpha faded by distance, while the alpha field keeps the unfaded
        // transparency.
        auto write_shown = [&](CBObjectTransform& r, const Mat4& rotation, FLT4 colour, double value) {
            r.rotation = rotation;
            r.scaling = scaling;
            r.translation = Mat4::translation(Pf.x, Pf.y, Pf.z);
            r.colour = colour;
            r.alpha = transparency;
            r.value = value;
            r.position = P;
        };
        const FLT4 plain(0.0f, 0.0f, 1.0f, alpha);
        if constexpr (family == FAMILY_SCALAR) write_shown(recA, Mat4::identity(), plain, vA);
        else if constexpr (family == FAMILY_VECTOR) {
            // Representation 0 turns the object and colours it by direction; 4 colours by
            // direction without turning. The others get the plain colour.
            const bool directional = vec3rep == 0 || vec3rep == 4;
            write_shown(recA, vec3rep == 0 ? rotation_towards(VA, lenA) : Mat4::identity(), directional ? DirectionToColour(VA, lenA, alpha) : plain,
                        vA);
        }
        else {
            const float half_pi = 1.5707964f;
            Mat4 rotA, rotB;
            // For x and y the two halves make quarter turns in opposite senses, so their +z ends
            // point away from each other along the shown axis. In the default case the second half
            // is mirrored through its centre instead, which turns its +z end to -z.
            switch (vec3rep) {
            case 0:
                rotA = rotation_towards(VA, lenA);
                rotB = rotation_towards(VB, lenB);
                break;
            case 1:
                rotA = rotation_about(0, 1, 0, half_pi);
                rotB = rotation_about(0, -1, 0, half_pi);
                break;
            case 2:
                rotA = rotation_about(1, 0, 0, half_pi);
                rotB = rotation_about(-1, 0, 0, half_pi);
                break;
            default: rotB = Mat4::scaling(-1.0f, -1.0f, -1.0f);
            }
            const bool directional = vec3rep == 0 || vec3rep == 4;
            write_shown(recA, rotA, directional ? DirectionToColour(VA, lenA, alpha) : plain, vA);
            write_shown(T[rb], rotB, directional ? DirectionToColour(VB, lenB, alpha) : plain, vB);
        }

        // the speed-ups of large displays
        bool skip = false;
        if constexpr (family == FAMILY_SCALAR) {
            if (speedup2) skip = surrounded(i, j, k);
        }
        else if (speedup2 || speedup3) {
            // Thinning in a checkerboard applies to arrows only: cell (1, 0, 0) is dropped, while
            // (1, 1, 0) goes on to the surrounded test.
            if (vec3rep == 0 && speedup3 && (i + j + k) % 2 == 1) skip = true;
            else if (rs2 != 0) skip = surrounded(i, j, k);
        }
        if (skip) {
            // A skipped record stays complete, with its value and colour, and its emptyCell flag
            // stays 0; this tells it apart from an empty or hidden cell.
            recA.skipRender = true;
            if (pair) T[rb].skipRender = true;
            return 0;
        }
        return pair ? 2 : 1;
    };

    // Each thread sums its own count and the reduction adds them up; a plain shared counter would
    // lose increments.
    long long C = 0;
    if constexpr (family == FAMILY_SCALAR) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N)) reduction(+ : C)
        for (int j = 0; j < ndy; j++)
            for (int k = 0; k < ndz; k++)
                for (int i = 0; i < ndx; i++) C += build_cell(i, j, k);
    }
    else {
        for (int k = 0; k < ndz; k++) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)ndx * ndy)) reduction(+ : C)
            for (int j = 0; j < ndy; j++)
                for (int i = 0; i < ndx; i++) C += build_cell(i, j, k);
        }
    }

    // When all records are to be drawn no separate list is needed. Swapping with an empty vector
    // gives its memory back, which clear() would not promise. For a pair both sides count records,
    // two per displayed cell.
    if (C >= (long long)T.linear_size()) std::vector<CBObjectTransform>().swap(comp.renderList);
    else if ((long long)comp.renderList.size() != C) {
        try {
            // Only the size is set here, to exactly the number of drawn records; the entries are
            // not filled in.
            comp.renderList.resize((size_t)C);
        }
        catch (const std::bad_alloc&) {
            outOfMemory = true;
            comp.clear_objects();
            return DBL2();
        }
    }
    return minmaxReduction.minmax();
}

template <typename A>
DBL2 PhysQRep::CalculateRepresentation_Scalar(const A& array, PhysQRepComponent& component, double transparency, DBL2 thresholds)
{
    // The trigger of 0 has no effect here, because the scalar family does not read it.
    return build_component<A, FAMILY_SCALAR>(array, nullptr, component, transparency, thresholds, 0);
}

template <typename A>
DBL2 PhysQRep::CalculateRepresentation_Vector(const A& array, PhysQRepComponent& component, double transparency, DBL2 thresholds,
                                              int thresholdTrigger)
{
    return build_component<A, FAMILY_VECTOR>(array, nullptr, component, transparency, thresholds, thresholdTrigger);
}

template <typename A>
DBL2 PhysQRep::CalculateRepresentation_VectorPair(const A& arrayA, const A& arrayB, PhysQRepComponent& component, double transparency,
                                                  DBL2 thresholds, int thresholdTrigger)
{
    // The displayed grid and its rectangle come from arrayA. arrayB is sampled with its own cell
    // size but from the same starting corner, so it has to cover the same rectangle.
    return build_component<A, FAMILY_PAIR>(arrayA, &arrayB, component, transparency, thresholds, thresholdTrigger);
}

// The template bodies exist in this source file alone, so other sources can link only to the types
// instantiated here; a further element type needs its own line in each family that uses it.
template DBL2 PhysQRep::CalculateRepresentation_Scalar(const VEC<float>&, PhysQRepComponent&, double, DBL2);
template DBL2 PhysQRep::CalculateRepresentation_Scalar(const VEC<double>&, PhysQRepComponent&, double, DBL2);
template DBL2 PhysQRep::CalculateRepresentation_Scalar(const VEC_VC<float>&, PhysQRepComponent&, double, DBL2);
template DBL2 PhysQRep::CalculateRepresentation_Scalar(const VEC_VC<double>&, PhysQRepComponent&, double, DBL2);
template DBL2 PhysQRep::CalculateRepresentation_Vector(const VEC<VAL3<float>>&, PhysQRepComponent&, double, DBL2, int);
template DBL2 PhysQRep::CalculateRepresentation_Vector(const VEC<DBL3>&, PhysQRepComponent&, double, DBL2, int);
template DBL2 PhysQRep::CalculateRepresentation_Vector(const VEC_VC<VAL3<float>>&, PhysQRepComponent&, double, DBL2, int);
template DBL2 PhysQRep::CalculateRepresentation_Vector(const VEC_VC<DBL3>&, PhysQRepComponent&, double, DBL2, int);
// Both arrays of a pair share one type, so a flagged array cannot be combined with an unflagged
// one, nor float with double.
template DBL2 PhysQRep::CalculateRepresentation_VectorPair(const VEC<VAL3<float>>&, const VEC<VAL3<float>>&, PhysQRepComponent&, double,
                                                           DBL2, int);
template DBL2 PhysQRep::CalculateRepresentation_VectorPair(const VEC<DBL3>&, const VEC<DBL3>&, PhysQRepComponent&, double, DBL2, int);
template DBL2 PhysQRep::CalculateRepresentation_VectorPair(const VEC_VC<VAL3<float>>&, const VEC_VC<VAL3<float>>&, PhysQRepComponent&,
                                                           double, DBL2, int);
template DBL2 PhysQRep::CalculateRepresentation_VectorPair(const VEC_VC<DBL3>&, const VEC_VC<DBL3>&, PhysQRepComponent&, double, DBL2,
                                                           int);
