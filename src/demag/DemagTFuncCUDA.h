#pragma once

// DemagTFuncCUDA: the GPU form of the tensor calculator DemagTFunc. It computes the demagnetising
// tensor of one mesh on the zero-padded convolution grid, with or without periodic images, into
// device arrays of doubles, by the CPU calculator's own code: the f and g tables are filled one
// thread per entry with the shared Newell functions (DemagTFuncFormulas.h), the asymptotic
// evaluators are the CPU records set up on the device (DemagAsymptotic.h), and the elements are
// the mirror pass of DemagTFuncPasses.h run one thread per offset, each writing its mirror
// positions. So the tensor equals the CPU tensor (to the last bits that contraction of multiply
// and add on a device may move).
//
// Outputs: one device array per element kind (Nxx, Nyy, Nzz; Nxy, Nxz, Nyz; Nxy alone in 2D),
// element (i, j, k) at i + j N.x + k N.x N.y, each holding exactly the padded grid. A calculation
// zeroes its outputs first and returns false, outputs zeroed or incomplete, when a member of the
// calculator could not be allocated, a table cannot be sized, the outputs and grid do not fit, or
// a launch fails: the caller then calculates on the host. Grids must hold fewer than 2^31
// elements. One calculator serves one calculation at a time; its tables stay allocated until it
// is destroyed.

#include "core/VAL.h"
#include "demag/DemagAsymptotic.h"
#include "demag/DemagTFuncFormulas.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"

class DemagTFuncCUDA {
public:
    // f and g tables in the permuted axes of their element, entry (a, b, c) at corner offset
    // (a - 1, b - 1, c - 1) for the single-mesh tensors (the CPU tables of the same names)
    cu_obj<cuVEC<double>> f_vals_xx, f_vals_yy, f_vals_zz;
    cu_obj<cuVEC<double>> g_vals_xy, g_vals_xz, g_vals_yz;
    // the one-plane tables of the different-thickness tensors
    cu_obj<cuVEC<double>> f_vals_xx_irr, f_vals_yy_irr, f_vals_zz_irr;
    cu_obj<cuVEC<double>> g_vals_xy_irr, g_vals_xz_irr, g_vals_yz_irr;

    // asymptotic evaluators, each in its element's own axis order
    cu_obj<DemagAsymptoticDiag> asymptotic_xx, asymptotic_yy, asymptotic_zz;
    cu_obj<DemagAsymptoticOffDiag> asymptotic_xy, asymptotic_xz, asymptotic_yz;

public:
    DemagTFuncCUDA() = default;
    DemagTFuncCUDA(const DemagTFuncCUDA&) = delete;
    DemagTFuncCUDA& operator=(const DemagTFuncCUDA&) = delete;

    ///////////////////////////////////////////////////////////////////////////////////////////////
    // Tables: sized (every entry 0) and filled; false when a table is missing or cannot be sized,
    // or a launch fails

    bool fill_f_vals(INT3 n, DBL3 hRatios, int asymptotic_distance);
    bool fill_g_vals(INT3 n, DBL3 hRatios, int asymptotic_distance);
    bool fill_g2D_vals(INT3 n, DBL3 hRatios, int asymptotic_distance);

    // the dimensions of a table (a device read; (0, 0, 0) when it is missing)
    static SZ3 table_size(const cu_obj<cuVEC<double>>& table);

    ///////////////////////////////////////////////////////////////////////////////////////////////
    // Single mesh: n cell counts, N padded grid (N >= 2n - 1 along every axis the loops run over)

    bool CalcTens2D_Ldia(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 n, INT3 N, DBL3 hRatios,
                         bool include_self_demag, bool minus, int asymptotic_distance);
    bool CalcTens2D_Lodia(cu_arr<double>& Nxy, INT3 n, INT3 N, DBL3 hRatios, bool minus, int asymptotic_distance);
    bool CalcTens3D_Ldia(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 n, INT3 N, DBL3 hRatios,
                         bool include_self_demag, bool minus, int asymptotic_distance);
    bool CalcTens3D_Lodia(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 n, INT3 N, DBL3 hRatios,
                          bool minus, int asymptotic_distance);

    ///////////////////////////////////////////////////////////////////////////////////////////////
    // Single mesh with periodic images (image numbers used by magnitude; a nonzero one requires
    // asymptotic_distance > 0, else false)

