#pragma once

// Contact faces between meshes of one grid (the electrical or the thermal grid): where the
// rectangles of two meshes touch over an area, every boundary cell of one meets one or more
// boundary cells of the other across the shared plane. Each such pair of cells, with the area
// over which their faces overlap, is one contact face: a finite-volume face like the faces
// between cells of one mesh, whose flux is computed once and given with opposite signs to the
// two cells. Nothing needs the other mesh to cover a whole cell face, to be more than one cell
// deep, or to have the same cell sizes.
//
// build_contact_pieces lists the faces of a set of meshes; ContactFaces holds them as seen from
// one mesh, grouped by the six faces of its box and by the cells of each face, so that a pass
// over the mesh finds the faces of a cell from its index in a few reads, on the CPU and, as flat
// arrays, on the device.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/VEC_VC.h"

// One face between a non-empty boundary cell of one grid and a non-empty cell of another across a shared plane,
// where their rectangles touch over an area (an edge or a point gives no piece).
struct ContactPiece {
    int grid_a, cell_a, grid_b, cell_b;  // indices into the list of grids given, and cell indices in them
    int axis;                            // 0 x, 1 y, 2 z: the normal of the shared plane
    int side;                            // +1: grid_b lies on the + side of grid_a along axis, -1 the - side
    double area;                         // in-plane overlap area of the two cells' faces (m^2)
    double d_a, d_b;                     // half-widths of the two cells along axis (m)
    DBL3 centre;                         // centre of the overlap on the shared plane (absolute, m)
};

// A contact face seen from one of its two cells ("self").
struct ContactLink {
    int cell;              // the cell of this grid
    int other_grid;        // the other grid, as an index into the list given to build_contact_pieces
    int other_cell;        // the cell of the other grid
    int axis;              // normal of the face: 0 x, 1 y, 2 z
    int side;              // +1: the other cell lies on the + side of this one along axis, -1 the - side
    int piece;             // index of the face in the list of build_contact_pieces
    double area;           // overlap area (m^2)
    double d_self, d_other;  // half-widths of this cell and of the other cell along axis (m)
    DBL3 centre;           // centre of the overlap on the shared plane (absolute, m)
};

// Conductance of one contact face: area / (d_a/k_a + d_b/k_b), k the conductivity of each cell
// (electrical conductivity, spin diffusion constant or thermal conductivity). Zero where either
// cell does not conduct.
template <typename R>
TAVIK_HD inline R contact_face_conductance(R area, R d_a, R k_a, R d_b, R k_b)
{
    if (!(k_a > R(0)) || !(k_b > R(0))) return R(0);
    return area / (d_a / k_a + d_b / k_b);
}

// The face of a mesh box (0 -x, 1 +x, 2 -y, 3 +y, 4 -z, 5 +z) for a normal axis and the side the
// neighbour lies on
TAVIK_HD inline int contact_face_of(int axis, int side) { return 2 * axis + (side > 0 ? 1 : 0); }

// The index of cell (i, j, k) in the table of face f of a mesh of nx x ny x nz cells, numbered as
// the Dirichlet faces are: x faces j + ny k, y faces i + nx k, z faces i + nx j
TAVIK_HD inline int contact_face_cell(int f, int i, int j, int k, int nx, int ny)
{
    return f < 2 ? j + ny * k : (f < 4 ? i + nx * k : i + nx * j);
}

// The contact faces of one mesh, grouped by the faces of its box and the cells of each face.
struct ContactFaces {
    int nx = 0, ny = 0, nz = 0;
    // start of face f's table in offsets, or -1 where face f has no contact; the table has one
    // entry per cell of that face plus one: the links of face cell c are links[offsets[base + c]]
    // up to links[offsets[base + c + 1]]
    int face_base[6] = { -1, -1, -1, -1, -1, -1 };
    std::vector<int> offsets;
    std::vector<ContactLink> links;
    // the distinct cells with at least one contact face, ascending
    std::vector<int> cells;

    bool empty() const { return links.empty(); }

    int face_cells(int f) const { return f < 2 ? ny * nz : (f < 4 ? nx * nz : nx * ny); }

    // calls fn(link) for every contact face of cell idx
    template <typename Fn>
    void for_each_link(int idx, const Fn& fn) const
    {
        if (links.empty()) return;
        const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
        const int at[6] = { i == 0, i == nx - 1, j == 0, j == ny - 1, k == 0, k == nz - 1 };
        for (int f = 0; f < 6; f++) {
            if (!at[f] || face_base[f] < 0) continue;
            const int* o = offsets.data() + face_base[f] + contact_face_cell(f, i, j, k, nx, ny);
            for (int l = o[0]; l < o[1]; l++) fn(links[l]);
        }
    }

