// Antiferromagnetic mesh: the Neel temperature with its tables and default dependences, the
// coupled damping tables, the moving-mesh test and the coupling to dipole meshes.

#include "afm_test_support.h"
#include "materials/SpecialFunctionTables.h"

using namespace afmtest;

// The base temperature of 300 K and the Neel temperature of 600 K fix T/Tc at 0.5. The current
// parameter values are compared with what the tables give there, then the dependences are removed
// and the 0 K values must return.
TEST_F(AFMeshTest, NeelTemperatureSetsAndRemovesTheTenDefaultDependences)
{
    AFMesh mesh(film_20x20x5, DBL3(5e-9), &fowner);
    mesh.SetBaseTemperature(300.0);
    mesh.SetCurieTemperature(600.0, true);
    EXPECT_EQ(mesh.T_Curie, 600.0);

    // A single expression serves both sub-lattices; two, split by a comma, give one factor each.
    // The numeric checks below rely on these powers: Ms follows me, Ah a product of two me, K1 the
    // third power.
    const std::vector<std::pair<int, std::string>> expected = {
        {PARAM_MS_AFM, "me1(T/Tc), me2(T/Tc)"},    {PARAM_A_AFM, "me1(T/Tc)^2, me2(T/Tc)^2"},
        {PARAM_A_AFH, "me1(T/Tc)*me2(T/Tc)"},      {PARAM_A_AFNH, "me1(T/Tc)*me2(T/Tc)"},
        {PARAM_D_AFM, "me1(T/Tc)^2, me2(T/Tc)^2"}, {PARAM_DMI_DH, "me1(T/Tc)*me2(T/Tc)"},
        {PARAM_K1_AFM, "me1(T/Tc)^3, me2(T/Tc)^3"}, {PARAM_K2_AFM, "me1(T/Tc)^3, me2(T/Tc)^3"},
        {PARAM_SUSREL_AFM, "chi1(T/Tc), chi2(T/Tc)"}, {PARAM_GDAMPING_AFM, "alpha1(T/Tc), alpha2(T/Tc)"}};
    // the equation is kept without blanks
    for (const auto& [id, text] : expected) {
        std::string compact = text;
        std::erase(compact, ' ');
        mesh.apply_to_param(id, [&](auto& p) { EXPECT_EQ(p.Tscaling_eq.text_equation, compact) << id; });
    }

    // equal couplings of 0.5: both sub-lattices follow me = L(3 me / t)
    const double t = 0.5, me = mesh.pCurieWeiss1->evaluate(t);
    // The table value is put back into its own defining equation: at t = 0.5 the argument is 6 me,
    // which me of about 0.789 satisfies. Ms_AFM then drops from 8e5 to about 6.3e5 and K1_AFM from
    // 1e5 to about 4.9e4.
    EXPECT_NEAR(me, special_functions::langevin(3.0 * me / t), 1e-6);
    EXPECT_NEAR(mesh.pCurieWeiss2->evaluate(t), me, 1e-9);
    EXPECT_NEAR(mesh.Ms_AFM.current_value.x, 8e5 * me, 1e-6);
    EXPECT_NEAR(mesh.K1_AFM.current_value.y, 1e5 * me * me * me, 1e-6);
    EXPECT_NEAR(mesh.Ah.current_value.x, -1e7 * me * me, 1e-3);
    EXPECT_NEAR(mesh.alpha_AFM.current_value.y, 0.02 * (1.0 - t / 3.0), 1e-12);

    mesh.SetCurieTemperature(0.0, true);
    EXPECT_EQ(mesh.T_Curie, 0.0);
    for (const auto& [id, text] : expected)
        mesh.apply_to_param(id, [&](auto& p) { EXPECT_FALSE(p.is_tdep()) << id; });
    // With the equation gone the current value has to be the 0 K value again, although the base
    // temperature is still 300 K.
    EXPECT_EQ(mesh.Ms_AFM.current_value, DBL2(8e5, 8e5));

    // a negative temperature only stores 0: the dependences stay
    mesh.SetCurieTemperature(600.0, true);
    // The dependences were set anew just before, as the call with 0 had removed them. A T_Curie of
    // 0 therefore does not prove that the parameters are free of a temperature equation.
    mesh.SetCurieTemperature(-5.0, false);
    EXPECT_EQ(mesh.T_Curie, 0.0);
    EXPECT_TRUE(mesh.Ms_AFM.is_t_equation_set());
}

