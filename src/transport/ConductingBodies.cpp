#include "transport/ConductingBodies.h"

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
    // (the faces where the cells of two meshes face each other, whole or in part, over an area)
    for (const ContactPiece& piece : build_contact_pieces(grids))
        if (conducts(piece.grid_a) && conducts(piece.grid_b))
            sets.join(offset[piece.grid_a] + piece.cell_a, offset[piece.grid_b] + piece.cell_b);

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