    // the range [first, last) of links of cell idx on face f (empty where there are none)
    void face_range(int idx, int f, int& first, int& last) const
    {
        first = last = 0;
        if (face_base[f] < 0) return;
        const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
        const bool at = f == 0 ? i == 0 : f == 1 ? i == nx - 1 : f == 2 ? j == 0 : f == 3 ? j == ny - 1 : f == 4 ? k == 0 : k == nz - 1;
        if (!at) return;
        const int* o = offsets.data() + face_base[f] + contact_face_cell(f, i, j, k, nx, ny);
        first = o[0];
        last = o[1];
    }

    // the total overlap area of the contact faces of cell idx on face f
    double covered_area(int idx, int f) const
    {
        int a, b;
        face_range(idx, f, a, b);
        double s = 0.0;
        for (int l = a; l < b; l++) s += links[l].area;
        return s;
    }
};

namespace vc_contact_detail {

// One overlap of a cell of mesh A and a cell of mesh B along one in-plane axis
struct Overlap1D {
    int ia, ib;
    double length;
    double mid;  // middle of the overlap
};

// The overlaps along one axis of A's cells (start sa, size ha, na cells) and B's, within [lo, hi]
inline std::vector<Overlap1D> overlaps_1d(double sa, double ha, int na, double sb, double hb, int nb, double lo, double hi)
{
    std::vector<Overlap1D> out;
    // a length below this is a touching corner, not an area
    const double tiny = 1e-6 * std::min(ha, hb);
    auto first_cell = [](double s, double h, int n, double x) {
        int c = static_cast<int>(std::floor((x - s) / h));
        return std::clamp(c, 0, n - 1);
    };
    int ia = first_cell(sa, ha, na, lo), ib = first_cell(sb, hb, nb, lo);
    while (ia < na && ib < nb) {
        const double a0 = sa + ia * ha, a1 = sa + (ia + 1) * ha;
        const double b0 = sb + ib * hb, b1 = sb + (ib + 1) * hb;
        const double s = std::max({ a0, b0, lo }), e = std::min({ a1, b1, hi });
        if (e - s > tiny) out.push_back({ ia, ib, e - s, 0.5 * (s + e) });
        if (std::min(a1, b1) >= hi - tiny) break;
        // step the cell that ends first (both where they end together)
        if (a1 < b1 - tiny) ia++;
        else if (b1 < a1 - tiny) ib++;
        else {
            ia++;
            ib++;
        }
    }
    return out;
}

} // namespace vc_contact_detail

// every piece between every pair of grids, each listed once (grid_a < grid_b); grids that are
// null or unsized are skipped
template <typename VType>
std::vector<ContactPiece> build_contact_pieces(const std::vector<const VEC_VC<VType>*>& grids)
{
    using vc_contact_detail::overlaps_1d;
    std::vector<ContactPiece> pieces;
    constexpr double eps = 1e-12;

    auto usable = [](const VEC_VC<VType>* g) { return g && g->n.dim() > 0 && g->ngbrFlags.size() == g->n.dim(); };

    for (int ga = 0; ga < static_cast<int>(grids.size()); ga++) {
        const VEC_VC<VType>* A = grids[ga];
        if (!usable(A)) continue;
        for (int gb = ga + 1; gb < static_cast<int>(grids.size()); gb++) {
            const VEC_VC<VType>* B = grids[gb];
            if (!usable(B) || B == A) continue;

            const double as[3] = { A->rect.s.x, A->rect.s.y, A->rect.s.z }, ae[3] = { A->rect.e.x, A->rect.e.y, A->rect.e.z };
            const double bs[3] = { B->rect.s.x, B->rect.s.y, B->rect.s.z }, be[3] = { B->rect.e.x, B->rect.e.y, B->rect.e.z };
            const double ha[3] = { A->h.x, A->h.y, A->h.z }, hb[3] = { B->h.x, B->h.y, B->h.z };
            const int na[3] = { (int)A->n.x, (int)A->n.y, (int)A->n.z }, nb[3] = { (int)B->n.x, (int)B->n.y, (int)B->n.z };

            double lo[3], hi[3];
            bool apart = false;
            int flat_axis = -1, flat_count = 0;
            for (int a = 0; a < 3; a++) {
                lo[a] = std::max(as[a], bs[a]);
                hi[a] = std::min(ae[a], be[a]);
                if (hi[a] - lo[a] < -eps) apart = true;
                else if (hi[a] - lo[a] < eps) {
                    flat_axis = a;
                    flat_count++;
                }
            }
            // touching over an area: exactly one flat axis (two or three: an edge or a point;
            // none: the meshes overlap in volume, which is no contact)
            if (apart || flat_count != 1) continue;

            const int ax = flat_axis, u = (ax + 1) % 3, v = (ax + 2) % 3;
            const double plane = 0.5 * (lo[ax] + hi[ax]);
            // B on the + side of A: A's + face is the plane
            const int side = std::fabs(ae[ax] - plane) < std::fabs(as[ax] - plane) ? +1 : -1;
            const int layer_a = side > 0 ? na[ax] - 1 : 0, layer_b = side > 0 ? 0 : nb[ax] - 1;

            const auto ou = overlaps_1d(as[u], ha[u], na[u], bs[u], hb[u], nb[u], lo[u], hi[u]);
            const auto ov = overlaps_1d(as[v], ha[v], na[v], bs[v], hb[v], nb[v], lo[v], hi[v]);

            auto cell_of = [](int axis, int layer, int iu, int iv, const int n[3]) {
                int c[3];
                c[axis] = layer;
                c[(axis + 1) % 3] = iu;
                c[(axis + 2) % 3] = iv;
                return c[0] + (c[1] + c[2] * n[1]) * n[0];
            };

            for (const auto& pv : ov)
                for (const auto& pu : ou) {
                    const int ca = cell_of(ax, layer_a, pu.ia, pv.ia, na), cb = cell_of(ax, layer_b, pu.ib, pv.ib, nb);
                    if (!(A->ngbrFlags[ca] & NGBR_NOTEMPTY) || !(B->ngbrFlags[cb] & NGBR_NOTEMPTY)) continue;
                    double c[3];
                    c[ax] = plane;
                    c[u] = pu.mid;
                    c[v] = pv.mid;
                    pieces.push_back({ ga, ca, gb, cb, ax, side, pu.length * pv.length, 0.5 * ha[ax], 0.5 * hb[ax], DBL3(c[0], c[1], c[2]) });
                }
        }
    }
    return pieces;
}

