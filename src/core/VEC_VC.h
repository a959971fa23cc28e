#pragma once

// VEC_VC: a cell array with variable cell shape. A VEC whose cells may be empty, with one flag word
// per cell telling which neighbours exist, where periodic, composite-media, Dirichlet and Robin
// boundaries lie and which cells are skipped, and the finite-difference operators that honour them.
//
// The implementation is split over several headers, all included at the end of this one:
//   VEC_VC_flags.h     the flag bits (shared bit for bit with the GPU twin)
//   VEC_VC_ngbr.h      neighbour, periodic and Robin flag maintenance, clear
//   VEC_VC_size.h      sizing, linked shapes, region copy, skip cells, shift
//   VEC_VC_reductions.h averages and extrema over the non-empty cells
//   VEC_VC_bc.h        Dirichlet conditions
//   VEC_VC_cmbnd.h     composite-media contacts and the continuity step
//   VEC_VC_oper.h      differential operators
//   VEC_VC_poisson.h   Poisson SOR passes
//   VEC_VC_contact.h   contact faces between meshes of one grid

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "core/Box.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "core/VEC_VC_flags.h"

// One contact between a primary mesh (whose boundary cells are marked and written) and a secondary mesh.
struct CMBNDInfo {
    // index of the secondary mesh in the searched list, then the index of the primary mesh
    VAL2<uint32_t> mesh_idx;
    // from a primary boundary cell towards the secondary mesh, one primary cell size, along the normal
    DBL3 hshift_primary;
    // the same direction, one secondary cell size long
    DBL3 hshift_secondary;
    // max(hs, hp) / hs and max(hs, hp) / hp, hs and hp the cell sizes along the normal
    double ratio_secondary = 0.0;
    double ratio_primary = 0.0;
    // step from a boundary cell to the next primary cell inward
    INT3 cell_shift;
    // cells of the primary's boundary layer along the contact
    Box cells_box;
};

namespace vc_detail {

template <typename T> struct is_val3 : std::false_type {};
template <typename T> struct is_val3<VAL3<T>> : std::true_type {};
template <typename T> inline constexpr bool is_val3_v = is_val3<T>::value;

// magnitude of a cell value: |v| for numbers, the Euclidean length for vectors
template <typename VType>
inline double magnitude(const VType& v)
{
    if constexpr (is_val3_v<VType>) return static_cast<double>(v.norm());
    else return v < VType(0) ? -static_cast<double>(v) : static_cast<double>(v);
}

// boundary rule at a single neighbour: homogeneous Neumann, non-homogeneous Neumann, one-sided difference
enum class Bnd { neu, nneu, sided };

// the Poisson pass's own cell update: the neighbour sum less the right-hand side, over the weight
struct DivideByWeight {};
// no contact faces: the pass leaves composite-media cells to a continuity step
struct NoContact {};

// flag bits of one axis
template <int axis> struct AxisBits;
template <> struct AxisBits<0> {
    static constexpr int32_t P = NGBR_PX, N = NGBR_NX, PBC = NGBR_PBCX, CMB = NGBR_CMBND_X;
    static constexpr int32_t D2N = NGBR2_DIRICHLET_NX, D2P = NGBR2_DIRICHLET_PX, R2N = NGBR2_ROBIN_NX, R2P = NGBR2_ROBIN_PX;
};
template <> struct AxisBits<1> {
    static constexpr int32_t P = NGBR_PY, N = NGBR_NY, PBC = NGBR_PBCY, CMB = NGBR_CMBND_Y;
    static constexpr int32_t D2N = NGBR2_DIRICHLET_NY, D2P = NGBR2_DIRICHLET_PY, R2N = NGBR2_ROBIN_NY, R2P = NGBR2_ROBIN_PY;
};
template <> struct AxisBits<2> {
    static constexpr int32_t P = NGBR_PZ, N = NGBR_NZ, PBC = NGBR_PBCZ, CMB = NGBR_CMBND_Z;
    static constexpr int32_t D2N = NGBR2_DIRICHLET_NZ, D2P = NGBR2_DIRICHLET_PZ, R2N = NGBR2_ROBIN_NZ, R2P = NGBR2_ROBIN_PZ;
};

// The face of a mesh box that a surface (an electrode) lies on: the first axis, in the order x, y,
// z, along which the surface's intersection with the box (is, ie; the box ms, me) is flat, when
// the intersection lies on the box's face there (plus: the + face) and covers an area of it; -1
// where it holds no face: inside the box, or touching it only along an edge or at a point, where
// no cell's face lies in the surface.
template <typename Real>
inline int surface_face_axis(const Real is[3], const Real ie[3], const Real ms[3], const Real me[3], Real tolerance, bool& plus)
{
    auto flat = [tolerance](Real a, Real b) { return a - b < tolerance && a - b > -tolerance; };
    for (int a = 0; a < 3; a++) {
        if (!flat(is[a], ie[a])) continue;
        if (flat(is[a], ms[a])) plus = false;
        else if (flat(is[a], me[a])) plus = true;
        else return -1;
        if (flat(is[(a + 1) % 3], ie[(a + 1) % 3]) || flat(is[(a + 2) % 3], ie[(a + 2) % 3])) return -1;
        return a;
    }
    return -1;
}

} // namespace vc_detail

