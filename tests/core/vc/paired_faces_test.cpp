// Contact faces between touching meshes: which pairs of boundary cells meet, over what area, and
// how each mesh sees them.

#include "core/VEC_VC_contact.h"
#include "vc_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace paired_faces_test {

using namespace vc_test;

struct MeshSpec {
    INT3 n;
    DBL3 h;
    DBL3 origin;
};

struct PieceCase {
    std::string name;
    std::vector<MeshSpec> meshes;
    // expected number of pieces and total area (m^2) per pair of meshes (a, b), a < b
    std::map<std::pair<int, int>, std::pair<int, double>> pairs;
};

constexpr double nm = 1e-9;

std::vector<PieceCase> piece_cases()
{
    const DBL3 c5(5 * nm, 5 * nm, 5 * nm);
    return {
        { "equal cells in series", { { INT3(2, 2, 2), c5, DBL3() }, { INT3(2, 2, 2), c5, DBL3(10 * nm, 0, 0) } }, { { { 0, 1 }, { 4, 100 * nm * nm } } } },
        // 5 nm cells against 2 nm (y) and 10/3 nm (z) across x: along y the cells meet in 6
        // overlaps (0-2, 2-4, 4-5 | 5-6, 6-8, 8-10), along z in 4 (0-3.3, 3.3-5 | 5-6.7, 6.7-10)
        { "unequal cells across x",
          { { INT3(2, 2, 2), c5, DBL3() }, { INT3(3, 5, 3), DBL3(2 * nm, 2 * nm, 10 * nm / 3), DBL3(10 * nm, 0, 0) } },
          { { { 0, 1 }, { 24, 100 * nm * nm } } } },
        { "unequal cells across z",
          { { INT3(2, 2, 2), c5, DBL3() }, { INT3(5, 3, 2), DBL3(2 * nm, 10 * nm / 3, 2 * nm), DBL3(0, 0, 10 * nm) } },
          { { { 0, 1 }, { 24, 100 * nm * nm } } } },
        // a 5 nm cube of 2.5 nm cells over the middle of a lead's face: each of its four face
        // cells lies within one lead cell
        { "small mesh across cells of a large one",
          { { INT3(2, 2, 2), c5, DBL3() }, { INT3(2, 2, 2), DBL3(2.5 * nm, 2.5 * nm, 2.5 * nm), DBL3(10 * nm, 2.5 * nm, 2.5 * nm) } },
          { { { 0, 1 }, { 4, 25 * nm * nm } } } },
        // the same shifted by half a small cell along y: its cells across y = 5 nm split in two
        { "small mesh offset across a cell boundary",
          { { INT3(2, 2, 2), c5, DBL3() }, { INT3(2, 2, 2), DBL3(2.5 * nm, 2.5 * nm, 2.5 * nm), DBL3(10 * nm, 1.25 * nm, 2.5 * nm) } },
          { { { 0, 1 }, { 6, 25 * nm * nm } } } },
        { "edge contact",
          { { INT3(2, 2, 2), c5, DBL3() }, { INT3(2, 2, 2), c5, DBL3(10 * nm, 10 * nm, 0) } },
          { { { 0, 1 }, { 0, 0.0 } } } },
        { "corner contact",
          { { INT3(2, 2, 2), c5, DBL3() }, { INT3(2, 2, 2), c5, DBL3(10 * nm, 10 * nm, 10 * nm) } },
          { { { 0, 1 }, { 0, 0.0 } } } },
        // three cubes in an L meet along the edge x = y = 10 nm
        { "three meshes at an edge",
          { { INT3(2, 2, 2), c5, DBL3() }, { INT3(2, 2, 2), c5, DBL3(10 * nm, 0, 0) }, { INT3(2, 2, 2), c5, DBL3(0, 10 * nm, 0) } },
          { { { 0, 1 }, { 4, 100 * nm * nm } }, { { 0, 2 }, { 4, 100 * nm * nm } }, { { 1, 2 }, { 0, 0.0 } } } },
        // a 2 x 2 block of cubes: four faces of contact, the diagonals only an edge
        { "four meshes at an edge",
          { { INT3(2, 2, 2), c5, DBL3() },
            { INT3(2, 2, 2), c5, DBL3(10 * nm, 0, 0) },
            { INT3(2, 2, 2), c5, DBL3(0, 10 * nm, 0) },
            { INT3(2, 2, 2), c5, DBL3(10 * nm, 10 * nm, 0) } },
          { { { 0, 1 }, { 4, 100 * nm * nm } },
            { { 0, 2 }, { 4, 100 * nm * nm } },
            { { 1, 3 }, { 4, 100 * nm * nm } },
            { { 2, 3 }, { 4, 100 * nm * nm } },
            { { 0, 3 }, { 0, 0.0 } },
            { { 1, 2 }, { 0, 0.0 } } } },
        // overlapping in volume: no contact
        { "overlap", { { INT3(2, 2, 2), c5, DBL3() }, { INT3(2, 2, 2), c5, DBL3(5 * nm, 0, 0) } }, { { { 0, 1 }, { 0, 0.0 } } } },
    };
}