// The pieces seen from grid g (of the list given to build_contact_pieces), whose cell counts are
// nx, ny, nz, grouped by face and by cell
inline ContactFaces contact_faces_of(const std::vector<ContactPiece>& pieces, int g, int nx, int ny, int nz)
{
    ContactFaces cf;
    cf.nx = nx;
    cf.ny = ny;
    cf.nz = nz;

    // links per face, with their face cell
    std::vector<std::pair<int, ContactLink>> per_face[6];
    for (int p = 0; p < static_cast<int>(pieces.size()); p++) {
        const ContactPiece& q = pieces[p];
        ContactLink l;
        if (q.grid_a == g) l = { q.cell_a, q.grid_b, q.cell_b, q.axis, q.side, p, q.area, q.d_a, q.d_b, q.centre };
        else if (q.grid_b == g) l = { q.cell_b, q.grid_a, q.cell_a, q.axis, -q.side, p, q.area, q.d_b, q.d_a, q.centre };
        else continue;
        const int f = contact_face_of(l.axis, l.side);
        const int i = l.cell % nx, j = (l.cell / nx) % ny, k = l.cell / (nx * ny);
        per_face[f].push_back({ contact_face_cell(f, i, j, k, nx, ny), l });
    }

    for (int f = 0; f < 6; f++) {
        auto& lst = per_face[f];
        if (lst.empty()) continue;
        // by face cell, and within a cell in the order of the pieces
        std::stable_sort(lst.begin(), lst.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const int nfc = cf.face_cells(f);
        cf.face_base[f] = static_cast<int>(cf.offsets.size());
        cf.offsets.resize(cf.offsets.size() + nfc + 1);
        int* o = cf.offsets.data() + cf.face_base[f];
        size_t pos = 0;
        for (int c = 0; c <= nfc; c++) {
            o[c] = static_cast<int>(cf.links.size() + pos);
            while (pos < lst.size() && lst[pos].first == c) pos++;
        }
        for (auto& e : lst) cf.links.push_back(e.second);
    }

    for (const auto& l : cf.links) cf.cells.push_back(l.cell);
    std::sort(cf.cells.begin(), cf.cells.end());
    cf.cells.erase(std::unique(cf.cells.begin(), cf.cells.end()), cf.cells.end());
    return cf;
}

// The pieces of every grid, one ContactFaces per grid (empty for a null or unsized grid)
template <typename VType>
std::vector<ContactFaces> contact_faces_of_all(const std::vector<ContactPiece>& pieces, const std::vector<const VEC_VC<VType>*>& grids)
{
    std::vector<ContactFaces> out(grids.size());
    for (int g = 0; g < static_cast<int>(grids.size()); g++) {
        if (!grids[g] || grids[g]->n.dim() == 0) continue;
        out[g] = contact_faces_of(pieces, g, (int)grids[g]->n.x, (int)grids[g]->n.y, (int)grids[g]->n.z);
    }
    return out;
}

// The contact faces of one mesh as flat arrays, for the passes on the host and the device: per
// link (in the order of ContactFaces::links) the other mesh, its cell and a weight, and per mesh
// a pointer to its values. A pass adds, for each contact face of a cell, weight * (the other
// cell's value) to the cell's neighbour sum and weight to its own weight (ContactTerms).
struct ContactArrays {
    std::vector<int> offsets;                     // as ContactFaces::offsets
    std::vector<int> other_grid, other_cell;      // per link
    std::vector<int> link_cell;                   // per link: this mesh's cell
    int face_base[6] = { -1, -1, -1, -1, -1, -1 };
    int nx = 0, ny = 0, nz = 0;

    void take(const ContactFaces& cf)
    {
        offsets = cf.offsets;
        for (int f = 0; f < 6; f++) face_base[f] = cf.face_base[f];
        nx = cf.nx, ny = cf.ny, nz = cf.nz;
        other_grid.resize(cf.links.size());
        other_cell.resize(cf.links.size());
        link_cell.resize(cf.links.size());
        for (size_t l = 0; l < cf.links.size(); l++) {
            other_grid[l] = cf.links[l].other_grid;
            other_cell[l] = cf.links[l].other_cell;
            link_cell[l] = cf.links[l].cell;
        }
    }
};

// What a pass reads of a mesh's contact faces (raw pointers, host or device memory): a cell's
// links found by its face tables, each giving weight[l] * others[other_grid[l]][other_cell[l]]
template <typename VType, typename R>
struct ContactTerms {
    int nx, ny, nz;
    int face_base[6];
    const int* offsets;
    const int* other_grid;
    const int* other_cell;
    const R* weight;
    const VType* const* others;
    // per link, added to the other cell's value (null: none): the difference of the two sides'
    // values at the centre of the face from their cells' centres, where those lie apart in the plane
    const VType* shift;

    // adds the cell's contact terms to its neighbour sum S and weight W; the sides with a contact
    // face along each axis in sides (bit 2 axis + (side > 0)), for the caller to know which faces
    // hold no Dirichlet value
    TAVIK_HD void operator()(int idx, VType& S, R& W) const
    {
        const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
        const bool at[6] = { i == 0, i == nx - 1, j == 0, j == ny - 1, k == 0, k == nz - 1 };
        for (int f = 0; f < 6; f++) {
            if (!at[f] || face_base[f] < 0) continue;
            const int* o = offsets + face_base[f] + contact_face_cell(f, i, j, k, nx, ny);
            if (shift)
                for (int l = o[0]; l < o[1]; l++) {
                    S += (others[other_grid[l]][other_cell[l]] + shift[l]) * weight[l];
                    W += weight[l];
                }
            else
                for (int l = o[0]; l < o[1]; l++) {
                    S += others[other_grid[l]][other_cell[l]] * weight[l];
                    W += weight[l];
                }
        }
    }

    // the contact flux sum of a cell on one face f, Σ weight (V_other - V_self), on the pass's
    // scale (hmax^2 / (k vol) times the current)
    TAVIK_HD VType face_sum(int idx, int f, const VType& self, R& wsum) const
    {
        VType s{};
        wsum = R(0);
        if (face_base[f] < 0) return s;
        const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
        const bool at = f == 0 ? i == 0 : f == 1 ? i == nx - 1 : f == 2 ? j == 0 : f == 3 ? j == ny - 1 : f == 4 ? k == 0 : k == nz - 1;
        if (!at) return s;
        const int* o = offsets + face_base[f] + contact_face_cell(f, i, j, k, nx, ny);
        for (int l = o[0]; l < o[1]; l++) {
            s += (others[other_grid[l]][other_cell[l]] + (shift ? shift[l] : VType{}) - self) * weight[l];
            wsum += weight[l];
        }
        return s;
    }
};

// Sets the contact bits (NGBR_CMBND_*) of a grid on exactly the cells with contact faces, on the
// sides they face; clears them elsewhere
template <typename VType>
void set_cmbnd_flags_from_faces(VEC_VC<VType>& V, const ContactFaces& cf)
{
    V.clear_cmbnd_flags();
    if (V.ngbrFlags.size() != V.n.dim()) return;
    static constexpr int32_t bits[6] = { NGBR_CMBND_NX, NGBR_CMBND_PX, NGBR_CMBND_NY, NGBR_CMBND_PY, NGBR_CMBND_NZ, NGBR_CMBND_PZ };
    for (const ContactLink& l : cf.links) V.ngbrFlags[l.cell] |= bits[contact_face_of(l.axis, l.side)];
}