TEST_F(AFMeshTest, MomentsAndCouplingsRebuildTheTablesOnlyWithANeelTemperature)
{
    AFMesh mesh(film_20x20x5, DBL3(5e-9), &fowner);
    // A copy, so that the comparison below shows the table untouched by all three setters while
    // T_Curie is 0.
    const std::vector<double> before = mesh.pCurieWeiss1->values;
    mesh.SetTcCoupling_Intra(DBL2(0.8, 0.6));
    mesh.SetTcCoupling_Inter(DBL2(0.2, 0.1));
    mesh.SetAtomicMagneticMoment(DBL2(2.0, 3.0));
    EXPECT_EQ(mesh.T_Curie, 0.0);
    EXPECT_EQ(mesh.tau_ii.value_at_0K, DBL2(0.8, 0.6));
    EXPECT_EQ(mesh.tau_ij.current_value, DBL2(0.2, 0.1));
    EXPECT_EQ(mesh.atomic_moment_AFM.value_at_0K, DBL2(2.0, 3.0));
    EXPECT_EQ(mesh.pCurieWeiss1->values, before);

    // Setting the temperature builds the tables from the couplings stored earlier, 0.8 for
    // sub-lattice A against 0.6 for B.
    mesh.SetCurieTemperature(500.0, false);
    // unequal couplings: the sub-lattice with the stronger intra-lattice coupling keeps more order
    EXPECT_GT(mesh.pCurieWeiss1->evaluate(0.7), mesh.pCurieWeiss2->evaluate(0.7));
    // With a temperature present this call rebuilds the tables itself. Equal couplings give equal
    // curves although the moments are still 2 and 3.
    mesh.SetTcCoupling(DBL2(0.5, 0.5), DBL2(0.5, 0.5));
    EXPECT_NEAR(mesh.pCurieWeiss1->evaluate(0.7), mesh.pCurieWeiss2->evaluate(0.7), 1e-9);
}

TEST_F(AFMeshTest, AppliedFieldEntersTheTablesPerSubLattice)
{
    AFMesh mesh(film_20x20x5, DBL3(5e-9), &fowner);
    mesh.SetCurieTemperature(500.0, true);
    EXPECT_NEAR(mesh.pCurieWeiss1->evaluate(1.5), 0.0, 1e-6);

    // 1e6 A/m and 1 muB: 0.8441 K for sub-lattice A, twice that for B with 2 muB
    mesh_module_calls().zeeman_get_field = [](Mesh&) { return DBL3(0, 0, 1e6); };
    // The field hook has to be in place before this call, which rebuilds the tables and reads the
    // field while doing so.
    mesh.SetAtomicMagneticMoment(DBL2(1.0, 2.0));
    // The reference tables take the resolution of the mesh's table, so that the sample vectors can
    // be compared value for value without a tolerance.
    Funcs_Special expected1(0.0, mesh.pCurieWeiss1->resolution, {}), expected2 = expected1;
    const double f = 8.441005614174611e-7 * 1e6;
    EXPECT_NEAR(f, 0.8441, 1e-4);
    special_functions::make_me_coupled(expected1, 1, DBL2(0.5), DBL2(0.5), DBL2(f, 2 * f), 500.0);
    special_functions::make_me_coupled(expected2, 2, DBL2(0.5), DBL2(0.5), DBL2(f, 2 * f), 500.0);
    EXPECT_EQ(mesh.pCurieWeiss1->values, expected1.values);
    EXPECT_EQ(mesh.pCurieWeiss2->values, expected2.values);
    // Without a field the order at 1.5 was zero within 1e-6. The field keeps some of it above the
    // Neel temperature, and more in B, whose moment is twice as large.
    EXPECT_GT(mesh.pCurieWeiss2->evaluate(1.5), mesh.pCurieWeiss1->evaluate(1.5));
    EXPECT_GT(mesh.pCurieWeiss1->evaluate(1.5), 1e-3);
}