// the Laplacian of a contact's boundary cell along the contact plane (VEC_VC_oper.h)
template <typename VType, typename R>
struct CmbndPlaneTerms;

template <typename VType>
class VEC_VC : public VEC<VType> {
public:
    using VEC<VType>::n;
    using VEC<VType>::h;
    using VEC<VType>::rect;
    using VEC<VType>::quantity;

    // Saved state: 24 members, registered in this order under these texts (the file keeps the part
    // after the first "::"): "VEC<VType>::n", "VEC<VType>::h", "VEC<VType>::rect", "VEC<VType>::quantity"
    // (of the VEC base), then "ngbrFlags", "ngbrFlags2", "nonempty_cells", "dirichlet_nx", "dirichlet_px",
    // "dirichlet_ny", "dirichlet_py", "dirichlet_nz", "dirichlet_pz", "robin_px", "robin_nx", "robin_py",
    // "robin_ny", "robin_pz", "robin_nz", "robin_v", "shift_debt", "pbc_x", "pbc_y", "pbc_z".
    // The simulation file holds them by name: keep the names of the members below.

    // one flag word per cell (empty before the first sizing)
    std::vector<int> ngbrFlags;
    // Robin and Dirichlet bits per cell; exists only while a Dirichlet or Robin condition exists
    std::vector<int> ngbrFlags2;
    // cells with NGBR_NOTEMPTY, as counted by the last set_ngbrFlags
    int nonempty_cells = 0;

    // fixed values on the -x, +x faces (ny*nz, index j + ny*k), -y, +y (nx*nz, index i + nx*k),
    // -z, +z (nx*ny, index i + nx*j); empty when the face has no condition
    std::vector<VType> dirichlet_nx, dirichlet_px, dirichlet_ny, dirichlet_py, dirichlet_nz, dirichlet_pz;

    // Robin conditions (coefficient, ambient value) on the six mesh faces, and on faces of inner empty regions
    DBL2 robin_px, robin_nx, robin_py, robin_ny, robin_pz, robin_nz, robin_v;

    // part of a requested shift smaller than one cell, carried to the next shift (x only)
    DBL3 shift_debt;

    // periodic switches: 0 off, other values on; a negative value makes the image enter with a minus sign
    int pbc_x = 0, pbc_y = 0, pbc_z = 0;

private:
    // ---- internal helpers (VEC_VC_ngbr.h, VEC_VC_size.h)

    // the team size of a loop over every cell (CellThreads.h): small arrays run on the calling thread
    int loop_threads() const { return cell_loop_threads(static_cast<long long>(n.dim())); }

    bool geometry_null() const { return rect.is_null() || h.is_null(); }
    bool same_geometry(const DBL3& h_, const Rect& rect_) const;

