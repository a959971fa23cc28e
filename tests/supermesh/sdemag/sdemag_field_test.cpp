// The super-mesh demag against physics: uniformly magnetised cuboids made of several meshes
// (Aharoni's prism factors, in both modes, with equal and with different cell sizes), two
// sub-lattices, the agreement of the two modes cell by cell, and the evaluation speed-up.

#include "sdemag_test_support.h"

using namespace sdtest;
using demag_test::prism_factors;

namespace {

enum Layout { OneMesh, StackedZ, SideBySideTwoCellSizes, StackedFilms, AFMUnderFM };

std::vector<MeshSpec> layout(Layout l)
{
    const DBL3 h5(5 * nm), h25(2.5 * nm);
    switch (l) {
    case OneMesh:
        return {{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 10)), h5}};
    case StackedZ:
        return {{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 10)), h5},
                {"b", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 10), DBL3(40, 20, 20)), h5}};
    case SideBySideTwoCellSizes:
        return {{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 10)), h5},
                {"b", MESHTYPE_FERROMAGNETIC, box(DBL3(40, 0, 0), DBL3(80, 20, 10)), h25}};
    case StackedFilms:
        return {{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 5)), h5},
                {"b", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 5), DBL3(40, 20, 10)), h5}};
    case AFMUnderFM:
        return {{"a", MESHTYPE_ANTIFERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 10)), h5},
                {"b", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 10), DBL3(40, 20, 20)), h5}};
    }
    return {};
}

// the union of the layout's rectangles (they form one cuboid)
DBL3 cuboid(const std::vector<MeshSpec>& specs)
{
    DBL3 s = specs.front().rect.s, e = specs.front().rect.e;
    for (const MeshSpec& m : specs) {
        s = DBL3(std::min(s.x, m.rect.s.x), std::min(s.y, m.rect.s.y), std::min(s.z, m.rect.s.z));
        e = DBL3(std::max(e.x, m.rect.e.x), std::max(e.y, m.rect.e.y), std::max(e.z, m.rect.e.z));
    }
    return e - s;
}

}  // namespace

// Uniform M: the volume-averaged field is -N M and the energy density (mu0/2) M.N.M, N the
// factors of the whole cuboid, whatever meshes make it up and in either mode.
TEST_F(SDemagTest, UniformCuboidGivesThePrismFactorsInBothModes)
{
    const DBL3 m = DBL3(1.0, 2.0, 3.0) / std::sqrt(14.0) * Ms;
    for (Layout l : {OneMesh, StackedZ, SideBySideTwoCellSizes, StackedFilms}) {
        for (bool multilayered : {true, false}) {
            SetUp();
            const std::vector<MeshSpec> specs = layout(l);
            build(specs);
            SDemag* sd = add_sdemag();
            ASSERT_TRUE(sd);
            ASSERT_FALSE(sd->Set_Multilayered_Convolution(multilayered));
            set_uniform(m);
            ASSERT_FALSE(sm->InitializeAllModules());

            const double e = evaluate();
            const DBL3 N = prism_factors(cuboid(specs));
            const DBL3 H = mean_field();
            const std::string where = "layout " + std::to_string(l) + (multilayered ? " multilayered" : " single");
            EXPECT_NEAR(H.x, -N.x * m.x, 1e-9 * Ms) << where;
            EXPECT_NEAR(H.y, -N.y * m.y, 1e-9 * Ms) << where;
            EXPECT_NEAR(H.z, -N.z * m.z, 1e-9 * Ms) << where;
            const double expected = MU0 / 2 * (N.x * m.x * m.x + N.y * m.y * m.y + N.z * m.z * m.z);
            EXPECT_NEAR(e, expected, 1e-9 * expected) << where;
        }
    }
}