    bool CalcTens2D_Ldia_PBC(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 N, DBL3 hRatios,
                             bool minus, int asymptotic_distance, int x_images, int y_images, int z_images);
    bool CalcTens2D_Lodia_PBC(cu_arr<double>& Nxy, INT3 N, DBL3 hRatios, bool minus, int asymptotic_distance,
                              int x_images, int y_images, int z_images);
    bool CalcTens3D_Ldia_PBC(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 N, DBL3 hRatios,
                             bool minus, int asymptotic_distance, int x_images, int y_images, int z_images);
    bool CalcTens3D_Lodia_PBC(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 N, DBL3 hRatios,
                              bool minus, int asymptotic_distance, int x_images, int y_images, int z_images);

    ///////////////////////////////////////////////////////////////////////////////////////////////
    // Shifted meshes of equal cells: shift = destination origin - source origin; every form has
    // the three elements of its kind as outputs (in 2D too). A shift along z alone gives the
    // mirror pass over tables cut at the asymptotic distance in the plane; a shift with an
    // in-plane component every offset, from tables over the whole mesh (with periodic images,
    // from single-point elements).

    bool CalcTens2D_Shifted_Ldia(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 n, INT3 N, DBL3 h,
                                 DBL3 shift, bool minus, int asymptotic_distance);
    bool CalcTens2D_Shifted_Lodia(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 n, INT3 N, DBL3 h,
                                  DBL3 shift, bool minus, int asymptotic_distance);
    bool CalcTens3D_Shifted_Ldia(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 n, INT3 N, DBL3 h,
                                 DBL3 shift, bool minus, int asymptotic_distance);
    bool CalcTens3D_Shifted_Lodia(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 n, INT3 N, DBL3 h,
                                  DBL3 shift, bool minus, int asymptotic_distance);

    bool CalcTens2D_Shifted_Ldia_PBC(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 N, DBL3 h, DBL3 shift,
                                     bool minus, int asymptotic_distance, int x_images, int y_images, int z_images);
    bool CalcTens2D_Shifted_Lodia_PBC(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 N, DBL3 h, DBL3 shift,
                                      bool minus, int asymptotic_distance, int x_images, int y_images, int z_images);
    bool CalcTens3D_Shifted_Ldia_PBC(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 N, DBL3 h, DBL3 shift,
                                     bool minus, int asymptotic_distance, int x_images, int y_images, int z_images);
    bool CalcTens3D_Shifted_Lodia_PBC(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 N, DBL3 h, DBL3 shift,
                                      bool minus, int asymptotic_distance, int x_images, int y_images, int z_images);

    ///////////////////////////////////////////////////////////////////////////////////////////////
    // One-cell-thick meshes of different cell sizes: the in-plane grid is the destination's, the
    // source cell enters by its thickness; shift = destination start - source start (lower
    // faces). Beyond the asymptotic distance the destination cell's series, scaled by
    // t_src / t_dst, at the distance between the cell centres.

    bool CalcTens2D_Shifted_Irregular_Ldia(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 n, INT3 N,
                                           DBL3 h_src, DBL3 h_dst, DBL3 shift, bool minus, int asymptotic_distance);
    bool CalcTens2D_Shifted_Irregular_Lodia(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 n, INT3 N,
                                            DBL3 h_src, DBL3 h_dst, DBL3 shift, bool minus, int asymptotic_distance);
    bool CalcTens2D_Shifted_Irregular_Ldia_PBC(cu_arr<double>& Nxx, cu_arr<double>& Nyy, cu_arr<double>& Nzz, INT3 N, DBL3 h_src,
                                               DBL3 h_dst, DBL3 shift, bool minus, int asymptotic_distance, int x_images,
                                               int y_images, int z_images);
    bool CalcTens2D_Shifted_Irregular_Lodia_PBC(cu_arr<double>& Nxy, cu_arr<double>& Nxz, cu_arr<double>& Nyz, INT3 N, DBL3 h_src,
                                                DBL3 h_dst, DBL3 shift, bool minus, int asymptotic_distance, int x_images,
                                                int y_images, int z_images);

    // What a table fill computes, as the kernels receive it: table t holds at entry (e0, e1, e2)
    // f or g of the coordinates (c[p0](e0), c[p1](e1), c[p2](e2)), (p0, p1, p2) = perm[t], with
    // c[a](e) = (lo[a] + e) h[a] + shift[a] for e in 0 .. extent[a] - 1. A table marked copy takes
    // the first table's entry where that exists (the same samples), and computes the rest.
    // With z_count set, the coordinates along the third axis are z_values[0 .. z_count - 1].
    struct FillSpec {
        int count;
        int perm[3][3];
        bool copy[3];
        int lo[3];
        int extent[3];
        double h[3];
        double shift[3];
        int z_count;
        double z_values[3];
    };