    // NGBR_NOTEMPTY bits of every cell, as one byte each; false when the memory cannot be had
    bool notempty_snapshot(std::vector<unsigned char>& snap) const;
    // neighbour, diagonal and mixed bits of one non-empty cell from the emptiness test ne(idx)
    template <typename NotEmpty>
    int32_t ngbr_word(int32_t f, int i, int j, int k, const NotEmpty& ne) const;
    template <typename NotEmpty>
    int32_t pbc_word(int32_t f, int i, int j, int k, const NotEmpty& ne) const;

    // resize_ngbrFlags keeping the previous flag vectors in old_flags, old_flags2 so a failed
    // sizing step can put them back; false (nothing changed) when the memory cannot be had
    bool resize_ngbrFlags_keep(const SZ3& new_n, std::vector<int>& old_flags, std::vector<int>& old_flags2, bool& swapped2);

    bool any_robin() const;
    bool any_dirichlet() const;

    template <typename Take>
    void box_loop(const Box& box, const Take& take) const;
    template <typename Measure>
    DBL2 minmax_nonempty(const Box& box, const Measure& measure);

    template <typename Step>
    bool sizing(const DBL3& new_h, const Rect& new_rect, const Step& vec_step);

public:
    // ---------------------------------------------------------------- construction

    VEC_VC() = default;
    VEC_VC(const VEC_VC&) = default;
    VEC_VC& operator=(const VEC_VC&) = default;
    VEC_VC(VEC_VC&&) noexcept = default;
    VEC_VC& operator=(VEC_VC&&) noexcept = default;
    ~VEC_VC() override = default;

    // Called after the saved members were loaded from a simulation file: transfer lists are never saved.
    // The loaded flags, boundary data and switches are used as they are.
    void after_load();

    // ---------------------------------------------------------------- single-bit tests (cell index)

    bool is_empty(int idx) const { return !(ngbrFlags[idx] & NGBR_NOTEMPTY); }
    bool is_not_empty(int idx) const { return ngbrFlags[idx] & NGBR_NOTEMPTY; }
    bool is_skipcell(int idx) const { return ngbrFlags[idx] & NGBR_SKIPCELL; }
    bool is_cmbnd(int idx) const { return ngbrFlags[idx] & NGBR_CMBND; }
    bool is_pbc_x(int idx) const { return ngbrFlags[idx] & NGBR_PBCX; }
    bool is_pbc_y(int idx) const { return ngbrFlags[idx] & NGBR_PBCY; }
    bool is_pbc_z(int idx) const { return ngbrFlags[idx] & NGBR_PBCZ; }
    bool is_interior(int idx) const
    {
        constexpr int32_t all = NGBR_NOTEMPTY | NGBR_X | NGBR_Y | NGBR_Z;
        return (ngbrFlags[idx] & all) == all;
    }
    bool has_ngbrFlags2() const { return !ngbrFlags2.empty(); }

    int get_nonempty_cells() const { return nonempty_cells; }
    INT3 get_pbc() const { return INT3(pbc_x, pbc_y, pbc_z); }

    // ---------------------------------------------------------------- neighbour flags (VEC_VC_ngbr.h)

    // Recompute neighbour, diagonal, mixed, Robin and periodic bits from the NGBR_NOTEMPTY bits, zero
    // the values of empty cells, clear Dirichlet conditions and count the non-empty cells.
    void set_ngbrFlags();
    // Bring the flag vectors to new_n cells carrying the shape over (call before the VEC base is resized).
    // False, with nothing changed, when the memory cannot be had.
    bool resize_ngbrFlags(const SZ3& new_n);
    // True when a Dirichlet or Robin condition exists; then ngbrFlags2 holds one word per cell.
    // False also when ngbrFlags2 is needed but its memory cannot be had.
    bool use_extended_flags();
    void clear_dirichlet_flags();
    void set_robin_flags();
    // which Robin pairs are set, as ROBIN_SET_* bits
    int robin_set_bits() const;
    void set_pbc(int pbc_x_, int pbc_y_, int pbc_z_);
    void set_pbc_flags();
    void clear_pbc();
    // Empty the array (the Robin pairs remain).
    void clear();

    // ---------------------------------------------------------------- sizing and shape (VEC_VC_size.h)

