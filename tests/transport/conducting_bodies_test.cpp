// The conducting bodies of a set of electric grids: cells join through their neighbours in a mesh
// (across a periodic boundary too) and through faces that overlap over an area where two meshes
// touch, whatever their cell sizes; an edge, a gap, an empty slab or a mesh that does not conduct
// parts them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/VEC_VC.h"
#include "transport/ConductingBodies.h"

namespace conducting_bodies_test {

constexpr double nm = 1e-9;

struct Grid {
    Rect rect;
    DBL3 h;
    bool conducts = true;
    // a slab emptied (relative to the grid), and the periodic axes
    Rect empty = Rect();
    INT3 pbc = INT3();
};

struct Case {
    const char* name;
    std::vector<Grid> grids;
    int bodies;
    // pairs (grid, cell) that lie on one body, and pairs that do not
    std::vector<std::pair<INT3, INT3>> joined, apart;
};

// (grid, cell index) as INT3(grid, cell, 0)
INT3 at(int grid, int cell) { return INT3(grid, cell, 0); }

TEST(ConductingBodies, CellsJoinAcrossNeighboursAndFacesThatOverlapOverAnArea)
{
    const DBL3 h5(5 * nm), h4(4 * nm);
    const Rect cube(DBL3(), DBL3(10 * nm));
    const Case cases[] = {
        {"one mesh", {{cube, h5}}, 1, {{at(0, 0), at(0, 7)}}, {}},
        {"two cubes side by side", {{cube, h5}, {cube + DBL3(10 * nm, 0, 0), h5}}, 1, {{at(0, 0), at(1, 7)}}, {}},
        // 10 nm of 4 nm cells (2.5 of them): the faces still overlap, over part of a cell
        {"unequal cells across the contact", {{cube, h5}, {cube + DBL3(0, 0, 10 * nm), DBL3(10 * nm / 3, 10 * nm / 3, 4 * nm)}}, 1,
         {{at(0, 0), at(1, 8)}}, {}},
        {"a film partly over a wider conductor",
         {{Rect(DBL3(), DBL3(40 * nm, 20 * nm, 5 * nm)), h5}, {Rect(DBL3(35 * nm, 15 * nm, 5 * nm), DBL3(60 * nm, 40 * nm, 9 * nm)), h4}}, 1,
         {{at(0, 0), at(1, 0)}}, {}},
        {"touching along an edge only", {{cube, h5}, {cube + DBL3(10 * nm, 10 * nm, 0), h5}}, 2, {}, {{at(0, 0), at(1, 0)}}},
        {"a gap of 1 nm", {{cube, h5}, {cube + DBL3(11 * nm, 0, 0), h5}}, 2, {}, {{at(0, 0), at(1, 0)}}},
        {"overlapping in volume (no contact)", {{cube, h5}, {cube + DBL3(5 * nm, 0, 0), h5}}, 2, {}, {{at(0, 0), at(1, 0)}}},
        {"an empty slab across the mesh", {{Rect(DBL3(), DBL3(15 * nm, 5 * nm, 5 * nm)), h5, true, Rect(DBL3(5 * nm, 0, 0), DBL3(10 * nm, 5 * nm, 5 * nm))}},
         2, {}, {{at(0, 0), at(0, 2)}}},
        {"the slab bridged by a periodic boundary",
         {{Rect(DBL3(), DBL3(15 * nm, 5 * nm, 5 * nm)), h5, true, Rect(DBL3(5 * nm, 0, 0), DBL3(10 * nm, 5 * nm, 5 * nm)), INT3(1, 0, 0)}}, 1,
         {{at(0, 0), at(0, 2)}}, {}},
        {"conductors on either side of one that does not conduct",
         {{cube, h5}, {cube + DBL3(10 * nm, 0, 0), h5, false}, {cube + DBL3(20 * nm, 0, 0), h5}}, 3, {{at(1, 0), at(1, 7)}},
         {{at(0, 0), at(2, 0)}, {at(0, 0), at(1, 0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<VEC_VC<double>>> arrays;
        std::vector<const VEC_VC<double>*> grids;
        std::vector<char> conducting;
        for (const Grid& g : c.grids) {
            arrays.push_back(std::make_unique<VEC_VC<double>>());
            VEC_VC<double>& V = *arrays.back();
            ASSERT_TRUE(V.assign(g.h, g.rect, 1.0));
            if (!g.empty.is_null()) V.delrect(g.empty);
            if (g.pbc != INT3()) V.set_pbc(g.pbc.x, g.pbc.y, g.pbc.z);
            grids.push_back(&V);
            conducting.push_back(g.conducts ? 1 : 0);
        }
        ConductingBodies bodies;
        bodies.build(grids, conducting);
        EXPECT_EQ(bodies.count(), c.bodies);
        for (std::size_t g = 0; g < grids.size(); g++) {
            // every non-empty cell on a body, of the grid's conduction; empty cells on none
            for (std::size_t idx = 0; idx < grids[g]->linear_size(); idx++) {
                const int b = bodies.body(g, static_cast<int>(idx));
                if (grids[g]->is_not_empty(static_cast<int>(idx))) {
                    ASSERT_GE(b, 0) << "grid " << g << " cell " << idx;
                    EXPECT_EQ(bodies.conducts(b), c.grids[g].conducts);
                }
                else EXPECT_EQ(b, -1) << "grid " << g << " cell " << idx;
            }
        }
        for (const auto& [a, b] : c.joined) EXPECT_EQ(bodies.body(a.x, a.y), bodies.body(b.x, b.y));
        for (const auto& [a, b] : c.apart) EXPECT_NE(bodies.body(a.x, a.y), bodies.body(b.x, b.y));
    }
}

}  // namespace conducting_bodies_test
