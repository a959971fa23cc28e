/*
 * Small meshes with known boxes are connected through Initialize_MeshTransfer, and the tests check
 * both the weighted cell lists it builds and the values the transfers then move. The input table
 * holds a list for each owner cell; the output table holds, for each output mesh, a list for each
 * of its cells. Building comes first, and the transfers read the current cell values through the
 * finished tables, so values may be set after building. The flag given to a transfer chooses
 * between replacing the target (true) and adding to it (false).
 */
#include <gtest/gtest.h>

#include "core/VEC.h"
#include "test_units.h"

namespace {

// Takes the start corner and then the end corner in nanometres and scales both to metres, the unit
// of the mesh rectangles.
Rect box_nm(double sx, double sy, double sz, double ex, double ey, double ez)
{
    return Rect(DBL3(sx, sy, sz) * nm, DBL3(ex, ey, ez) * nm);
}

// An empty list gives 0. For type 0 the sum is the covered fraction of the owner cell times the
// factor given at initialisation.
double weight_sum(const std::vector<TransferInEntry>& list)
{
    double s = 0;
    for (const auto& e : list) s += e.weight;
    return s;
}

// EXPECT_DOUBLE_EQ allows 4 units in the last place, which next to an expected 0 leaves
// practically no room, so this suits results with hardly any rounding.
void expect_eq3(const DBL3& a, const DBL3& b)
{
    EXPECT_DOUBLE_EQ(a.x, b.x);
    EXPECT_DOUBLE_EQ(a.y, b.y);
    EXPECT_DOUBLE_EQ(a.z, b.z);
}

// equal up to the rounding of the covered fractions, computed from coordinates in metres
void expect_rel3(const DBL3& a, const DBL3& b)
{
    // The allowance scales with the length of the whole expected vector, so a small component is
    // not held to its own size. For M0 * 2.0 the length is about 1.73e6 and the allowance about
    // 1.7e-8. A null b would leave no allowance at all.
    EXPECT_NEAR(a.x, b.x, 1e-14 * b.norm());
    EXPECT_NEAR(a.y, b.y, 1e-14 * b.norm());
    EXPECT_NEAR(a.z, b.z, 1e-14 * b.norm());
}

// Three different magnitudes and one negative sign, so swapped components or a lost sign show up
// in the comparisons.
const DBL3 M0(3.0e5, -1.2e5, 8.0e5);

} // namespace

TEST(MeshTransfer, Type0CoveredFractionAndUniformValues)
{
    // owner: four 2 nm cells along x; input: 1 nm cells over 0 .. 5 nm
    VEC<DBL3> owner(DBL3(2 * nm), box_nm(0, 0, 0, 8, 2, 2));
    // The input ends in the middle of owner cell 2, which spans 4 to 6 nm, and does not reach cell
    // 3 at 6 to 8 nm. This gives full, half and no coverage in one setup.
    VEC<DBL3> in(DBL3(1 * nm), box_nm(0, 0, 0, 5, 2, 2));
    in.set(M0);
    ASSERT_TRUE(owner.Initialize_MeshTransfer({&in}, {}, 0, 1.0));
    const auto& t = owner.transfer.transfer_in_info;
    ASSERT_EQ(t.size(), 4u);
    EXPECT_NEAR(weight_sum(t[0]), 1.0, 1e-14);
    EXPECT_NEAR(weight_sum(t[1]), 1.0, 1e-14);
    EXPECT_NEAR(weight_sum(t[2]), 0.5, 1e-14);  // half covered
    EXPECT_TRUE(t[3].empty());
    // The stored size counts entries over all lists, not owner cells; the empty list of cell 3
    // adds nothing to it.
    EXPECT_EQ(owner.transfer.transfer_in_info_size, t[0].size() + t[1].size() + t[2].size());

    // A value other than zero beforehand makes it visible that the replacing transfer also clears
    // cell 3.
    owner.set(DBL3(1, 1, 1));
    owner.transfer.transfer_in(true);
    expect_eq3(owner[0], M0);
    expect_eq3(owner[1], M0);
    expect_eq3(owner[2], M0 * 0.5);
    EXPECT_TRUE(owner[3] == DBL3());  // no entries: replaced by zero

    owner[3] = DBL3(1, 2, 3);
    owner.transfer.transfer_in(false);
    EXPECT_TRUE(owner[3] == DBL3(1, 2, 3));  // no entries: left as it was
    // The adding transfer finds M0 in cell 0 from the replacing one above, hence twice M0.
    expect_eq3(owner[0], M0 * 2.0);
}