    bool assign(const DBL3& new_h, const Rect& new_rect, VType value);
    bool resize(const DBL3& new_h, const Rect& new_rect);
    template <typename LType>
    bool assign_with_shape(const DBL3& new_h, const Rect& new_rect, VType value, const VEC_VC<LType>& linked);
    template <typename LType>
    bool resize_with_shape(const DBL3& new_h, const Rect& new_rect, const VEC_VC<LType>& linked);
    template <typename LType>
    void set_ngbrFlags_copylinkedshape(const VEC_VC<LType>& linked);

    // Copy a region of the source (values and shape) into a region of this array; rectangles relative.
    void copy_region_from(const VEC_VC<VType>& source, const Rect& dst_rect, const Rect& src_rect);

    // true when no cell of the box covering rect (absolute) is non-empty
    bool is_empty(const Rect& rect_abs) const;
    // true when every cell of the box covering rect (absolute) is non-empty (true for an empty box)
    bool is_not_empty(const Rect& rect_abs) const;
    bool is_all_nonempty(const Rect& rect_abs) const { return is_not_empty(rect_abs); }

    void set_skipcells(const Rect& rect_abs, bool status);

    // ---------------------------------------------------------------- reductions over non-empty cells (VEC_VC_reductions.h)
    // A cell is taken when its flag word has NGBR_NOTEMPTY, whatever its value.

    VType average_nonempty_in_box(const Box& box);
    // relative rectangle; null: the whole mesh; zero when it misses the mesh
    VType average_nonempty(const Rect& rel_rect = Rect());
    // (minimum, maximum) of the magnitudes, or of one component, over the non-empty cells of a box
    DBL2 get_minmax(const Box& box) requires std::is_same_v<VType, DBL3>;
    DBL2 get_minmax_component_x(const Box& box) requires std::is_same_v<VType, DBL3>;
    DBL2 get_minmax_component_y(const Box& box) requires std::is_same_v<VType, DBL3>;
    DBL2 get_minmax_component_z(const Box& box) requires std::is_same_v<VType, DBL3>;

    // Move values by whole cells along x within shift_rect (absolute); the sub-cell remainder is
    // carried in shift_debt.x.
    void shift_x(double delta, const Rect& shift_rect);

    // ---------------------------------------------------------------- Dirichlet conditions (VEC_VC_bc.h)

    // Put value on the cells of the mesh face covered by surface_rect (absolute, zero thickness on
    // the face normal). False only when memory cannot be had. The two steps apart:
    // dirichlet_face_of decides the face (0 .. 5: -x, +x, -y, +y, -z, +z) and the box of cells of
    // its layer under the rectangle (false where it holds none: the rectangle misses the mesh, is
    // not flat, lies inside it or touches it only along an edge); set_dirichlet_face puts the
    // value on the cells of that box that take it (dirichlet_face_takes), so that a face decided
    // once can be set on this array and on its GPU twin alike.
    bool set_dirichlet_conditions(const Rect& surface_rect, VType value);
    bool dirichlet_face_of(const Rect& surface_rect, int& face, Box& cells) const;
    bool set_dirichlet_face(int face, const Box& cells, VType value);

    // face value of the cell idx on the given Dirichlet face
    VType dirichlet_value_nx(int idx) const;
    VType dirichlet_value_px(int idx) const;
    VType dirichlet_value_ny(int idx) const;
    VType dirichlet_value_py(int idx) const;
    VType dirichlet_value_nz(int idx) const;
    VType dirichlet_value_pz(int idx) const;

    // ---------------------------------------------------------------- composite media (VEC_VC_cmbnd.h)

    void clear_cmbnd_flags();
    std::vector<CMBNDInfo> set_cmbnd_flags(int primary_idx, const std::vector<VEC_VC<VType>*>& pVECs, bool check_second);