// the in-plane box [lo, hi) of a cell's face normal to axis, absolute
void face_box(const VEC_VC<double>& M, int idx, int axis, double lo[3], double hi[3])
{
    const DBL3 c = M.rect.s + M.cellidx_to_position(idx);
    const double cc[3] = { c.x, c.y, c.z }, hh[3] = { M.h.x, M.h.y, M.h.z };
    for (int a = 0; a < 3; a++) {
        lo[a] = cc[a] - 0.5 * hh[a];
        hi[a] = cc[a] + 0.5 * hh[a];
    }
    (void)axis;
}

TEST(ContactPieces, AreasAndCountsOverLayouts)
{
    for (const PieceCase& pc : piece_cases()) {
        SCOPED_TRACE(pc.name);
        std::vector<VEC_VC<double>> meshes;
        for (const MeshSpec& m : pc.meshes) meshes.push_back(make_mesh<double>(m.n, m.h, 1.0, m.origin));
        std::vector<const VEC_VC<double>*> grids;
        for (auto& m : meshes) grids.push_back(&m);

        const auto pieces = build_contact_pieces(grids);

        std::map<std::pair<int, int>, std::pair<int, double>> got;
        for (const ContactPiece& p : pieces) {
            ASSERT_LT(p.grid_a, p.grid_b);
            auto& g = got[{ p.grid_a, p.grid_b }];
            g.first++;
            g.second += p.area;

            // the two cells lie on the shared plane, on the stated sides, and their faces
            // overlap over exactly the stated area
            const VEC_VC<double>& A = meshes[p.grid_a];
            const VEC_VC<double>& B = meshes[p.grid_b];
            double alo[3], ahi[3], blo[3], bhi[3];
            face_box(A, p.cell_a, p.axis, alo, ahi);
            face_box(B, p.cell_b, p.axis, blo, bhi);
            const int ax = p.axis;
            EXPECT_NEAR(p.side > 0 ? ahi[ax] : alo[ax], p.side > 0 ? blo[ax] : bhi[ax], 1e-15);
            double area = 1.0;
            for (int a = 0; a < 3; a++)
                if (a != ax) area *= std::min(ahi[a], bhi[a]) - std::max(alo[a], blo[a]);
            EXPECT_NEAR(p.area, area, 1e-9 * area);
            EXPECT_GT(p.area, 0.0);
            EXPECT_DOUBLE_EQ(p.d_a, 0.5 * (ahi[ax] - alo[ax]));
            EXPECT_DOUBLE_EQ(p.d_b, 0.5 * (bhi[ax] - blo[ax]));
        }

        for (const auto& [pair, want] : pc.pairs) {
            const auto it = got.find(pair);
            const int count = it == got.end() ? 0 : it->second.first;
            const double area = it == got.end() ? 0.0 : it->second.second;
            SCOPED_TRACE(std::to_string(pair.first) + "-" + std::to_string(pair.second));
            EXPECT_EQ(count, want.first);
            EXPECT_NEAR(area, want.second, 1e-9 * (want.second + 1e-30));
        }
    }
}

// unequal cells: a face fully covered by the other mesh is covered exactly once, cell by cell
TEST(ContactPieces, EachCoveredFaceIsCoveredOnce)
{
    auto A = make_mesh<double>(INT3(2, 2, 2), DBL3(5 * nm, 5 * nm, 5 * nm), 1.0);
    auto B = make_mesh<double>(INT3(3, 5, 3), DBL3(2 * nm, 2 * nm, 10 * nm / 3), 1.0, DBL3(10 * nm, 0, 0));
    const auto pieces = build_contact_pieces(std::vector<const VEC_VC<double>*>{ &A, &B });
    // y: A cells {0-5, 5-10}, B cells of 2 nm: 0-2, 2-4, 4-5 | 5-6, 6-8, 8-10 -> 6 overlaps;
    // z: A {0-5, 5-10}, B of 10/3 nm: 0-3.33, 3.33-5 | 5-6.67, 6.67-10 -> 4 overlaps
    EXPECT_EQ(pieces.size(), 24u);

    const auto faces = contact_faces_of_all(pieces, std::vector<const VEC_VC<double>*>{ &A, &B });
    for (int j = 0; j < 2; j++)
        for (int k = 0; k < 2; k++) EXPECT_NEAR(faces[0].covered_area(A.index(1, j, k), 1), 25 * nm * nm, 1e-30);
    for (int j = 0; j < 5; j++)
        for (int k = 0; k < 3; k++) EXPECT_NEAR(faces[1].covered_area(B.index(0, j, k), 0), 2 * nm * 10 * nm / 3, 1e-30);
    // cells off the face have none
    EXPECT_EQ(faces[0].covered_area(A.index(0, 0, 0), 1), 0.0);
    EXPECT_EQ(faces[1].covered_area(B.index(2, 0, 0), 0), 0.0);
}

