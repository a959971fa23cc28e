#pragma once

// DemagTFunc: the CPU calculator of demagnetising tensors on the zero-padded grid of an FFT
// convolution. A kernel calculation creates one, asks it for the tensor it needs and destroys it.
//
// Elements near the origin are exact (Newell's f and g through a 27-point stencil, read from
// tables of f and g values at cell-corner offsets); beyond the asymptotic distance they come from
// the asymptotic series. Forms: one mesh (one cell thick or 3D), with periodic images, between
// two meshes of equal cells displaced by a shift, and between one-cell-thick meshes of different
// thickness.
//
// Conventions shared by every calculation:
//  - the tensor is N of H = -N M (self factors sum to 1); `minus` stores -N instead;
//  - lengths in units of order 1 (cell sizes divided by their largest component): the zero tests
//    of f and g use an absolute tolerance;
//  - padded grid N: position p < n holds offset p, position p > n offset p - N, position n
//    holds 0; along an axis with periodic images N equals the cell count and every position is
//    computed directly;
//  - outputs are sized by the caller to N (x fastest); a calculation first sets its output to
//    zero and returns false, leaving zeros, when a table cannot be allocated or the output and
//    grid do not fit each other;
//  - the tables exist only during one calculation; one calculator runs one calculation at a time.
//
// Threads: every loop is an OpenMP parallel loop with static scheduling; the formulas use per-
// thread scratch indexed by the OpenMP thread number, sized by the larger of the OpenMP thread
// count and the processor count (and grown at the start of a calculation when the thread count
// has been raised since).

#include <vector>

#include "core/VAL.h"
#include "core/VEC.h"
#include "demag/DemagAsymptotic.h"
#include "demag/DemagTFuncFormulas.h"

class DemagTFunc {
    // per-thread scratch: stencil terms (27), f terms (4), g terms (7), different-thickness
    // stencil terms (36)
    std::vector<std::vector<double>> main_sum, f_sum, g_sum, irregular_sum;

    // f and g tables, laid out in the permuted axes of their element (empty between calculations)
    VEC<double> f_vals_xx, f_vals_yy, f_vals_zz;
    VEC<double> g_vals_xy, g_vals_xz, g_vals_yz;
    // the one-plane tables of the different-thickness calculations
    VEC<double> f_vals_xx_irr, f_vals_yy_irr, f_vals_zz_irr;
    VEC<double> g_vals_xy_irr, g_vals_xz_irr, g_vals_yz_irr;

public:
    DemagTFunc();
    ~DemagTFunc();
    DemagTFunc(const DemagTFunc&) = delete;
    DemagTFunc& operator=(const DemagTFunc&) = delete;

    ///////////////////////////////////////////////////////////////////////////////////////////////
    // Newell functions, self factors and element functions

    double f(double x, double y, double z);
    double g(double x, double y, double z);

    // Nxx of one cuboid cell of sides hx, hy, hz with itself
    double SelfFactors(double hx, double hy, double hz);
    // (Nxx, Nyy, Nzz) of the cell, negated when minus is set
    DBL3 SelfFactors(const DBL3& h, bool minus);

    // One element between equal cells at offset (i, j, k) cells from a single-mesh table
    // (entry (a, b, c) at corner offset (a-1, b-1, c-1))
    double Ldia(int i, int j, int k, double h1, double h2, double h3, const VEC<double>& f_vals);
    double Lodia(int i, int j, int k, double h1, double h2, double h3, const VEC<double>& g_vals);

    // Shifted meshes: (cA, cB, cC) offset in the table's own axis order, (nA, nB, nC) cell counts
    double Ldia_shifted(int cA, int cB, int cC, int nA, int nB, int nC, double hA, double hB, double hC,
                        const VEC<double>& f_vals);
    double Lodia_shifted(int cA, int cB, int cC, int nA, int nB, int nC, double hA, double hB, double hC,
                         const VEC<double>& g_vals);
    double Ldia_zshifted_xx_yy(int cA, int cB, int cC, int nA, int nB, int nC, double hA, double hB, double hC,
                               const VEC<double>& f_vals);
    double Ldia_zshifted_zz(int cA, int cB, int cC, int nA, int nB, int nC, double hA, double hB, double hC,
                            const VEC<double>& f_vals);
    double Lodia_zshifted_xy(int cA, int cB, int cC, int nA, int nB, int nC, double hA, double hB, double hC,
                             const VEC<double>& g_vals);
    double Lodia_zshifted_xz_yz(int cA, int cB, int cC, int nA, int nB, int nC, double hA, double hB, double hC,
                                const VEC<double>& g_vals);