    // flux sources and second derivatives of the quantity's type, a scalar coefficient (a vector
    // quantity takes the step component by component)
    template <typename Owner>
    void set_cmbnd_continuous(
        const VEC_VC<VType>& V_sec, const CMBNDInfo& contact,
        std::function<VType(const Owner&, DBL3, DBL3, DBL3)> a_func_sec,
        std::function<VType(const Owner&, int, int, DBL3)> a_func_pri,
        std::function<double(const Owner&, DBL3, DBL3, DBL3)> b_func_sec,
        std::function<double(const Owner&, int, int)> b_func_pri,
        std::function<VType(const Owner&, DBL3, DBL3, DBL3)> diff2_sec,
        std::function<VType(const Owner&, int, DBL3)> diff2_pri,
        const Owner& instance_sec, const Owner& instance_pri, bool plane_flux = false)
        requires (std::is_same_v<VType, double> || std::is_same_v<VType, DBL3>);

    // the steps of a contact between a metal and a ferromagnet joined by interface conductances:
    // SecFuncs and PriFuncs are the two sides' callback sets (a_func_sec, b_func_sec, diff2_sec,
    // factor_sec; a_func_pri, b_func_pri, diff2_pri, factor_pri; for the potential also bdiff, the
    // boundary derivative of the side's pass at a cell), InterfFuncs the interface
    // functions (A_func, B_func for the potential; A_func_pri, A_func_sec, B_func_pri, B_func_sec
    // for the spin accumulation)
    template <typename SecFuncs, typename PriFuncs, typename InterfFuncs>
    void set_cmbnd_continuousflux(const VEC_VC<VType>& V_sec, const CMBNDInfo& contact, const SecFuncs& sec, const PriFuncs& pri,
                                  const InterfFuncs& interf)
        requires std::is_same_v<VType, double>;
    template <typename SecFuncs, typename PriFuncs, typename InterfFuncs>
    void set_cmbnd_discontinuous(const VEC_VC<VType>& S_sec, const CMBNDInfo& contact, const SecFuncs& sec, const PriFuncs& pri,
                                 const InterfFuncs& interf)
        requires std::is_same_v<VType, DBL3>;

private:
    // calls step(c1, c2, p1, stencil, value) for every boundary cell of the contact, in parallel, and
    // writes the values it gives once all are found
    template <typename CellStep>
    void for_each_cmbnd_cell(const VEC_VC<VType>& V_sec, const CMBNDInfo& contact, CellStep&& step);

public:
    // ---------------------------------------------------------------- differential operators (VEC_VC_oper.h)
    // Each takes a cell index and returns the derivative at that cell; an empty cell gives zero.

    DBL3 grad_neu(int idx) const requires std::is_same_v<VType, double>;
    DBL3 grad_nneu(int idx, const DBL3& bdiff) const requires std::is_same_v<VType, double>;
    DBL3 grad_sided(int idx) const requires std::is_same_v<VType, double>;

    DBL33 grad_neu(int idx) const requires std::is_same_v<VType, DBL3>;
    DBL33 grad_nneu(int idx, const DBL33& bdiff) const requires std::is_same_v<VType, DBL3>;
    DBL3 curl_neu(int idx) const requires std::is_same_v<VType, DBL3>;
    DBL3 curl_nneu(int idx, const DBL33& bdiff) const requires std::is_same_v<VType, DBL3>;
    // minus the curl
    DBL3 curl_sided(int idx) const requires std::is_same_v<VType, DBL3>;

    VType delsq_neu(int idx) const requires (std::is_same_v<VType, DBL3> || std::is_same_v<VType, double>);
    DBL3 delsq_nneu(int idx, const DBL33& bdiff) const requires std::is_same_v<VType, DBL3>;
    double delsq_robin(int idx, double K) const requires std::is_same_v<VType, double>;
    // the Laplacian along the two axes of a contact plane (normal_axis: 0, 1, 2 for a normal along
    // x, y, z) on the stencil of the over-relaxation pass, as off - self V[idx] (vc_cmbnd_plane_terms)
    // (b: null, or the boundary derivatives along x, y, z of a pass with non-homogeneous Neumann faces)
    CmbndPlaneTerms<VType, double> cmbnd_plane_terms(int idx, int normal_axis, const VType* b = nullptr) const
        requires (std::is_same_v<VType, DBL3> || std::is_same_v<VType, double>);
    // the same taken together at the present value of the cell holding rel_pos (relative to rect.s)
    VType cmbnd_plane_delsq_at(const DBL3& rel_pos, int normal_axis, const VType* b = nullptr) const
        requires (std::is_same_v<VType, DBL3> || std::is_same_v<VType, double>);
    // the same of V_sec's boundary cells under the face of this mesh's boundary cell idx, whose
    // centre is at rel_pos relative to V_sec's rect.s (vc_cmbnd_plane_delsq_under)
    VType cmbnd_plane_delsq_under(const VEC_VC<VType>& V_sec, int idx, const DBL3& rel_pos, int normal_axis, double w, double hs,
                                  const VType* b = nullptr) const
        requires (std::is_same_v<VType, DBL3> || std::is_same_v<VType, double>);
    // the cell holding rel_pos (relative to rect.s), clamped into the mesh; -1 for an empty array
    int cmbnd_cell_at(const DBL3& rel_pos) const;