TEST(CoupledDampingTables, FollowTheCouplingFormula)
{
    // resolution 2: samples at x = 0, 0.5, 1, 1.5, 2
    Funcs_Special a1(0.0, 2, {}), a2(0.0, 2, {});
    const std::vector<double> me1 = {1.0, 0.8, 0.0, 0.0, 0.0}, me2 = {1.0, 0.4, 0.0, 0.0, 0.0};

    // equal couplings: lambda = 1, 1 - x/3 below x = 1 when me1 = me2, 2x/3 above
    special_functions::make_alpha1_coupled(a1, me1, me1, DBL2(0.5), DBL2(0.5));
    EXPECT_EQ(a1.values.size(), 5u);
    // Index 1 is x = 0.5 and gives 0.8333, index 3 is x = 1.5 and gives 2 * 1.5 / 3 = 1, index 4
    // is x = 2 and gives 4/3.
    EXPECT_DOUBLE_EQ(a1.values[1], 1.0 - 0.5 / 3.0);
    EXPECT_DOUBLE_EQ(a1.values[3], 1.0);
    EXPECT_DOUBLE_EQ(a1.values[4], 4.0 / 3.0);

    // t11 = 0.6, t22 = 0.3, t12 = 0.2, t21 = 0.1: lambda = (0.9 + sqrt(0.09 + 0.08)) / 2
    const DBL2 t_ii(0.6, 0.3), t_ij(0.2, 0.1);
    // This is the larger eigenvalue of the 2 x 2 coupling matrix, about 0.656: 0.09 is (t11 -
    // t22)^2 and 0.08 is 4 t12 t21.
    const double lambda = (0.9 + std::sqrt(0.17)) / 2.0;
    special_functions::make_alpha1_coupled(a1, me1, me2, t_ii, t_ij);
    special_functions::make_alpha2_coupled(a2, me1, me2, t_ii, t_ij);
    // The ratio of the magnetisations turns round between the sub-lattices. For A the bracket is
    // 0.6 + 0.1 = 0.7 and the result about 0.844; for B it is 0.3 + 0.2 = 0.5 and the result about
    // 0.781.
    EXPECT_NEAR(a1.values[1], 1.0 - 0.5 * lambda / (3.0 * (0.6 + 0.2 * 0.4 / 0.8)), 1e-15);
    EXPECT_NEAR(a2.values[1], 1.0 - 0.5 * lambda / (3.0 * (0.3 + 0.1 * 0.8 / 0.4)), 1e-15);
    EXPECT_DOUBLE_EQ(a1.values[0], 1.0);

    // a sub-lattice whose magnetisation vanishes below x = 1 takes the limit 1, never NaN
    const std::vector<double> dead1 = {1.0, 0.0, 0.0, 0.0, 0.0};
    // Here t12 = 0 meets me1 = 0, so the plain formula would form 0 * 0.4 / 0, which is NaN. In
    // the next call 0.1 * 0.8 / 0 would be infinite, and the damping tends to 1.
    special_functions::make_alpha1_coupled(a1, dead1, me2, t_ii, DBL2(0.0, 0.1));
    special_functions::make_alpha2_coupled(a2, me1, dead1, t_ii, t_ij);
    EXPECT_EQ(a1.values[1], 1.0);
    EXPECT_EQ(a2.values[1], 1.0);
    for (double v : a1.values) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(AFMeshTest, MoveMeshTestUsesSubLatticeAInBothModes)
{
    AFMesh mesh(Rect(DBL3(), DBL3(100e-9, 2e-9, 1e-9)), DBL3(1e-9), &fowner);
    EXPECT_EQ(mesh.CheckMoveMesh(), 0.0);  // not the trigger
    mesh.move_mesh_trigger = true;
    // uniform M: the strips agree (antisymmetric) or cancel (symmetric)
    fowner.antisymmetric = true;
    // The answer is a signed shift of exactly one cell along x, not a distance measured from the
    // magnetisation.
    EXPECT_DOUBLE_EQ(mesh.CheckMoveMesh(), -mesh.h.x);
    fowner.antisymmetric = false;
    EXPECT_EQ(mesh.CheckMoveMesh(), 0.0);
}

TEST_F(AFMeshTest, CoupleToDipolesTurnsTheContactLayerOfBothSubLattices)
{
    // The grid is 8 x 4 x 2 cells with x running fastest, so the layer at the x = 40 nm face is
    // made of the cells with idx % 8 == 7.
    AFMesh afm(Rect(DBL3(), DBL3(40e-9, 20e-9, 10e-9)), DBL3(5e-9), &fowner);
    fowner.add("afm", &afm);
    // Cell 7 lies in that layer and gets its own length and direction, which shows that the turn
    // keeps the length cell by cell: it must end with 3e5 in M and -3e5 in M2.
    afm.M[7] = DBL3(0, 3e5, 0);
    const VEC_VC<DBL3> before = afm.M, before2 = afm.M2;

    // volume overlap, edge and corner contact: nothing happens
    DipoleMesh overlap(Rect(DBL3(30e-9, 0, 0), DBL3(50e-9, 20e-9, 10e-9)), DBL3(5e-9), &fowner);
    // The edge dipole shares only the line x = 40 nm, y = 20 nm with the mesh and the corner
    // dipole a single point; neither has a common face area.
    DipoleMesh edge(Rect(DBL3(40e-9, 20e-9, 0), DBL3(60e-9, 40e-9, 10e-9)), DBL3(5e-9), &fowner);
    DipoleMesh corner(Rect(DBL3(40e-9, 20e-9, 10e-9), DBL3(60e-9, 40e-9, 20e-9)), DBL3(5e-9), &fowner);
    for (auto [name, d] : {std::pair{"overlap", &overlap}, {"edge", &edge}, {"corner", &corner}}) fowner.add(name, d);
    afm.CoupleToDipoles(true);
    EXPECT_TRUE(bitwise_equal(afm.M, before));
    EXPECT_TRUE(bitwise_equal(afm.M2, before2));
    for (size_t i = 0; i < afm.M.linear_size(); i++) ASSERT_FALSE(afm.M2.is_skipcell((int)i));

    DipoleMesh face(Rect(DBL3(40e-9, 0, 0), DBL3(60e-9, 20e-9, 10e-9)), DBL3(5e-9), &fowner);
    face.SetMagAngle(0, 0, Rect());
    fowner.add("face", &face);
    afm.CoupleToDipoles(true);
    for (size_t idx = 0; idx < afm.M.linear_size(); idx++) {
        const bool layer = idx % 8 == 7;
        EXPECT_EQ(afm.M.is_skipcell((int)idx), layer) << idx;
        EXPECT_EQ(afm.M2.is_skipcell((int)idx), layer) << idx;
        if (layer) {
            // along the dipole (+z) and against it, both with the old length of M
            EXPECT_NEAR(afm.M[idx].z, before[idx].norm(), 1e-9);
            EXPECT_NEAR(afm.M2[idx].z, -before[idx].norm(), 1e-9);
            EXPECT_NEAR(afm.M[idx].x, 0.0, 1e-9);
        }
        else {
            EXPECT_EQ(afm.M[idx], before[idx]);
            EXPECT_EQ(afm.M2[idx], before2[idx]);
        }
    }
    afm.CoupleToDipoles(false);
    for (size_t i = 0; i < afm.M.linear_size(); i++) ASSERT_FALSE(afm.M2.is_skipcell((int)i));

    // a dipole without magnetisation: the cells are marked, their values stay
    face.M[0] = DBL3();
    // The copy is taken after the first coupling, because the contact layer of M2 has been turned
    // since before2 was made.
    const VEC_VC<DBL3> now = afm.M2;
    afm.CoupleToDipoles(true);
    EXPECT_TRUE(afm.M2.is_skipcell(7));
    EXPECT_TRUE(bitwise_equal(afm.M2, now));
}