// A two-sublattice mesh feels the field of (M + M2)/2 on both sublattices; a ferromagnetic mesh
// beside it, magnetised like that average, completes a uniform cuboid.
TEST_F(SDemagTest, TwoSublatticesGetTheFieldOfTheirAverageOnBoth)
{
    const DBL3 mA = DBL3(0.6, 0.0, 0.8) * Ms, mB = DBL3(0.0, 0.6, -0.2) * Ms, avg = (mA + mB) * 0.5;
    for (bool multilayered : {true, false}) {
        SetUp();
        const std::vector<MeshSpec> specs = layout(AFMUnderFM);
        build(specs);
        SDemag* sd = add_sdemag();
        ASSERT_FALSE(sd->Set_Multilayered_Convolution(multilayered));
        Mesh* afm = mesh("a");
        Mesh* fm = mesh("b");
        ASSERT_TRUE(afm->M2.linear_size());
        ASSERT_FALSE(fm->Heff2.linear_size());
        set_M(afm, [&](const DBL3&) { return mA; });
        set_M(afm, [&](const DBL3&) { return mB; }, true);
        set_M(fm, [&](const DBL3&) { return avg; });
        ASSERT_FALSE(sm->InitializeAllModules());

        evaluate();
        for (size_t i = 0; i < afm->Heff.linear_size(); i++) ASSERT_EQ(afm->Heff[i], afm->Heff2[i]) << i;
        const DBL3 N = prism_factors(cuboid(specs));
        const DBL3 H = mean_field();
        EXPECT_NEAR(H.x, -N.x * avg.x, 1e-9 * Ms) << multilayered;
        EXPECT_NEAR(H.y, -N.y * avg.y, 1e-9 * Ms) << multilayered;
        EXPECT_NEAR(H.z, -N.z * avg.z, 1e-9 * Ms) << multilayered;
    }
}

// On aligned grids the two modes compute the same field cell by cell, and the multilayered
// energy is the volume-weighted mean of the layers' energies, -(mu0/2)<M.H> over all cells.
TEST_F(SDemagTest, ModesAgreeCellByCellAndEnergyIsTheVolumeWeightedMean)
{
    build({{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 0), DBL3(40, 20, 10)), DBL3(5 * nm)},
           {"b", MESHTYPE_FERROMAGNETIC, box(DBL3(0, 0, 10), DBL3(40, 20, 30)), DBL3(5 * nm)}});
    SDemag* sd = add_sdemag();
    auto texture = [](const DBL3& r) {
        const double u = r.x / (40 * nm) * 2 * M_PI, w = r.z / (30 * nm) * M_PI;
        return DBL3(std::cos(u) * std::sin(w), std::sin(u) * std::sin(w), std::cos(w)) * Ms;
    };
    for (Mesh* m : meshes()) set_M(m, texture);
    ASSERT_FALSE(sm->InitializeAllModules());
    const double e_multi = evaluate();
    std::vector<std::vector<DBL3>> multi;
    double mH = 0.0, volume = 0.0, weighted = 0.0;
    for (Mesh* m : meshes()) {
        multi.push_back(m->Heff.get_vector());
        const double v = m->h.x * m->h.y * m->h.z;
        for (size_t i = 0; i < m->M.linear_size(); i++) mH += (m->M[i] * m->Heff[i]) * v;
        volume += v * (double)m->M.linear_size();
    }
    for (SDemag_Demag* layer : sd->pSDemag_Demag) weighted += layer->energy_density_weight * layer->energy;
    EXPECT_NEAR(e_multi, weighted, 1e-12 * std::fabs(e_multi));
    EXPECT_NEAR(e_multi, -MU0 / 2 * mH / volume, 1e-9 * std::fabs(e_multi));

    ASSERT_FALSE(sd->Set_Multilayered_Convolution(false));
    ASSERT_FALSE(sm->InitializeAllModules());
    const double e_single = evaluate();
    EXPECT_NEAR(e_single, e_multi, 1e-9 * std::fabs(e_multi));
    std::vector<Mesh*> all = meshes();
    for (size_t k = 0; k < all.size(); k++)
        for (size_t i = 0; i < all[k]->Heff.linear_size(); i++) {
            const DBL3 d = all[k]->Heff[i] - multi[k][i];
            ASSERT_LT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 1e-8 * Ms) << k << " " << i;
        }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Evaluation speed-up

TEST_F(SDemagTest, SpeedupSlotRuleFollowsItsTable)
{
    build({{"a", MESHTYPE_FERROMAGNETIC, box(DBL3(), DBL3(20, 20, 5)), DBL3(5 * nm)}});
    SDemag* sd = add_sdemag();
    struct Case {
        int level;
        std::vector<double> T;
        int slot;
    } cases[] = {
        {1, {5}, 1},
        {2, {1, 2}, 1},          {2, {3, 2}, 2},          {2, {2, 2}, 2},
        {3, {1, 2, 3}, 1},       {3, {4, 2, 3}, 2},       {3, {4, 5, 3}, 3},
        {3, {3, 2, 2}, 3},       {3, {2, 2, 3}, 3},
        {4, {1, 2, 3, 4}, 1},    {4, {5, 2, 3, 4}, 2},    {4, {5, 6, 3, 4}, 3},    {4, {5, 6, 7, 4}, 4},
        {5, {6, 7, 8, 4, 5}, 4}, {6, {1, 2, 3, 4, 5, 6}, 1}, {6, {7, 8, 9, 10, 11, 6}, 6},
    };
    for (const Case& c : cases) {
        for (size_t k = 0; k < c.T.size(); k++) sd->saved_times[k] = c.T[k];
        EXPECT_EQ(sd->speedup_slot_to_overwrite(c.level), c.slot) << "level " << c.level;
    }
}