    DBL3 dxx_neu(int idx) const requires std::is_same_v<VType, DBL3>;
    DBL3 dyy_neu(int idx) const requires std::is_same_v<VType, DBL3>;
    DBL3 dzz_neu(int idx) const requires std::is_same_v<VType, DBL3>;
    DBL3 dxx_nneu(int idx, const DBL33& bdiff) const requires std::is_same_v<VType, DBL3>;
    DBL3 dyy_nneu(int idx, const DBL33& bdiff) const requires std::is_same_v<VType, DBL3>;
    DBL3 dzz_nneu(int idx, const DBL33& bdiff) const requires std::is_same_v<VType, DBL3>;
    DBL3 dxy_neu(int idx) const requires std::is_same_v<VType, DBL3>;

    // atomistic neighbour sums of unit vectors (no division by the cell size, no emptiness test)
    DBL3 ngbr_dirsum(int idx) const requires std::is_same_v<VType, DBL3>;
    DBL3 curl_unit_differences(int idx) const requires std::is_same_v<VType, DBL3>;
    DBL3 dmi_differences_unit(int idx) const requires std::is_same_v<VType, DBL3>;
    DBL3 vidmi_differences_x_unit(int idx) const requires std::is_same_v<VType, DBL3>;
    DBL3 vidmi_differences_y_unit(int idx) const requires std::is_same_v<VType, DBL3>;

private:
    // ---- per-axis building blocks of the operators (axis 0, 1, 2 = x, y, z)
    using Bnd = vc_detail::Bnd;
    template <int axis> int stride() const;
    template <int axis> int image_offset() const;
    template <int axis> double hcell() const;
    template <int axis> double pbc_sign() const;
    template <int axis, Bnd bnd, bool dirichlet, typename BType>
    VType d1(int idx, int32_t f, const BType& b) const;
    template <int axis, Bnd bnd, typename BType>
    VType d2(int idx, int32_t f, const BType& b) const;
    template <int axis> double d2_robin(int idx, int32_t f, double K) const requires std::is_same_v<VType, double>;
    template <int axis> VType dirichlet_value(int idx, bool plus_face) const;
    template <int axis, typename Fn> void unit_ngbrs(int idx, int32_t f, const Fn& add) const;

public:
    // ---------------------------------------------------------------- Poisson SOR (VEC_VC_poisson.h)
    // One red-black pass; returns (largest change of a cell, largest magnitude of an updated cell).

    template <typename Owner>
    DBL2 IteratePoisson_SOR(std::function<VType(const Owner&, int)> Poisson_RHS, Owner& instance, double w)
        requires (std::is_same_v<VType, double> || std::is_same_v<VType, DBL3>);

    template <typename Owner>
    DBL2 IteratePoisson_NNeu_SOR(std::function<VType(const Owner&, int)> Poisson_RHS,
                                 std::function<std::conditional_t<std::is_same_v<VType, double>, DBL3, DBL33>(const Owner&, int)> bdiff,
                                 Owner& instance, double w)
        requires (std::is_same_v<VType, double> || std::is_same_v<VType, DBL3>);