    // Single-point elements between equal cells of sides (hx, hy, hz) whose centres are displaced
    // by (x, y, z): no tables.
    double Ldia_single(double x, double y, double z, double hx, double hy, double hz);
    double Lodia_single(double x, double y, double z, double hx, double hy, double hz);
    // (Nxx, Nyy, Nzz) and (Nxy, Nxz, Nyz) at displacement R, negated when minus is set
    DBL3 Ldia_single(const DBL3& R, const DBL3& h, bool minus);
    DBL3 Lodia_single(const DBL3& R, const DBL3& h, bool minus);

    // Different thicknesses: V is the destination cell volume
    double Ldia_shifted_irregular_xx_yy(int cA, int cB, int cC, int nA, int nB, int nC, double V,
                                        const VEC<double>& f_vals, const VEC<double>& f_vals_irr);
    double Ldia_shifted_irregular_zz(int cA, int cB, int cC, int nA, int nB, int nC, double V,
                                     const VEC<double>& f_vals, const VEC<double>& f_vals_irr);
    double Lodia_shifted_irregular_xy(int cA, int cB, int cC, int nA, int nB, int nC, double V,
                                      const VEC<double>& g_vals, const VEC<double>& g_vals_irr);
    double Lodia_shifted_irregular_xz_yz(int cA, int cB, int cC, int nA, int nB, int nC, double V,
                                         const VEC<double>& g_vals, const VEC<double>& g_vals_irr);
    double Ldia_zshifted_irregular_xx_yy(int cA, int cB, int cC, int nA, int nB, int nC, double V,
                                         const VEC<double>& f_vals, const VEC<double>& f_vals_irr);
    double Ldia_zshifted_irregular_zz(int cA, int cB, int cC, int nA, int nB, int nC, double V,
                                      const VEC<double>& f_vals, const VEC<double>& f_vals_irr);
    double Lodia_zshifted_irregular_xy(int cA, int cB, int cC, int nA, int nB, int nC, double V,
                                       const VEC<double>& g_vals, const VEC<double>& g_vals_irr);
    double Lodia_zshifted_irregular_xz_yz(int cA, int cB, int cC, int nA, int nB, int nC, double V,
                                          const VEC<double>& g_vals, const VEC<double>& g_vals_irr);

    // Single-point different-thickness elements: a, b in-plane displacements with spacings hA, hB,
    // c the displacement of the lower faces along z, t_src and t_dst the two thicknesses.
    double Ldia_shifted_irregular_xx_yy_single(double a, double b, double c, double hA, double hB, double t_src,
                                               double t_dst);
    double Lodia_shifted_irregular_xy_single(double a, double b, double c, double hA, double hB, double t_src,
                                             double t_dst);
    double Ldia_shifted_irregular_zz_single(double c, double b, double a, double t_src, double t_dst, double hB,
                                            double hA);
    double Lodia_shifted_irregular_xz_yz_single(double a, double c, double b, double hA, double t_src, double t_dst,
                                                double hB);

    ///////////////////////////////////////////////////////////////////////////////////////////////
    // Tables (sized with every entry 0, then filled; false when a table cannot be allocated)

    bool fill_f_vals(INT3 n, DBL3 hRatios, int asymptotic_distance);
    bool fill_g_vals(INT3 n, DBL3 hRatios, int asymptotic_distance);
    bool fill_g2D_vals(INT3 n, DBL3 hRatios, int asymptotic_distance);

    bool fill_f_vals_shifted(INT3 n, DBL3 h, DBL3 shift);
    bool fill_g_vals_shifted(INT3 n, DBL3 h, DBL3 shift);
    bool fill_f_vals_zshifted(INT3 n, DBL3 h, DBL3 shift, int asymptotic_distance);
    bool fill_g_vals_zshifted(INT3 n, DBL3 h, DBL3 shift, int asymptotic_distance);