TEST(MeshTransfer, Type0TwoAdjacentInputsNormaliseTogether)
{
    VEC<DBL3> owner(DBL3(2 * nm), box_nm(0, 0, 0, 8, 2, 2));
    // The inputs meet at x = 3 nm, inside owner cell 1 (2 to 4 nm), and differ in cell size. That
    // cell must take entries from both, each mesh covering half of its volume.
    VEC<DBL3> a(DBL3(1 * nm), box_nm(0, 0, 0, 3, 2, 2)), b(DBL3(0.5 * nm), box_nm(3, 0, 0, 8, 2, 2));
    a.set(M0);
    b.set(M0);
    ASSERT_TRUE(owner.Initialize_MeshTransfer({&a, &b}, {}, 0, 2.0));
    const auto& cell1 = owner.transfer.transfer_in_info[1];
    ASSERT_FALSE(cell1.empty());
    EXPECT_EQ(cell1.front().mesh, 0);  // the first mesh's cells first
    EXPECT_EQ(cell1.back().mesh, 1);
    // Every owner cell is fully covered by the two inputs together, so each sum is 1 times the
    // factor 2.0. Normalising per mesh instead would give cell 1 a sum of 4.
    for (const auto& list : owner.transfer.transfer_in_info) EXPECT_NEAR(weight_sum(list), 2.0, 1e-14);
    owner.transfer.transfer_in(true);
    for (size_t i = 0; i < owner.linear_size(); i++) expect_rel3(owner[i], M0 * 2.0);
}

TEST(MeshTransfer, ContactOnlyAddsNothing)
{
    VEC<DBL3> owner(DBL3(2 * nm), box_nm(0, 0, 0, 2, 2, 2));
    // over a face, at a corner, along an edge
    VEC<DBL3> face(DBL3(1 * nm), box_nm(2, 0, 0, 4, 2, 2));
    VEC<DBL3> corner(DBL3(1 * nm), box_nm(2, 2, 2, 4, 4, 4));
    VEC<DBL3> edge(DBL3(1 * nm), box_nm(2, 2, 0, 4, 4, 2));
    for (VEC<DBL3>* m : {&face, &corner, &edge}) {
        m->set(M0);
        // Initialising the same owner again replaces its tables, so each mesh is tested alone. The
        // list of the cell still exists and is merely empty.
        ASSERT_TRUE(owner.Initialize_MeshTransfer({m}, {}, 0, 1.0));
        EXPECT_TRUE(owner.transfer.transfer_in_info[0].empty());
        EXPECT_EQ(owner.transfer.transfer_in_info_size, 0u);
    }
}