    // the kind of element a mirror-pass launch computes
    enum class Elements { Diagonal, OffDiagonal, OffDiagonalXY };

    // The geometry of a pass, as the kernels receive it (images non-negative, sign -1 when -N is
    // stored), and the stencil centres of the tables: element e's table entry of offset
    // (a, b, c), in the table's own axes, is (a, b, c) + centre[e].
    struct PassSpec {
        INT3 N, images;
        DBL3 h, shift;
        double sign;
        int asymptotic_distance;
        // the asymptotic terms' factor and z offset (cells of different thicknesses)
        double asymptotic_scale = 1.0;
        double asymptotic_dz = 0.0;
    };
    struct Centres {
        int c[3][3];
    };

private:
    // sizes the tables of a fill, chooses the copies and launches the fill kernels
    bool fill_tables(demag_formula::Newell K, cu_obj<cuVEC<double>>* const* tables, int count, INT3 lo, INT3 hi, DBL3 h,
                     DBL3 shift, int z_count = 0, const double* z_values = nullptr);
    // the tables of different thicknesses over the in-plane offsets lo .. hi: the main tables at
    // the planes z - t_src, z, z + t_dst of z = shift.z, the one-plane tables at z - t_src + t_dst
    bool fill_irregular(demag_formula::Newell K, INT3 lo, INT3 hi, DBL3 h_src, DBL3 h_dst, DBL3 shift);
    bool irregular(bool diag, cu_arr<double>* const* outputs, INT3 n, INT3 N, DBL3 h_src, DBL3 h_dst, DBL3 shift, bool minus, int d);
    bool irregular_pbc(bool diag, cu_arr<double>* const* outputs, INT3 N, DBL3 h_src, DBL3 h_dst, DBL3 shift, bool minus, int d,
                       INT3 images);

    // the evaluators of the element kind, cell sides h
    bool setup_evaluators(Elements kind, DBL3 h);

    // zeroes the outputs; false when one does not hold exactly the grid or cannot be written
    static bool zero_outputs(cu_arr<double>* const* outputs, int count, const INT3& N);

    // The tensor of one mesh: the tables to the extents n (the asymptotic distance along axes
    // with images), then the mirror pass over the loop counts n.
    bool single_mesh(Elements kind, cu_arr<double>* const* outputs, INT3 n, INT3 N, DBL3 h, bool minus, int d, INT3 images);

    bool shifted(bool diag, cu_arr<double>* const* outputs, INT3 n, INT3 N, DBL3 h, DBL3 shift, bool minus, int d, bool three_d);
    bool shifted_pbc(bool diag, cu_arr<double>* const* outputs, INT3 N, DBL3 h, DBL3 shift, bool minus, int d, INT3 images,
                     bool three_d);

    // launchers (DemagTFuncCUDA.cu): true when every launch succeeded
    bool launch_fill(demag_formula::Newell K, cu_obj<cuVEC<double>>* const* tables, const FillSpec& spec);
    bool launch_setup(Elements kind, DBL3 h);
    bool launch_mirror_pass(Elements kind, cu_arr<double>* const* outputs, const INT3& N, const INT3& images, const DBL3& h,
                            double sign, int d, const INT3& L);
    // the different-thickness passes: the z-shift mirror pass over L (tables), or every offset
    // lo .. hi from the tables or (tables clear) from single-point elements; V the destination
    // cell volume, t_src and t_dst the thicknesses
    bool launch_irregular_pass(bool diag, bool mirror, bool tables, cu_arr<double>* const* outputs, const PassSpec& spec,
                               const INT3& lo, const INT3& hi, const Centres& centres, double V, double t_src, double t_dst);
    // the mirror pass without z mirrors (a z shift) over the loop counts L
    bool launch_zshifted_pass(bool diag, cu_arr<double>* const* outputs, const PassSpec& spec, const INT3& L, const Centres& centres);
    // every offset lo .. hi, from the tables or (tables clear) from single-point elements
    bool launch_general_pass(bool diag, bool tables, cu_arr<double>* const* outputs, const PassSpec& spec, const INT3& lo,
                             const INT3& hi, const Centres& centres);
};
