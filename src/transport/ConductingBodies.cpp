#include "transport/ConductingBodies.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace conducting_bodies {

// disjoint sets over the cells of every grid, by their joint numbering
class CellSets {
public:
    explicit CellSets(std::size_t cells) : parent(cells) { std::iota(parent.begin(), parent.end(), std::uint32_t(0)); }

    std::uint32_t root(std::size_t cell)
    {
        std::uint32_t c = static_cast<std::uint32_t>(cell);
        while (parent[c] != c) {
            parent[c] = parent[parent[c]];
            c = parent[c];
        }
        return c;
    }
    void join(std::size_t cell_a, std::size_t cell_b)
    {
        const std::uint32_t a = root(cell_a), b = root(cell_b);
        if (a != b) parent[a < b ? b : a] = a < b ? a : b;
    }

private:
    // (the cells of every grid are numbered by int: their count fits 32 bits)
    std::vector<std::uint32_t> parent;
};

bool has_cells(const VEC_VC<double>* V) { return V && V->linear_size() && V->ngbrFlags.size() == V->linear_size(); }

// the neighbours of every non-empty cell of one grid joined (a periodic partner at the + end)
void join_inside(CellSets& sets, const VEC_VC<double>& V, std::size_t first)
{
    const int nx = static_cast<int>(V.n.x), ny = static_cast<int>(V.n.y), nz = static_cast<int>(V.n.z);
    const int nxy = nx * ny;
    const int* flags = V.ngbrFlags.data();
    for (int k = 0; k < nz; k++)
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++) {
                const int idx = i + nx * j + nxy * k;
                const int f = flags[idx];
                if (!(f & NGBR_NOTEMPTY)) continue;
                if (f & NGBR_PX) sets.join(first + idx, first + idx + 1);
                if (f & NGBR_PY) sets.join(first + idx, first + idx + nx);
                if (f & NGBR_PZ) sets.join(first + idx, first + idx + nxy);
                if ((f & NGBR_PBCX) && i == nx - 1) sets.join(first + idx, first + idx - (nx - 1));
                if ((f & NGBR_PBCY) && j == ny - 1) sets.join(first + idx, first + idx - (ny - 1) * nx);
                if ((f & NGBR_PBCZ) && k == nz - 1) sets.join(first + idx, first + idx - (nz - 1) * nxy);
            }
}