TEST(MeshTransfer, EdgesWithinTheRoundingAllowanceLieOnTheBoundary)
{
    VEC<DBL3> owner(DBL3(1 * nm), box_nm(0, 0, 0, 1, 1, 1));
    VEC<DBL3> in(DBL3(1 * nm), box_nm(0, 0, 0, 100, 1, 1));
    // The input list is set by hand because the list builders are called directly here, without
    // Initialize_MeshTransfer; their last argument is the position of the mesh in this list.
    owner.transfer.mesh_in = {&in};
    std::vector<TransferInEntry> list;
    // The rectangle passes the cell boundary at 50 nm by 5e-8 nm, which counts as rounding, so the
    // 51st cell is not listed.
    owner.transfer.add_overlap_weights(list, Rect(DBL3(0), DBL3(50 * nm * (1 + 1e-9), 1 * nm, 1 * nm)), 0);
    EXPECT_EQ(list.size(), 50u);
    list.clear();
    // Now the excess is 5e-4 nm, beyond the allowance, and the thin slice of the 51st cell makes
    // it an entry.
    owner.transfer.add_overlap_weights(list, Rect(DBL3(0), DBL3(50 * nm * (1 + 1e-5), 1 * nm, 1 * nm)), 0);
    EXPECT_EQ(list.size(), 51u);
    list.clear();
    // The start lies 1e-8 nm before the boundary at 10 nm, so cell 9 stays out and cells 10 and 11
    // remain. The returned volume is that of these two cells, 2 times 1e-27 cubic metres.
    double volume = owner.transfer.add_contained_cells(list, Rect(DBL3(10 * nm * (1 - 1e-9), 0, 0), DBL3(12 * nm, 1 * nm, 1 * nm)), 0);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_NEAR(volume, 2e-27, 1e-40);
}

TEST(MeshTransfer, Type1TakesTheFirstContainingMesh)
{
    VEC<DBL3> owner(DBL3(2 * nm), box_nm(0, 0, 0, 4, 2, 2));
    // Owner cell 0 spans 0 to 2 nm and lies inside left, while cell 1 spans 2 to 4 nm and crosses
    // the joint at 3 nm.
    VEC<DBL3> left(DBL3(1 * nm), box_nm(0, 0, 0, 3, 2, 2)), right(DBL3(1 * nm), box_nm(3, 0, 0, 6, 2, 2));
    VEC<DBL3> big(DBL3(1 * nm), box_nm(0, 0, 0, 6, 2, 2));
    left.set(DBL3(1, 0, 0));
    right.set(DBL3(0, 1, 0));
    big.set(DBL3(0, 0, 1));
    ASSERT_TRUE(owner.Initialize_MeshTransfer({&left, &right}, {}, 1, 1.0));
    EXPECT_FALSE(owner.transfer.transfer_in_info[0].empty());
    EXPECT_TRUE(owner.transfer.transfer_in_info[1].empty());  // straddles both: neither contains it

    // Both inputs contain owner cell 0, and the order of the list decides: big comes first, so its
    // (0, 0, 1) times 3 is expected. Taking left would show up as an x component.
    ASSERT_TRUE(owner.Initialize_MeshTransfer({&big, &left}, {}, 1, 3.0));
    owner.transfer.transfer_in(true);
    expect_eq3(owner[0], DBL3(0, 0, 3));
    expect_eq3(owner[1], DBL3(0, 0, 3));
}

TEST(MeshTransfer, Type2AveragesWithoutCoveredFraction)
{
    VEC<DBL3> owner(DBL3(2 * nm), box_nm(0, 0, 0, 4, 2, 2));
    VEC<DBL3> in(DBL3(1 * nm), box_nm(0, 0, 0, 3, 2, 2));
    in.set(M0);
    ASSERT_TRUE(owner.Initialize_MeshTransfer({&in}, {}, 2, 1.0));
    // The input covers just 2 to 3 nm of this cell's 2 to 4 nm. Type 0 would give a sum of 0.5
    // here; type 2 divides the coverage out.
    EXPECT_NEAR(weight_sum(owner.transfer.transfer_in_info[1]), 1.0, 1e-14);
    owner.transfer.transfer_in(true);
    expect_eq3(owner[1], M0);  // a half-covered cell still takes the full average
}

