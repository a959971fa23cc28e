// Mesh transfers of the GPU cell array with the entries of a CPU Transfer over the same meshes,
// against the CPU transfers: meshes of 2, 3 and 5 nm cells, one reaching beyond the owner.

#include "test_units.h"
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/VEC.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "gpu/gpu_test_support.h"

namespace {

using Vec3 = cuVEC<cuReal3>;
using T3 = cuTransfer<cuReal3>;

// Fixture whose two helpers read a device cell array back to the host and compare it cell by cell
// with the CPU array that went through the same steps.
class MeshTransfer : public GpuTest {
protected:
    // The size is read from the device first and sizes the host buffer; an empty array gives an
    // empty vector without a copy. The check inside is an EXPECT because a gtest ASSERT can't be
    // used in a function that returns a value.
    static std::vector<cuReal3> values(cu_ptr<Vec3> v)
    {
        std::vector<cuReal3> out(Vec3::get_gpu_size(v));
        if (!out.empty()) {
            EXPECT_EQ(gpu_to_cpu_indirect(out.data(), Vec3::quantity_slot(v), out.size()), cudaSuccess);
        }
        return out;
    }
    static void expect_values(cu_ptr<Vec3> gpu, const VEC<DBL3>& cpu, const char* what)
    {
        const auto got = values(gpu);
        // Stops before the loop could index past the shorter array. ASSERT leaves only this
        // helper, so the calling test goes on.
        ASSERT_EQ(got.size(), cpu.quantity.size()) << what;
        for (std::size_t i = 0; i < got.size(); i++) {
            const DBL3 want = cpu.quantity[i];
            // The tolerance is absolute near zero and relative for large values: a wanted vector
            // of length 1 allows 2e-6, one of length 0 allows 1e-6.
            EXPECT_NEAR((DBL3(got[i].x, got[i].y, got[i].z) - want).norm(), 0.0, 1e-6 * (1.0 + want.norm())) << what << " cell " << i;
        }
    }
};

VEC<DBL3> random_vec(double cell, const Rect& r, unsigned seed)
{
    VEC<DBL3> v(DBL3(cell), r);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Rounding to float first means the upload to the device's float components loses nothing, so
    // both sides start equal. The fixed seed repeats the values from run to run.
    for (auto& q : v.quantity) q = DBL3(float(u(rng)), float(u(rng)), float(u(rng)));
    return v;
}

TEST_F(MeshTransfer, EveryTransferFormEqualsTheCpuTransfer)
{
    emu_shuffled_order();
    // owner of 2 nm cells; inputs and outputs of 3 nm (inside) and 5 nm cells (reaching beyond),
    // and an output of 1 nm cells reaching far beyond, with fewer entries than cells
    VEC<DBL3> owner = random_vec(2 * nm, Rect(DBL3(), DBL3(12, 6, 4) * nm), 1);
    VEC<DBL3> a = random_vec(3 * nm, Rect(DBL3(), DBL3(12, 6, 3) * nm), 2);
    // Reaches past the owner on each axis: 15 against 12 nm, 10 against 6 and 5 against 4.
    VEC<DBL3> b = random_vec(5 * nm, Rect(DBL3(), DBL3(15, 10, 5) * nm), 3);
    VEC<DBL3> c = random_vec(1 * nm, Rect(DBL3(), DBL3(120, 6, 4) * nm), 7);
    // a2 has the mesh of a, its partner in the second lists; empty fills the places that have no
    // partner.
    VEC<DBL3> a2 = random_vec(3 * nm, Rect(DBL3(), DBL3(12, 6, 3) * nm), 4), empty;
    VEC<double> sa(DBL3(3 * nm), Rect(DBL3(), DBL3(12, 6, 3) * nm)), no_scalar;
    // Repeats 0.5, 0.75, 1.0, 1.25, all exact in float.
    for (std::size_t i = 0; i < sa.quantity.size(); i++) sa.quantity[i] = 0.5 + 0.25 * double(i % 4);
    ASSERT_TRUE(owner.Initialize_MeshTransfer({&a, &b}, {&a, &b, &c}, 0, 1.0));
    // Without entries in both directions the comparisons below would prove nothing.
    ASSERT_GT(owner.transfer.transfer_in_info_size, 0u);
    ASSERT_GT(owner.transfer.transfer_out_info_size, 0u);
    // Fewer entries than cells means at least one cell of c has no entry.
    ASSERT_LT(owner.transfer.transfer_out_info_size, c.quantity.size());

    cu_obj<Vec3> g_owner, g_a, g_b, g_c, g_a2, g_empty;
    cu_obj<cuVEC<float>> g_sa, g_no_scalar;
    ASSERT_TRUE(Vec3::set_from_cpu(g_owner.dev(), owner));
    ASSERT_TRUE(Vec3::set_from_cpu(g_a.dev(), a));
    ASSERT_TRUE(Vec3::set_from_cpu(g_b.dev(), b));
    ASSERT_TRUE(Vec3::set_from_cpu(g_c.dev(), c));
    ASSERT_TRUE(Vec3::set_from_cpu(g_a2.dev(), a2));
    ASSERT_TRUE(cuVEC<float>::set_from_cpu(g_sa.dev(), sa));
    T3::Meshes meshes;
    meshes.in = {g_a.dev(), g_b.dev()};
    meshes.out = {g_a.dev(), g_b.dev(), g_c.dev()};
    // Second lists pair with the first by index: a with a2, b with the empty array.
    meshes.in2 = {g_a2.dev(), g_empty.dev()};
    meshes.in2_scalar = {g_sa.dev(), g_no_scalar.dev()};
    meshes.out2 = {g_a2.dev(), g_empty.dev(), g_empty.dev()};
    const auto t = Vec3::transfer_of(g_owner.dev());
    ASSERT_TRUE(T3::set_up(t, meshes, owner));
    EXPECT_EQ(get_gpu_value(t.member(&T3::transfer_in_info_size)), owner.transfer.transfer_in_info_size);
    const std::size_t in_count = owner.transfer.transfer_in_info_size, out_count = owner.transfer.transfer_out_info_size;
    const auto owner_values = Vec3::quantity_slot(g_owner.dev());
    // The device input calls take no flag like the CPU calls' true, so the owner is zeroed by hand
    // before each form.
    auto fresh = [&] { Vec3::set(g_owner.dev(), owner.quantity.size(), cuReal3(0.0f, 0.0f, 0.0f)); };

    // Input forms run before the output forms, which overwrite a and b.
    fresh();
    T3::transfer_in(t, in_count, owner_values);
    owner.transfer.transfer_in(true);
    expect_values(g_owner.dev(), owner, "in");

    // The CPU side gets its second list only now, while the device side got all of its lists in
    // set_up; the order must match.
    owner.transfer.mesh_in2 = {&a2, &empty};
    fresh();
    T3::transfer_in_averaged(t, in_count, owner_values);
    owner.transfer.transfer_in_averaged(true);
    expect_values(g_owner.dev(), owner, "in averaged");

    owner.transfer.mesh_in_multiplier = {&sa, &no_scalar};
    fresh();
    T3::transfer_in_multiplied(t, in_count, owner_values);
    owner.transfer.transfer_in_multiplied(true);
    expect_values(g_owner.dev(), owner, "in multiplied");

    // out, added to the outputs' values, then replacing them (every cell of b, also beyond the owner)
    T3::transfer_out(t, out_count, owner_values, 0);
    // The source is what the multiplied input left in the owner on both sides.
    owner.transfer.transfer_out(false);
    expect_values(g_a.dev(), a, "out added");
    expect_values(g_b.dev(), b, "out added");
    expect_values(g_c.dev(), c, "out added");
    // Here the last argument equals the length of meshes.out and goes with the CPU's true; the 0
    // above went with false.
    T3::transfer_out(t, out_count, owner_values, 3);
    owner.transfer.transfer_out(true);
    expect_values(g_a.dev(), a, "out replacing");
    expect_values(g_b.dev(), b, "out replacing");
    expect_values(g_c.dev(), c, "out replacing");

    owner.transfer.mesh_out2 = {&a2, &empty, &empty};
    T3::transfer_out_duplicated(t, out_count, owner_values, 3);
    owner.transfer.transfer_out_duplicated(true);
    expect_values(g_a.dev(), a, "out duplicated");
    // a2 was only read until now, so this shows the duplicate output being written.
    expect_values(g_a2.dev(), a2, "out duplicated");
    expect_values(g_b.dev(), b, "out duplicated");
    expect_values(g_c.dev(), c, "out duplicated");
}

TEST_F(MeshTransfer, NoEntriesAndListsThatDoNotFit)
{
    // an input beside the owner: no entries, and the owner keeps its values
    VEC<DBL3> owner = random_vec(2 * nm, Rect(DBL3(), DBL3(4, 2, 2) * nm), 5);
    // Starts at x = 30 nm while the owner ends at 4 nm.
    VEC<DBL3> far = random_vec(3 * nm, Rect(DBL3(30, 0, 0) * nm, DBL3(36, 3, 3) * nm), 6);
    ASSERT_TRUE(owner.Initialize_MeshTransfer({&far}, {}, 0, 1.0));
    ASSERT_EQ(owner.transfer.transfer_in_info_size, 0u);
    cu_obj<Vec3> g_owner, g_far;
    ASSERT_TRUE(Vec3::set_from_cpu(g_owner.dev(), owner));
    ASSERT_TRUE(Vec3::set_from_cpu(g_far.dev(), far));
    const auto t = Vec3::transfer_of(g_owner.dev());
    T3::Meshes meshes;
    meshes.in = {g_far.dev()};
    ASSERT_TRUE(T3::set_up(t, meshes, owner));
    // With zero entries the device list stays null, and the transfer below must cope with that.
    EXPECT_EQ(get_gpu_value(t.member(&T3::transfer_in_info)), nullptr);
    T3::transfer_in(t, 0, Vec3::quantity_slot(g_owner.dev()));
    // The CPU owner was never transferred into, so its first random values are the expected ones.
    expect_values(g_owner.dev(), owner, "no entries");

    // a list of another count than the CPU Transfer's, and a second list not parallel to its first
    meshes.in = {g_far.dev(), g_far.dev()};
    // The CPU Transfer was initialized with one input, so two are refused.
    EXPECT_FALSE(T3::set_up(t, meshes, owner));
    meshes.in = {g_far.dev()};
    meshes.in2 = {g_far.dev(), g_far.dev()};
    EXPECT_FALSE(T3::set_up(t, meshes, owner));
    // A refused set_up leaves no input list behind, although an earlier one on the same object
    // succeeded.
    EXPECT_EQ(get_gpu_value(t.member(&T3::mesh_in)), nullptr);
}

} // namespace