// Level n extrapolates exactly a magnetisation that varies in time as a polynomial of degree
// n - 1: after n storing evaluations the extrapolated field equals the full one, and the
// extrapolated call returns the energy of the last storing evaluation. Level 0 evaluates fully
// every call and stores nothing. One layer with a transfer (5 nm cells on a 2.5 nm grid), one
// direct.
TEST_F(SDemagTest, SpeedupLevelNIsExactForPolynomialsOfDegreeNMinus1)
{
    const double ps = 1e-12;
    for (int level = 0; level <= 6; level++) {
        SetUp();
        build(layout(SideBySideTwoCellSizes));
        SDemag* sd = add_sdemag();
        sm->SetEvaluationSpeedup(level);
        sm->SetLink_dTspeedup(true);
        // M(r, t) = sum over p < max(level, 1) of c_p(r) (t/ps)^p
        auto M_at = [level, ps](const DBL3& r, double t) {
            DBL3 v;
            double tp = 1.0;
            for (int p = 0; p < std::max(level, 1); p++) {
                const double q = (double)(p + 1);
                v += DBL3(std::cos(q * r.x / (20 * nm)), std::sin(q * r.y / (10 * nm)), std::cos(q * r.z / (5 * nm) + r.x / (40 * nm))) *
                     (Ms * tp / (1.0 + p));
                tp *= t / ps;
            }
            return v;
        };
        auto set_time_M = [&](double t) {
            for (Mesh* m : meshes()) set_M(m, [&](const DBL3& r) { return M_at(r, t); });
        };
        set_time_M(0.0);
        ASSERT_FALSE(sm->InitializeAllModules());
        ASSERT_EQ(sd->num_Hdemag_saved, 0);

        double e_last = 0.0;
        for (int k = 1; k <= level; k++) {
            set_time(k * ps, true);
            set_time_M(k * ps);
            e_last = evaluate();
        }
        EXPECT_EQ(sd->num_Hdemag_saved, level);

        const double t = (level + 0.7) * ps;
        set_time(t, false);
        set_time_M(t);
        const double e_extrapolated = evaluate();
        std::vector<std::vector<DBL3>> extrapolated;
        for (Mesh* m : meshes()) extrapolated.push_back(m->Heff.get_vector());
        if (level) {
            EXPECT_EQ(e_extrapolated, e_last) << level;
        }

        // the full field at the same magnetisation (a storing evaluation adds the full field)
        set_time(t, true);
        evaluate();
        std::vector<Mesh*> all = meshes();
        for (size_t k = 0; k < all.size(); k++)
            for (size_t i = 0; i < all[k]->Heff.linear_size(); i++) {
                const DBL3 d = all[k]->Heff[i] - extrapolated[k][i];
                ASSERT_LT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 1e-6 * Ms)
                    << "level " << level << " mesh " << k << " cell " << i;
            }
        if (!level) {
            EXPECT_EQ(sd->num_Hdemag_saved, 0);
        }
    }
}

// Equal slot times at the higher levels: the slot-1 field (no division by zero); with a
// constant magnetisation that is the exact field. (A store at a stored time takes that field's
// slot, so the equal times are written here.)
TEST_F(SDemagTest, SpeedupWithEqualSlotTimesUsesTheFirstSlot)
{
    const double ps = 1e-12;
    build(layout(StackedZ));
    SDemag* sd = add_sdemag();
    sm->SetEvaluationSpeedup(4);
    sm->SetLink_dTspeedup(true);
    for (Mesh* m : meshes()) set_M(m, [](const DBL3& r) { return DBL3(std::cos(r.x / (10 * nm)), std::sin(r.x / (10 * nm)), 0.3) * Ms; });
    ASSERT_FALSE(sm->InitializeAllModules());
    for (double t : {1.0, 2.0, 2.5, 3.0}) {
        set_time(t * ps, true);
        evaluate();
    }
    std::vector<std::vector<DBL3>> full;
    for (Mesh* m : meshes()) full.push_back(m->Heff.get_vector());
    ASSERT_EQ(sd->num_Hdemag_saved, 4);
    sd->saved_times[2] = sd->saved_times[1];

    set_time(5 * ps, false);
    evaluate();
    std::vector<Mesh*> all = meshes();
    for (size_t k = 0; k < all.size(); k++)
        for (size_t i = 0; i < all[k]->Heff.linear_size(); i++) {
            const DBL3 d = all[k]->Heff[i] - full[k][i];
            ASSERT_LT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 1e-9 * Ms) << k << " " << i;
        }
}