    bool fill_f_vals_shifted_irregular(INT3 n, DBL3 h_src, DBL3 h_dst, DBL3 shift);
    bool fill_g_vals_shifted_irregular(INT3 n, DBL3 h_src, DBL3 h_dst, DBL3 shift);
    // these write the in-plane counts cut at the asymptotic distance back into n
    bool fill_f_vals_zshifted_irregular(INT3& n, DBL3 h_src, DBL3 h_dst, DBL3 shift, int asymptotic_distance);
    bool fill_g_vals_zshifted_irregular(INT3& n, DBL3 h_src, DBL3 h_dst, DBL3 shift, int asymptotic_distance);

    // all twelve tables are empty (as they are between calculations)
    bool tables_empty() const;
    // largest extent along any axis of any table (0 when all are empty)
    int largest_table_extent() const;

    ///////////////////////////////////////////////////////////////////////////////////////////////
    // Single mesh: n cell counts, N padded grid (N >= 2n - 1 along every axis the loops run over)

    bool CalcTens2D_Ldia(VEC<DBL3>& Ddiag, INT3 n, INT3 N, DBL3 hRatios, bool include_self_demag, bool minus,
                         int asymptotic_distance);
    // Nxy alone, N.x * N.y values
    bool CalcTens2D_Lodia(std::vector<double>& Dodiag, INT3 n, INT3 N, DBL3 hRatios, bool minus,
                          int asymptotic_distance);
    bool CalcTens3D_Ldia(VEC<DBL3>& Ddiag, INT3 n, INT3 N, DBL3 hRatios, bool include_self_demag, bool minus,
                         int asymptotic_distance);
    bool CalcTens3D_Lodia(VEC<DBL3>& Dodiag, INT3 n, INT3 N, DBL3 hRatios, bool minus, int asymptotic_distance);

    ///////////////////////////////////////////////////////////////////////////////////////////////
    // Single mesh with periodic images (image numbers used by magnitude; a nonzero one requires
    // asymptotic_distance > 0, else false)

    bool CalcTens2D_Ldia_PBC(VEC<DBL3>& Ddiag, INT3 N, DBL3 h, bool minus, int asymptotic_distance, int x_images,
                             int y_images, int z_images);
    bool CalcTens2D_Lodia_PBC(std::vector<double>& Dodiag, INT3 N, DBL3 h, bool minus, int asymptotic_distance,
                              int x_images, int y_images, int z_images);
    bool CalcTens3D_Ldia_PBC(VEC<DBL3>& Ddiag, INT3 N, DBL3 h, bool minus, int asymptotic_distance, int x_images,
                             int y_images, int z_images);
    bool CalcTens3D_Lodia_PBC(VEC<DBL3>& Dodiag, INT3 N, DBL3 h, bool minus, int asymptotic_distance, int x_images,
                              int y_images, int z_images);

    // Self factors of one cell of a mesh of n cells with its periodic images; h in any unit.
    DBL3 SelfFactorsPeriodic(DBL3 h, DBL3 n, INT3 images, bool minus);

    ///////////////////////////////////////////////////////////////////////////////////////////////
    // Shifted meshes of equal cells: shift = destination origin - source origin

    bool CalcTens2D_Shifted_Ldia(VEC<DBL3>& Ddiag, INT3 n, INT3 N, DBL3 h, DBL3 shift, bool minus,
                                 int asymptotic_distance);
    bool CalcTens2D_Shifted_Lodia(VEC<DBL3>& Dodiag, INT3 n, INT3 N, DBL3 h, DBL3 shift, bool minus,
                                  int asymptotic_distance);
    bool CalcTens3D_Shifted_Ldia(VEC<DBL3>& Ddiag, INT3 n, INT3 N, DBL3 h, DBL3 shift, bool minus,
                                 int asymptotic_distance);
    bool CalcTens3D_Shifted_Lodia(VEC<DBL3>& Dodiag, INT3 n, INT3 N, DBL3 h, DBL3 shift, bool minus,
                                  int asymptotic_distance);

