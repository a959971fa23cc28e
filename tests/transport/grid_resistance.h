#pragma once

// An independent finite-volume solution of the potential on a set of box cells (of any sizes and
// conductivities) between two electrodes: each pair of cells sharing a face is joined by the
// conductance of their two half cells in series over the shared area, each cell face lying on an
// electrode plane inside the electrode's rectangle by that of its half cell to the electrode's
// potential. Solved by elimination; the result is the current into the second electrode.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Rect.h"

namespace grid_resistance {

// The solution of the n equations of the augmented n x (n + 1) matrix a (the right-hand sides in
// its last column) by Gaussian elimination without pivoting: the matrices of conductances here
// are symmetric and diagonally dominant. a is changed.
inline std::vector<double> solve_augmented(std::vector<std::vector<double>>& a)
{
    const int n = static_cast<int>(a.size());
    for (int c = 0; c < n; c++)
        for (int r = c + 1; r < n; r++) {
            if (a[r][c] == 0.0) continue;
            const double f = a[r][c] / a[c][c];
            for (int k = c; k <= n; k++) a[r][k] -= f * a[c][k];
        }
    std::vector<double> v(n);
    for (int r = n - 1; r >= 0; r--) {
        double sum = a[r][n];
        for (int k = r + 1; k < n; k++) sum -= a[r][k] * v[k];
        v[r] = sum / a[r][r];
    }
    return v;
}

struct Cell {
    Rect r;
    double sigma;
};

// the cells of a mesh rectangle of cells of size h and conductivity sigma
inline void add_mesh(std::vector<Cell>& cells, const Rect& mesh, const DBL3& h, double sigma)
{
    const int nx = static_cast<int>(std::lround((mesh.e.x - mesh.s.x) / h.x)), ny = static_cast<int>(std::lround((mesh.e.y - mesh.s.y) / h.y)),
              nz = static_cast<int>(std::lround((mesh.e.z - mesh.s.z) / h.z));
    for (int k = 0; k < nz; k++)
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++) {
                const DBL3 s = mesh.s + DBL3(i * h.x, j * h.y, k * h.z);
                cells.push_back({Rect(s, s + h), sigma});
            }
}

// the current into electrode 1 (potential V1) from electrode 0 (potential V0); each electrode is
// a flat rectangle (zero extent along its normal)
inline double current(const std::vector<Cell>& cells, const Rect& e0, double V0, const Rect& e1, double V1)
{
    const int n = static_cast<int>(cells.size());
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    constexpr double tol = 1e-15;
    auto lo = [](const Rect& r, int ax) { return ax == 0 ? r.s.x : (ax == 1 ? r.s.y : r.s.z); };
    auto hi = [](const Rect& r, int ax) { return ax == 0 ? r.e.x : (ax == 1 ? r.e.y : r.e.z); };
    // the area two rectangles share across axis ax
    auto shared = [&](const Rect& p, const Rect& q, int ax) {
        double area = 1.0;
        for (int b = 0; b < 3; b++) {
            if (b == ax) continue;
            area *= std::max(0.0, std::min(hi(p, b), hi(q, b)) - std::max(lo(p, b), lo(q, b)));
        }
        return area;
    };
    // the conductance of cell c to a face of it lying on the electrode, along axis ax
    auto to_electrode = [&](const Cell& c, const Rect& e, int ax) {
        const double plane = lo(e, ax);
        const bool on_face = std::fabs(lo(c.r, ax) - plane) < tol || std::fabs(hi(c.r, ax) - plane) < tol;
        if (!on_face) return 0.0;
        return 2.0 * c.sigma * shared(c.r, e, ax) / (hi(c.r, ax) - lo(c.r, ax));
    };
    auto normal_of = [&](const Rect& e) { return std::fabs(hi(e, 0) - lo(e, 0)) < tol ? 0 : (std::fabs(hi(e, 1) - lo(e, 1)) < tol ? 1 : 2); };
    const int ax0 = normal_of(e0), ax1 = normal_of(e1);

    for (int p = 0; p < n; p++) {
        const Cell& c = cells[p];
        for (int q = 0; q < n; q++) {
            if (q == p) continue;
            const Cell& d = cells[q];
            for (int ax = 0; ax < 3; ax++) {
                const bool touch = std::fabs(hi(c.r, ax) - lo(d.r, ax)) < tol || std::fabs(lo(c.r, ax) - hi(d.r, ax)) < tol;
                if (!touch) continue;
                const double area = shared(c.r, d.r, ax);
                if (area <= 0.0) continue;
                const double g =
                    area / ((hi(c.r, ax) - lo(c.r, ax)) / (2.0 * c.sigma) + (hi(d.r, ax) - lo(d.r, ax)) / (2.0 * d.sigma));
                a[p][p] += g;
                a[p][q] -= g;
            }
        }
        const double g0 = to_electrode(c, e0, ax0), g1 = to_electrode(c, e1, ax1);
        a[p][p] += g0 + g1;
        a[p][n] += g0 * V0 + g1 * V1;
    }
    const std::vector<double> v = solve_augmented(a);
    double I = 0.0;
    for (int p = 0; p < n; p++) I += to_electrode(cells[p], e1, ax1) * (V1 - v[p]);
    return -I;
}

// The current through the electrodes on the +x face of a grid of nx x ny cells (uniform along z)
// whose face cells hold the electrode potentials right[j] (and the -x face cells left[j]; NaN for
// none), by the finite-volume balance of every cell (the conductance sigma A / h between
// neighbours, twice that between a face cell and its electrode), solved by elimination: the
// current from the conductor into the electrodes of the +x face at potential D.
inline double face_current(int nx, int ny, double hx, double hy, double hz, double sigma, const std::vector<double>& left, const std::vector<double>& right,
                    double D)
{
    const int n = nx * ny;
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    const double gx = sigma * hy * hz / hx, gy = sigma * hx * hz / hy;
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            std::vector<double>& row = a[i + nx * j];
            auto link = [&](int other, double g) {
                row[i + nx * j] += g;
                row[other] -= g;
            };
            if (i > 0) link(i - 1 + nx * j, gx);
            if (i < nx - 1) link(i + 1 + nx * j, gx);
            if (j > 0) link(i + nx * (j - 1), gy);
            if (j < ny - 1) link(i + nx * (j + 1), gy);
            if (i == 0 && !std::isnan(left[j])) row[i + nx * j] += 2 * gx, row[n] += 2 * gx * left[j];
            if (i == nx - 1 && !std::isnan(right[j])) row[i + nx * j] += 2 * gx, row[n] += 2 * gx * right[j];
        }
    const std::vector<double> v = solve_augmented(a);
    double I = 0.0;
    for (int j = 0; j < ny; j++)
        if (right[j] == D) I += 2 * gx * (v[nx - 1 + nx * j] - D);
    return I;
}

}  // namespace grid_resistance