// A configuration message empties the stored fields: the layers and the module are then
// uninitialised, and the next initialisation sizes the slots again and restarts the count.
TEST_F(SDemagTest, ConfigurationMessageRestartsTheSpeedupStore)
{
    const double ps = 1e-12;
    build(layout(SideBySideTwoCellSizes));
    SDemag* sd = add_sdemag();
    sm->SetEvaluationSpeedup(2);
    sm->SetLink_dTspeedup(true);
    set_uniform(DBL3(0, 0, Ms));
    ASSERT_FALSE(sm->InitializeAllModules());
    for (int k = 1; k <= 2; k++) {
        set_time(k * ps, true);
        evaluate();
    }
    ASSERT_EQ(sd->num_Hdemag_saved, 2);

    ASSERT_FALSE(sm->UpdateConfiguration(CONFIGCHANGE_MESHSHAPE));
    EXPECT_FALSE(sd->initialized);
    for (SDemag_Demag* layer : sd->pSDemag_Demag) {
        EXPECT_FALSE(layer->initialized);
        EXPECT_FALSE(layer->Hdemag[0].linear_size());
    }

    ASSERT_FALSE(sm->InitializeAllModules());
    EXPECT_EQ(sd->num_Hdemag_saved, 0);
    for (SDemag_Demag* layer : sd->pSDemag_Demag) {
        EXPECT_EQ(layer->Hdemag[1].size(), sd->n_common);
        EXPECT_FALSE(layer->Hdemag[2].linear_size());
    }
    // not yet full: a call that is not due is a full evaluation
    set_time(3 * ps, false);
    const double e = evaluate();
    EXPECT_GT(e, 0.0);
    EXPECT_EQ(sd->num_Hdemag_saved, 0);
}

// A trial that RK23 or RKDP54 rejects at the evaluation that judges it (due, at a completed
// step) stored its field; the step is taken again from its start. The field leaves the history:
// the count falls by one (sub-steps are full evaluations again), and from the store that ends the
// step taken again every evaluation is that of a run that never made the trial. Steps of 1 ps
// from n = 0, stored at their start, with a sub-step half-way; the trial ends at the step after
// the slots are full, in a magnetisation far from the run's.
TEST_F(SDemagTest, SpeedupStoreOfARejectedTrialLeavesTheHistory)
{
    const double ps = 1e-12;
    for (int level : {1, 2, 3}) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<std::vector<DBL3>> after[2];
        std::vector<double> energies[2];
        for (int trial : {0, 1}) {
            SetUp();
            build(layout(SideBySideTwoCellSizes));
            SDemag* sd = add_sdemag();
            sm->SetEvaluationSpeedup(level);
            sm->SetLink_dTspeedup(true);
            ASSERT_FALSE(sm->InitializeAllModules());
            // at t_ps, the magnetisation of the run's time m_ps
            auto evaluate_at = [&](double t_ps, bool due, double m_ps) {
                const double a = 0.03 * m_ps;
                for (Mesh* m : meshes())
                    set_M(m, [a](const DBL3& r) { return DBL3(std::cos(r.x / (10 * nm) + a), std::sin(r.x / (10 * nm) + a), 0.3) * Ms; });
                set_time(t_ps * ps, due);
                return evaluate();
            };
            for (int n = 0; n <= level + 3; n++) {
                for (double t : {(double)n, n + 0.5}) {
                    const double e = evaluate_at(t, t == n, t);
                    if (n <= level) continue;
                    energies[trial].push_back(e);
                    for (Mesh* m : meshes()) after[trial].push_back(m->Heff.get_vector());
                }
                if (!trial || n != level) continue;
                evaluate_at(n + 1.0, true, -40.0);
                evaluate_at(n, false, n);
                EXPECT_EQ(sd->num_Hdemag_saved, level - 1);
                evaluate_at(n + 0.5, false, n + 0.5);
            }
            EXPECT_EQ(sd->num_Hdemag_saved, level);
        }
        ASSERT_EQ(after[1].size(), after[0].size());
        for (size_t k = 0; k < after[0].size(); k++)
            for (size_t i = 0; i < after[0][k].size(); i++) {
                const DBL3 d = after[1][k][i] - after[0][k][i];
                ASSERT_LT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 1e-9 * Ms) << k << " " << i;
            }
        for (size_t k = 0; k < energies[0].size(); k++) EXPECT_NEAR(energies[1][k], energies[0][k], 1e-12 * std::fabs(energies[0][k])) << k;
    }
}