    // The same pass with the right-hand side as any callable rhs(idx) (inlined into the loop).
    template <typename RHS>
    DBL2 IteratePoisson_SOR_inline(const RHS& rhs, double w)
        requires (std::is_same_v<VType, double> || std::is_same_v<VType, DBL3>);
    // The pass for an equation del^2 V = L(idx) V + F(idx) whose cell term L is a linear map of the
    // cell's own value: solve(idx, B, W, hmax2) returns the V that solves (W + hmax2 L(idx)) V = B,
    // B the neighbour sum less F hmax2 (see VEC_VC_poisson.h). Taking the cell term into the cell's
    // own equation keeps the pass convergent where the explicit term (in rhs) would not be: a
    // rotating term such as the spin accumulation's S x m grows the smooth modes of an explicit pass.
    template <typename RHS, typename Solve>
    DBL2 IteratePoisson_SOR_local(const RHS& rhs, const Solve& solve, double w)
        requires (std::is_same_v<VType, DBL3>)
    {
        auto none = [](int) { return DBL33{}; };
        return poisson_pass<false>(rhs, none, w, solve);
    }
    // The non-homogeneous Neumann pass with the right-hand side and boundary value as callables.
    template <typename RHS, typename BDiff>
    DBL2 IteratePoisson_NNeu_SOR_inline(const RHS& rhs, const BDiff& bdiff, double w)
        requires (std::is_same_v<VType, double> || std::is_same_v<VType, DBL3>)
    {
        return poisson_pass<true>(rhs, bdiff, w);
    }

    // The passes with contact faces (a ContactTerms of VEC_VC_contact.h): composite-media cells
    // take their full equations, their contact faces read from the other meshes
    template <typename RHS, typename Contact>
    DBL2 IteratePoisson_SOR_contact(const RHS& rhs, double w, const Contact& contact)
        requires (std::is_same_v<VType, double> || std::is_same_v<VType, DBL3>)
    {
        auto none = [](int) { return std::conditional_t<std::is_same_v<VType, double>, DBL3, DBL33>{}; };
        return poisson_pass<false>(rhs, none, w, vc_detail::DivideByWeight{}, contact);
    }
    template <typename RHS, typename BDiff, typename Contact>
    DBL2 IteratePoisson_NNeu_SOR_contact(const RHS& rhs, const BDiff& bdiff, double w, const Contact& contact)
        requires (std::is_same_v<VType, double> || std::is_same_v<VType, DBL3>)
    {
        return poisson_pass<true>(rhs, bdiff, w, vc_detail::DivideByWeight{}, contact);
    }
    template <typename RHS, typename Solve, typename Contact>
    DBL2 IteratePoisson_SOR_local_contact(const RHS& rhs, const Solve& solve, double w, const Contact& contact)
        requires (std::is_same_v<VType, DBL3>)
    {
        auto none = [](int) { return DBL33{}; };
        return poisson_pass<false>(rhs, none, w, solve, contact);
    }

private:
    template <bool nneu, typename RHS, typename BDiff, typename Solve = vc_detail::DivideByWeight, typename Contact = vc_detail::NoContact>
    DBL2 poisson_pass(const RHS& rhs, const BDiff& bdiff, double w, const Solve& solve = {}, const Contact& contact = {});

public:
    // ---------------------------------------------------------------- editing (VEC_edit.h)
    // These hide the base array's forms, which know nothing of the shape: on a shaped array the
    // cells they fill or empty must change the neighbour flags too.

    void setbox(const Box& box, VType value);
    // false, with nothing changed, when the rectangle (relative to the mesh) does not meet the mesh
    bool setrect(const Rect& rel_rect, VType value);
    void delrect(const Rect& rel_rect);
    void setnonempty(VType value);
    void setrectnonempty(const Rect& rel_rect, VType value);
    // Every non-empty cell whose magnitude is not zero (within the tolerance) scaled to the
    // magnitude; zero vectors and empty cells stay as they are.
    void renormalize(double magnitude) requires std::is_same_v<VType, DBL3>;
};

#include "core/VEC_VC_ngbr.h"
#include "core/VEC_VC_size.h"
#include "core/VEC_VC_reductions.h"
#include "core/VEC_VC_bc.h"
#include "core/VEC_VC_cmbnd.h"
#include "core/VEC_VC_oper.h"
#include "core/VEC_VC_poisson.h"
#include "core/VEC_VC_contact.h"
#include "core/VEC_edit.h"