TEST(MeshTransfer, CountedTypesConserveSums)
{
    // 2 nm owner cells over 1 nm aligned input cells: each owner cell lists exactly its 8 input cells
    VEC<DBL3> owner(DBL3(2 * nm), box_nm(0, 0, 0, 4, 4, 2));
    VEC<DBL3> in(DBL3(1 * nm), box_nm(0, 0, 0, 4, 4, 2));
    DBL3 total;
    // The y component counts cells: 32 inputs of 1 make 32 in total, 8 in each of the 4 owner
    // cells. The x component differs from cell to cell, so a wrong index changes the partial sums.
    for (size_t i = 0; i < in.linear_size(); i++) {
        in[i] = DBL3((double)i, 1.0, -2.0 * i);
        total += in[i];
    }

    ASSERT_TRUE(owner.Initialize_MeshTransfer({&in}, {}, 3, 1.0));
    for (const auto& list : owner.transfer.transfer_in_info) {
        ASSERT_EQ(list.size(), 8u);
        for (const auto& e : list) EXPECT_EQ(e.weight, 1.0);
    }
    owner.transfer.transfer_in(true);
    DBL3 owner_total;
    for (size_t i = 0; i < owner.linear_size(); i++) owner_total += owner[i];
    expect_eq3(owner_total, total);  // the sum over the cells is kept

    // type 4: factor / (N v), the mean value density
    const double v = 1e-27;
    ASSERT_TRUE(owner.Initialize_MeshTransfer({&in}, {}, 4, 1.0));
    // With 8 input cells of 1e-27 cubic metres each, the weight is 1.25e26.
    for (const auto& list : owner.transfer.transfer_in_info)
        for (const auto& e : list) EXPECT_DOUBLE_EQ(e.weight, 1.0 / (8 * v));

    // an input cell straddling two owner cells is listed in full in both
    VEC<DBL3> coarse(DBL3(3 * nm, 4 * nm, 2 * nm), box_nm(0, 0, 0, 3, 4, 2));
    VEC<DBL3> one(DBL3(2 * nm, 4 * nm, 2 * nm), box_nm(0, 0, 0, 4, 4, 2));
    // The single input cell spans 0 to 3 nm and the owner cells meet at 2 nm. Both list it, so its
    // value is counted twice; sums are conserved only where input cells do not straddle owner
    // cells.
    ASSERT_TRUE(one.Initialize_MeshTransfer({&coarse}, {}, 3, 1.0));
    EXPECT_EQ(one.transfer.transfer_in_info[0].size(), 1u);
    EXPECT_EQ(one.transfer.transfer_in_info[1].size(), 1u);
}

TEST(MeshTransfer, Type5TurnsMomentsIntoMagnetisation)
{
    // atomistic moments of mu_s Bohr magnetons on a 0.25 nm simple cubic lattice, macrocells of 1 nm:
    // M = mu_B * mu_s / a^3 in every macrocell
    const double muB = 9.27400968e-24, a = 0.25 * nm, mu_s = 2.2;
    // Each 1 nm macrocell holds 4 x 4 x 4 = 64 moments, and 64 / (1 nm)^3 equals 1 / a^3. The
    // expected magnetisation is therefore about 1.306e6 A/m.
    VEC<DBL3> moments(DBL3(a), box_nm(0, 0, 0, 2, 2, 1));
    moments.set(DBL3(0, 0, mu_s));
    VEC<DBL3> macro(DBL3(1 * nm), box_nm(0, 0, 0, 2, 2, 1));
    // The Bohr magneton enters as the factor, since the moments are stored as plain multiples of
    // it.
    ASSERT_TRUE(macro.Initialize_MeshTransfer({&moments}, {}, 5, muB));
    macro.transfer.transfer_in(true);
    for (size_t i = 0; i < macro.linear_size(); i++) {
        EXPECT_NEAR(macro[i].z, muB * mu_s / (a * a * a), 1e-9 * muB * mu_s / (a * a * a));
        EXPECT_EQ(macro[i].x, 0.0);
    }
}