    bool CalcTens2D_Shifted_Ldia_PBC(VEC<DBL3>& Ddiag, INT3 N, DBL3 h, DBL3 shift, bool minus,
                                     int asymptotic_distance, int x_images, int y_images, int z_images);
    bool CalcTens2D_Shifted_Lodia_PBC(VEC<DBL3>& Dodiag, INT3 N, DBL3 h, DBL3 shift, bool minus,
                                      int asymptotic_distance, int x_images, int y_images, int z_images);
    bool CalcTens3D_Shifted_Ldia_PBC(VEC<DBL3>& Ddiag, INT3 N, DBL3 h, DBL3 shift, bool minus,
                                     int asymptotic_distance, int x_images, int y_images, int z_images);
    bool CalcTens3D_Shifted_Lodia_PBC(VEC<DBL3>& Dodiag, INT3 N, DBL3 h, DBL3 shift, bool minus,
                                      int asymptotic_distance, int x_images, int y_images, int z_images);

    ///////////////////////////////////////////////////////////////////////////////////////////////
    // One-cell-thick meshes of different cell sizes: the in-plane grid is the destination's, the
    // source cell enters by its thickness; shift = destination start - source start (lower faces)

    bool CalcTens2D_Shifted_Irregular_Ldia(VEC<DBL3>& Ddiag, INT3 n, INT3 N, DBL3 h_src, DBL3 h_dst, DBL3 shift,
                                           bool minus, int asymptotic_distance);
    bool CalcTens2D_Shifted_Irregular_Lodia(VEC<DBL3>& Dodiag, INT3 n, INT3 N, DBL3 h_src, DBL3 h_dst, DBL3 shift,
                                            bool minus, int asymptotic_distance);
    bool CalcTens2D_Shifted_Irregular_Ldia_PBC(VEC<DBL3>& Ddiag, INT3 N, DBL3 h_src, DBL3 h_dst, DBL3 shift,
                                               bool minus, int asymptotic_distance, int x_images, int y_images,
                                               int z_images);
    bool CalcTens2D_Shifted_Irregular_Lodia_PBC(VEC<DBL3>& Dodiag, INT3 N, DBL3 h_src, DBL3 h_dst, DBL3 shift,
                                                bool minus, int asymptotic_distance, int x_images, int y_images,
                                                int z_images);

private:
    // grow the scratch sets to the thread count of the coming parallel loops
    void fit_scratch();
    // the calling thread's slot of a scratch set, or the fallback when the set has no slot for it
    static double* slot(std::vector<std::vector<double>>& set, double* fallback);

    template <demag_formula::Newell K>
    bool fill_tables(VEC<double>* const* tables, int count, const std::vector<double>* coords);
    template <demag_formula::Newell K>
    bool fill_regular(VEC<double>* const* tables, int count, INT3 lo, INT3 hi, DBL3 h, DBL3 shift);
    template <demag_formula::Newell K>
    bool fill_irregular(INT3 lo, INT3 hi, DBL3 h_src, DBL3 h_dst, DBL3 shift);

    void clear_tables();

    template <demag_formula::Newell K>
    double stencil27(const VEC<double>& table, int a, int b, int c, double h1, double h2, double h3);
    double stencil36(const VEC<double>& table, const VEC<double>& irr_table, int a, int b, int c, int plane_axis,
                     double V);
    template <demag_formula::Newell K>
    double point27(double x, double y, double z, double hx, double hy, double hz);

    template <bool Diag, typename Out>
    bool single_mesh(Out* out, INT3 n, INT3 N, DBL3 h, bool minus, int asymptotic_distance, INT3 images,
                     bool xy_only);
    template <bool Diag>
    bool shifted(VEC<DBL3>& out, INT3 n, INT3 N, DBL3 h, DBL3 shift, bool minus, int asymptotic_distance,
                 bool three_d);
    template <bool Diag>
    bool shifted_pbc(VEC<DBL3>& out, INT3 N, DBL3 h, DBL3 shift, bool minus, int asymptotic_distance, INT3 images,
                     bool three_d);
    template <bool Diag>
    bool irregular(VEC<DBL3>& out, INT3 n, INT3 N, DBL3 h_src, DBL3 h_dst, DBL3 shift, bool minus,
                   int asymptotic_distance);
    template <bool Diag>
    bool irregular_pbc(VEC<DBL3>& out, INT3 N, DBL3 h_src, DBL3 h_dst, DBL3 shift, bool minus,
                       int asymptotic_distance, INT3 images);
};