// The cells of two grids whose rectangles touch over an area (their intersection flat along
// exactly one axis) joined where their faces on the contact plane overlap over an area: every
// pair of non-empty cells of the two layers at the plane that face each other, whole or in part.
void join_across(CellSets& sets, const VEC_VC<double>& P, std::size_t first_p, const VEC_VC<double>& Q, std::size_t first_q)
{
    constexpr double eps = 1e-12;
    const double ps[3] = {P.rect.s.x, P.rect.s.y, P.rect.s.z}, pe[3] = {P.rect.e.x, P.rect.e.y, P.rect.e.z};
    const double qs[3] = {Q.rect.s.x, Q.rect.s.y, Q.rect.s.z}, qe[3] = {Q.rect.e.x, Q.rect.e.y, Q.rect.e.z};
    double lo[3], hi[3];
    int flat = -1, flats = 0;
    for (int a = 0; a < 3; a++) {
        lo[a] = std::max(ps[a], qs[a]);
        hi[a] = std::min(pe[a], qe[a]);
        if (!(hi[a] - lo[a] > -eps)) return;
        if (hi[a] - lo[a] < eps) {
            flat = a;
            flats++;
        }
    }
    if (flats != 1) return;
    const int a = flat, b1 = (a + 1) % 3, b2 = (a + 2) % 3;
    const double ph[3] = {P.h.x, P.h.y, P.h.z}, qh[3] = {Q.h.x, Q.h.y, Q.h.z};
    const int pn[3] = {static_cast<int>(P.n.x), static_cast<int>(P.n.y), static_cast<int>(P.n.z)};
    const int qn[3] = {static_cast<int>(Q.n.x), static_cast<int>(Q.n.y), static_cast<int>(Q.n.z)};
    // the layer of each grid at the plane: P's + face when the plane is its end
    const bool p_plus = std::fabs(pe[a] - lo[a]) < eps;
    const int p_layer = p_plus ? pn[a] - 1 : 0, q_layer = p_plus ? 0 : qn[a] - 1;

    // the cells of a grid along axis b overlapping [x0, x1] over a length
    auto range = [eps](double s, double h, int n, double x0, double x1, int& c0, int& c1) {
        c0 = std::max(0, static_cast<int>(std::floor((x0 - s) / h)));
        c1 = std::min(n - 1, static_cast<int>(std::floor((x1 - s) / h)));
        while (c0 <= c1 && s + (c0 + 1) * h - x0 <= eps) c0++;
        while (c1 >= c0 && x1 - (s + c1 * h) <= eps) c1--;
    };
    auto index = [](const int n[3], int axis, int layer, int b1, int u, int b2, int v) {
        int ijk[3];
        ijk[axis] = layer;
        ijk[b1] = u;
        ijk[b2] = v;
        return ijk[0] + n[0] * (ijk[1] + n[1] * ijk[2]);
    };
    int pu0, pu1, pv0, pv1;
    range(ps[b1], ph[b1], pn[b1], lo[b1], hi[b1], pu0, pu1);
    range(ps[b2], ph[b2], pn[b2], lo[b2], hi[b2], pv0, pv1);
    for (int v = pv0; v <= pv1; v++)
        for (int u = pu0; u <= pu1; u++) {
            const int pc = index(pn, a, p_layer, b1, u, b2, v);
            if (!(P.ngbrFlags[pc] & NGBR_NOTEMPTY)) continue;
            // this cell's face within the contact, and Q's cells under it
            const double x0 = std::max(lo[b1], ps[b1] + u * ph[b1]), x1 = std::min(hi[b1], ps[b1] + (u + 1) * ph[b1]);
            const double y0 = std::max(lo[b2], ps[b2] + v * ph[b2]), y1 = std::min(hi[b2], ps[b2] + (v + 1) * ph[b2]);
            int qu0, qu1, qv0, qv1;
            range(qs[b1], qh[b1], qn[b1], x0, x1, qu0, qu1);
            range(qs[b2], qh[b2], qn[b2], y0, y1, qv0, qv1);
            for (int qv = qv0; qv <= qv1; qv++)
                for (int qu = qu0; qu <= qu1; qu++) {
                    const int qc = index(qn, a, q_layer, b1, qu, b2, qv);
                    if (Q.ngbrFlags[qc] & NGBR_NOTEMPTY) sets.join(first_p + pc, first_q + qc);
                }
        }
}

}  // namespace conducting_bodies

void ConductingBodies::clear()
{
    offset.clear();
    label.clear();
    body_conducts.clear();
}

void ConductingBodies::build(const std::vector<const VEC_VC<double>*>& grids, const std::vector<char>& conducting)
{
    using namespace conducting_bodies;
    clear();
    offset.assign(grids.size() + 1, 0);
    for (std::size_t m = 0; m < grids.size(); m++) offset[m + 1] = offset[m] + (has_cells(grids[m]) ? grids[m]->linear_size() : 0);
    CellSets sets(offset.back());
    for (std::size_t m = 0; m < grids.size(); m++)
        if (has_cells(grids[m])) join_inside(sets, *grids[m], offset[m]);

    // across the contacts of meshes that conduct
    auto conducts = [&](std::size_t m) { return m < conducting.size() && conducting[m]; };
    for (std::size_t p = 0; p < grids.size(); p++)
        for (std::size_t q = p + 1; q < grids.size(); q++)
            if (has_cells(grids[p]) && has_cells(grids[q]) && conducts(p) && conducts(q))
                join_across(sets, *grids[p], offset[p], *grids[q], offset[q]);

    // the bodies numbered in the order of their first cells
    label.assign(offset.back(), -1);
    std::vector<int> body_of_root(offset.back(), -1);
    for (std::size_t m = 0; m < grids.size(); m++) {
        if (!has_cells(grids[m])) continue;
        const int* flags = grids[m]->ngbrFlags.data();
        for (std::size_t idx = 0; idx < grids[m]->linear_size(); idx++) {
            if (!(flags[idx] & NGBR_NOTEMPTY)) continue;
            const std::uint32_t r = sets.root(offset[m] + idx);
            if (body_of_root[r] < 0) {
                body_of_root[r] = count();
                body_conducts.push_back(conducts(m) ? 1 : 0);
            }
            label[offset[m] + idx] = body_of_root[r];
        }
    }
}