TEST(MeshTransfer, OutputWeightsAverageTheOwnerCells)
{
    // owner 1 nm cells over 0 .. 6 nm; the output mesh has 1.5 nm cells over -3 .. 6 nm
    VEC<DBL3> owner(DBL3(1 * nm), box_nm(0, 0, 0, 6, 1, 1));
    // Six output cells: 0 and 1 cover -3 to 0 nm, outside the owner, and cell 2 starts exactly on
    // the owner's edge. Their size is no multiple of the owner's, so output cells cut through
    // owner cells.
    VEC<DBL3> out(DBL3(1.5 * nm, 1 * nm, 1 * nm), box_nm(-3, 0, 0, 6, 1, 1));
    VEC<DBL3> none;
    owner.set(M0);
    out.set(DBL3(1, 1, 1));
    // A mesh without cells is accepted and keeps its place in the table, so table positions still
    // match the order of the output list.
    ASSERT_TRUE(owner.Initialize_MeshTransfer({}, {&out, &none}, 0, 1.0));
    const auto& table = owner.transfer.transfer_out_info;
    ASSERT_EQ(table.size(), 2u);
    ASSERT_EQ(table[0].size(), out.linear_size());
    EXPECT_TRUE(table[1].empty());
    for (int c = 0; c < (int)out.linear_size(); c++) {
        double s = 0;
        for (const auto& e : table[0][c]) s += e.weight;
        if (c < 2) EXPECT_TRUE(table[0][c].empty());  // outside the owner
        else EXPECT_NEAR(s, 1.0, 1e-14);
    }
    owner.transfer.transfer_out(false);
    EXPECT_TRUE(out[0] == DBL3(1, 1, 1));
    for (int c = 2; c < (int)out.linear_size(); c++) expect_eq3(out[c], M0 + DBL3(1, 1, 1));
    // Replacing also clears output cells without entries, so cell 0 loses the (1, 1, 1) that the
    // adding transfer left alone.
    owner.transfer.transfer_out(true);
    EXPECT_TRUE(out[0] == DBL3());
    expect_eq3(out[3], M0);
}

TEST(MeshTransfer, EntryOrderAndFlatExport)
{
    VEC<double> owner(DBL3(2 * nm), box_nm(0, 0, 0, 2, 2, 2));
    VEC<double> in(DBL3(1 * nm), box_nm(0, 0, 0, 2, 2, 2));
    ASSERT_TRUE(owner.Initialize_MeshTransfer({&in}, {&in}, 0, 1.0));
    const auto& list = owner.transfer.transfer_in_info[0];
    ASSERT_EQ(list.size(), 8u);
    // x index slowest, z fastest
    EXPECT_EQ(list[0].cell, in.index(0, 0, 0));
    // Storage runs the other way, with x fastest: in this 2 x 2 x 2 mesh entries 1, 2 and 4 refer
    // to cells 4, 2 and 1.
    EXPECT_EQ(list[1].cell, in.index(0, 0, 1));
    EXPECT_EQ(list[2].cell, in.index(0, 1, 0));
    EXPECT_EQ(list[4].cell, in.index(1, 0, 0));

    // The flat form keeps the list order and puts mesh position, mesh cell and owner cell into one
    // triple, with the weight beside it.
    auto flat = owner.transfer.get_transfer_in_info();
    ASSERT_EQ(flat.size(), owner.transfer.transfer_in_info_size);
    for (size_t i = 0; i < flat.size(); i++) {
        EXPECT_EQ(flat[i].first.x, 0);
        EXPECT_EQ(flat[i].first.y, list[i].cell);
        EXPECT_EQ(flat[i].first.z, 0);  // the owner cell that lists it
        EXPECT_EQ(flat[i].second, list[i].weight);
    }
    auto flat_out = owner.transfer.get_transfer_out_info();
    ASSERT_EQ(flat_out.size(), owner.transfer.transfer_out_info_size);
    ASSERT_EQ(flat_out.size(), 8u);
    // The middle number is the cell of the output mesh here too, and the last is the owner cell.
    // The weight is 1 because output cell 3 lies wholly inside the one owner cell.
    EXPECT_EQ(flat_out[3].first, INT3(0, 3, 0));
    EXPECT_DOUBLE_EQ(flat_out[3].second, 1.0);

    // sizing the owner empties the tables; a transfer then moves nothing and reads nothing stale
    ASSERT_TRUE(owner.resize(SZ3(2, 2, 2)));
    EXPECT_TRUE(owner.transfer.transfer_in_info.empty());
    EXPECT_TRUE(owner.transfer.mesh_in.empty());
    owner.set(5.0);
    owner.transfer.transfer_in(false);
    EXPECT_EQ(owner[7], 5.0);
}