// empty cells on either side take no part
TEST(ContactPieces, EmptyCellsHaveNoFaces)
{
    auto A = make_mesh<double>(INT3(2, 2, 1), DBL3(5 * nm, 5 * nm, 5 * nm), 1.0);
    auto B = make_mesh<double>(INT3(2, 2, 1), DBL3(5 * nm, 5 * nm, 5 * nm), 1.0, DBL3(10 * nm, 0, 0));
    empty_cells(A, { INT3(1, 0, 0) });
    empty_cells(B, { INT3(0, 1, 0) });
    const auto pieces = build_contact_pieces(std::vector<const VEC_VC<double>*>{ &A, &B });
    EXPECT_TRUE(pieces.empty());

    auto C = make_mesh<double>(INT3(2, 2, 1), DBL3(5 * nm, 5 * nm, 5 * nm), 1.0, DBL3(10 * nm, 0, 0));
    const auto one = build_contact_pieces(std::vector<const VEC_VC<double>*>{ &A, &C });
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].cell_a, A.index(1, 1, 0));
    EXPECT_EQ(one[0].cell_b, C.index(0, 1, 0));
}

// each mesh sees its faces grouped by cell; the two views of a piece are mirror images
TEST(ContactPieces, ViewsFromEachMeshMirror)
{
    const DBL3 c5(5 * nm, 5 * nm, 5 * nm);
    std::vector<VEC_VC<double>> m;
    m.push_back(make_mesh<double>(INT3(2, 2, 2), c5, 1.0));
    m.push_back(make_mesh<double>(INT3(2, 2, 2), c5, 1.0, DBL3(10 * nm, 0, 0)));
    m.push_back(make_mesh<double>(INT3(2, 2, 2), c5, 1.0, DBL3(0, 10 * nm, 0)));
    m.push_back(make_mesh<double>(INT3(2, 2, 2), c5, 1.0, DBL3(10 * nm, 10 * nm, 0)));
    std::vector<const VEC_VC<double>*> grids{ &m[0], &m[1], &m[2], &m[3] };
    const auto pieces = build_contact_pieces(grids);
    const auto faces = contact_faces_of_all(pieces, grids);

    // the corner cell of the first cube at the inner edge has a face on +x and one on +y
    std::vector<ContactLink> seen;
    faces[0].for_each_link(m[0].index(1, 1, 0), [&](const ContactLink& l) { seen.push_back(l); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].axis, 0);
    EXPECT_EQ(seen[0].side, 1);
    EXPECT_EQ(seen[0].other_grid, 1);
    EXPECT_EQ(seen[0].other_cell, m[1].index(0, 1, 0));
    EXPECT_EQ(seen[1].axis, 1);
    EXPECT_EQ(seen[1].side, 1);
    EXPECT_EQ(seen[1].other_grid, 2);
    EXPECT_EQ(seen[1].other_cell, m[2].index(1, 0, 0));
    // an inner cell of the cube's -x face has none
    int calls = 0;
    faces[0].for_each_link(m[0].index(0, 0, 0), [&](const ContactLink&) { calls++; });
    EXPECT_EQ(calls, 0);

    // every piece is seen once from each side, with the sides mirrored
    std::vector<int> seen_count(pieces.size(), 0);
    for (int g = 0; g < 4; g++) {
        for (int c : faces[g].cells)
            faces[g].for_each_link(c, [&](const ContactLink& l) {
                EXPECT_EQ(l.cell, c);
                const ContactPiece& p = pieces[l.piece];
                const bool is_a = p.grid_a == g && p.cell_a == c;
                const bool is_b = p.grid_b == g && p.cell_b == c;
                ASSERT_TRUE(is_a || is_b);
                EXPECT_EQ(l.side, is_a ? p.side : -p.side);
                EXPECT_EQ(l.other_cell, is_a ? p.cell_b : p.cell_a);
                seen_count[l.piece]++;
            });
        EXPECT_EQ(static_cast<int>(faces[g].links.size()), 8) << g;
    }
    for (int s : seen_count) EXPECT_EQ(s, 2);
}

TEST(ContactPieces, FaceConductanceIsTwoHalfCellsInSeries)
{
    // equal cells and conductivities: the face conductance of one mesh, k A / h
    EXPECT_DOUBLE_EQ(contact_face_conductance(4.0, 0.5, 3.0, 0.5, 3.0), 3.0 * 4.0 / 1.0);
    // two half-cells of resistance d/(k A) each
    EXPECT_DOUBLE_EQ(contact_face_conductance(2.0, 1.0, 1.0, 3.0, 2.0), 2.0 / (1.0 + 1.5));
    // an insulating side passes nothing
    EXPECT_EQ(contact_face_conductance(2.0, 1.0, 0.0, 3.0, 2.0), 0.0);
}

} // namespace paired_faces_test