TEST(MeshTransfer, OwnerWithoutCellsAndUnknownType)
{
    VEC<DBL3> owner, in(DBL3(1 * nm), box_nm(0, 0, 0, 2, 2, 2));
    // An owner without cells is no failure. It has no input lists, yet the output table is still
    // sized to the output mesh, with an empty list for each cell.
    ASSERT_TRUE(owner.Initialize_MeshTransfer({&in}, {&in}, 0, 1.0));
    EXPECT_TRUE(owner.transfer.transfer_in_info.empty());
    ASSERT_EQ(owner.transfer.transfer_out_info.size(), 1u);
    ASSERT_EQ(owner.transfer.transfer_out_info[0].size(), in.linear_size());
    for (const auto& list : owner.transfer.transfer_out_info[0]) EXPECT_TRUE(list.empty());

    VEC<DBL3> o2(DBL3(1 * nm), box_nm(0, 0, 0, 2, 2, 2));
    // The types used in the tests above run from 0 to 5; another number is reported by false.
    EXPECT_FALSE(o2.Initialize_MeshTransfer({&in}, {}, 6, 1.0));
}

TEST(MeshTransfer, SecondListsAndMultipliers)
{
    VEC<DBL3> owner(DBL3(2 * nm), box_nm(0, 0, 0, 2, 2, 2));
    // The second mesh must match the first cell by cell, because it is read through the first
    // one's entries; copying a guarantees that.
    VEC<DBL3> a(DBL3(1 * nm), box_nm(0, 0, 0, 2, 2, 2)), b(a), empty;
    a.set(DBL3(2, 0, 0));
    b.set(DBL3(0, 2, 0));
    ASSERT_TRUE(owner.Initialize_MeshTransfer({&a}, {&a}, 0, 1.0));

    // The second list is set after initialisation, and the tables built for a serve b too. Cell 0
    // becomes the mean of (2, 0, 0) and (0, 2, 0).
    owner.transfer.mesh_in2 = {&b};
    owner.transfer.transfer_in_averaged(true);
    expect_eq3(owner[0], DBL3(1, 1, 0));
    // A second mesh without cells is left out of the averaging: the result is the full (2, 0, 0),
    // not half of it.
    owner.transfer.mesh_in2 = {&empty};
    owner.transfer.transfer_in_averaged(true);
    expect_eq3(owner[0], DBL3(2, 0, 0));

    VEC<double> sigma(DBL3(1 * nm), box_nm(0, 0, 0, 2, 2, 2));
    sigma.set(3.0);
    owner.transfer.mesh_in_multiplier = {&sigma};
    // Each input value is multiplied by the multiplier's value before it is weighted, so 2 * 3
    // gives 6 in every entry and in the average.
    owner.transfer.transfer_in_multiplied(true);
    expect_eq3(owner[0], DBL3(6, 0, 0));

    owner.set(DBL3(0, 0, 1));
    a.set(DBL3());
    b.set(DBL3(1, 0, 0));
    // The output table was built for a alone; b receives the same contributions through it. Adding
    // keeps what b held, so it ends as (1, 0, 1) while the zeroed a ends as (0, 0, 1).
    owner.transfer.mesh_out2 = {&b};
    owner.transfer.transfer_out_duplicated(false);
    expect_eq3(a[3], DBL3(0, 0, 1));
    expect_eq3(b[3], DBL3(1, 0, 1));
}
