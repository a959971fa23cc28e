// The evaluation speed-up of the demag module: slot choice, weights, store filling and resets, and
// the extrapolated field against full evaluations.

#include "demag/demag_test_support.h"
#include "demag_module_support.h"

using namespace demagmod;
using namespace demag_test;

namespace {

// the store's own rules, without a mesh
class Store : public DemagBase {
public:
    ErrorRecord Set_PBC(INT3) override { return ErrorRecord(); }
    using DemagBase::extrapolation_weights;
    using DemagBase::next_store_slot;
};

}  // namespace

TEST(DemagSpeedupStore, WeightsAndSlots)
{
    Store s;
    s.saved_count = 3;
    s.saved_times = {1, 2, 3, 0, 0, 0};
    double w[6];
    s.extrapolation_weights(3, 4.0, w);
    EXPECT_NEAR(w[0], 1.0, 1e-15);
    EXPECT_NEAR(w[1], -3.0, 1e-15);
    EXPECT_NEAR(w[2], 3.0, 1e-15);

    // equal stored times: the first stored field alone
    s.saved_times = {1, 1, 3, 0, 0, 0};
    s.extrapolation_weights(3, 4.0, w);
    EXPECT_EQ(w[0], 1.0);
    EXPECT_EQ(w[1], 0.0);
    EXPECT_EQ(w[2], 0.0);

    struct Case {
        std::array<double, 6> times;
        int level;
        int slot;
    } cases[] = {{{5, 6, 3, 4}, 4, 2}, {{1, 2, 3, 4}, 4, 0}, {{5, 2, 3, 4}, 4, 1}, {{5, 6, 7, 4}, 4, 3}, {{7, 7}, 2, 1}};
    for (const Case& c : cases) {
        s.saved_count = c.level;
        s.saved_times = c.times;
        EXPECT_EQ(s.next_store_slot(c.level, 9.0), c.slot);
        EXPECT_EQ(s.saved_times[c.slot], 9.0);
    }
    // filling goes in order; level 1 keeps its single slot and time
    s.empty_store();
    for (int k = 0; k < 3; k++) EXPECT_EQ(s.next_store_slot(3, 10.0 + k), k);
    EXPECT_EQ(s.saved_count, 3);
    s.saved_count = 1;
    s.saved_times[0] = 2.0;
    EXPECT_EQ(s.next_store_slot(1, 5.0), 0);
    EXPECT_EQ(s.saved_times[0], 2.0);
}

// A store keeps the stamp of its evaluation (the start time of its step and the sub-step). A later
// evaluation takes it back when the clock went back behind its step (RK23 and RKDP54 reject the
// step at the first evaluation of the next one) or its step is taken again (a sub-step not after
// it, at the step's start up to the rounding of a clock that went forward and back); the first
// evaluation of a step is of the state the step starts from and stays. A field taken back leaves
// the history and the next store fills its slot again, so that the ring goes on overwriting the
// oldest field; a store at the time of a stored field takes that field's slot.
TEST(DemagSpeedupStore, AStoreTakenBackLeavesTheHistory)
{
    const double before = std::nextafter(4.0, 0.0);
    struct Case {
        EvaluationStamp stored, now;
        bool dropped;
    } cases[] = {
        {{4.0, 0}, {4.0, 1}, false},    {{4.0, 0}, {before, 0}, false}, {{4.0, 0}, {4.0, 0}, false},
        {{4.0, 0}, {3.0, 0}, true},     {{4.0, 2}, {4.0, 3}, false},    {{4.0, 2}, {4.0, 2}, true},
        {{4.0, 2}, {before, 0}, true},  {{4.0, 2}, {4.5, 0}, false},    {{4.0, 2}, {3.0, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored.substep) + " " + std::to_string(c.now.step_time) + " " + std::to_string(c.now.substep));
        Store s;
        s.saved_count = 3;
        s.slot_filled = {true, true, true};
        s.saved_times = {1, 2, 3, 0, 0, 0};
        EXPECT_EQ(s.next_store_slot(3, 4.5, c.stored), 0);
        EXPECT_EQ(s.take_back_stores(c.now, s.saved_count), c.dropped);
        EXPECT_EQ(s.saved_count, c.dropped ? 2 : 3);
        if (!c.dropped) continue;
        EXPECT_EQ(s.next_store_slot(3, 4.0), 0);
        EXPECT_EQ(s.saved_count, 3);
        EXPECT_EQ(s.next_store_slot(3, 5.0), 1);
        EXPECT_EQ(s.saved_times[0], 4.0);
        EXPECT_EQ(s.saved_times[1], 5.0);
        // a store at the time of a stored field takes its slot, the count unchanged
        EXPECT_EQ(s.next_store_slot(3, 4.0, {4.0, 0}), 0);
        EXPECT_EQ(s.saved_count, 3);
    }
    // emptying forgets every field
    Store s;
    s.next_store_slot(2, 1.0, {1.0, 2});
    s.empty_store();
    EXPECT_FALSE(s.take_back_stores({0.5, 0}, s.saved_count));
    EXPECT_EQ(s.saved_count, 0);
    EXPECT_EQ(s.next_store_slot(2, 0.0), 0);
}

class DemagSpeedupTest : public DemagModuleTest {
protected:
    std::unique_ptr<meshtest::TestMagMesh> mesh;
    Demag* d = nullptr;
    SZ3 n = SZ3(4, 3, 2);
    std::vector<DBL3> m0, m1, m2;

    void make(bool afm = false)
    {
        mesh = make_mesh(downer, n, DBL3(1e-9, 1.5e-9, 1e-9), afm);
        d = add_demag(*mesh);
        ASSERT_FALSE(d->Initialize());
        m0 = random_field(n.dim(), 21, 8e5);
        m1 = random_field(n.dim(), 22, 2e5);
        m2 = random_field(n.dim(), 23, 5e4);
    }
    // M(t) = m0 + m1 t + m2 t^2 (degree given)
    void set_M(double t, int degree)
    {
        for (size_t i = 0; i < m0.size(); i++) {
            DBL3 v = m0[i] + m1[i] * t + (degree >= 2 ? m2[i] * (t * t) : DBL3());
            mesh->M[i] = v;
            if (mesh->M2.linear_size()) mesh->M2[i] = v * 0.5 + m1[i];
        }
    }
    std::vector<DBL3> evaluate(double t, bool due)
    {
        downer.substep_time = t;
        downer.update_due = due;
        zero(mesh->Heff);
        if (mesh->Heff2.linear_size()) zero(mesh->Heff2);
        d->UpdateField();
        return mesh->Heff.get_vector();
    }
    std::vector<DBL3> full(double t)
    {
        const int level = downer.speedup_level;
        downer.speedup_level = 0;
        std::vector<DBL3> H = evaluate(t, true);
        downer.speedup_level = level;
        return H;
    }
};

// A magnetisation polynomial in time of degree below the level is extrapolated exactly.
TEST_F(DemagSpeedupTest, PolynomialMagnetisationIsExtrapolatedExactly)
{
    for (bool afm : {false, true}) {
        for (int level : {2, 3}) {
            downer.speedup_level = level;
            make(afm);
            const int degree = level - 1;
            double t = 0.0;
            for (int k = 0; k < level; k++, t += 1.0) {
                set_M(t, degree);
                evaluate(t, true);
            }
            EXPECT_EQ(d->saved_count, level);
            for (double ts : {t - 0.5, t + 0.3, t + 1.7}) {
                set_M(ts, degree);
                const std::vector<DBL3> H = evaluate(ts, false);
                const std::vector<DBL3> H2 = mesh->Heff2.get_vector();
                const std::vector<DBL3> expected = full(ts);
                EXPECT_LT(max_diff(H, expected), 1e-10 * max_abs(expected)) << level << " " << ts;
                if (afm) {
                    EXPECT_LT(max_diff(H2, expected), 1e-10 * max_abs(expected));
                }
            }
        }
    }
}

// Level 1: the stored field plus the self term of the present magnetisation.
TEST_F(DemagSpeedupTest, StepLevelAddsThePresentSelfTerm)
{
    downer.speedup_level = 1;
    make();
    set_M(0.0, 1);
    const std::vector<DBL3> H0 = evaluate(0.0, true);
    const std::vector<DBL3> M0 = mesh->M.get_vector();
    set_M(2.0, 1);
    const std::vector<DBL3> H = evaluate(2.0, false);
    const DBL3 s = d->self_demag_factors;
    EXPECT_LT(s.x, 0.0);
    std::vector<DBL3> expected(H.size());
    for (size_t i = 0; i < H.size(); i++) {
        const DBL3 M = mesh->M[i], dM = M - M0[i];
        expected[i] = H0[i] + DBL3(s.x * dM.x, s.y * dM.y, s.z * dM.z);
    }
    EXPECT_LT(max_diff(H, expected), 1e-12 * max_abs(expected));
}

// Until the store is full, sub-steps that are not due are full evaluations; any message empties it.
TEST_F(DemagSpeedupTest, FillingAndResets)
{
    downer.speedup_level = 3;
    make();
    set_M(0.0, 2);
    evaluate(0.0, true);
    set_M(0.5, 2);
    EXPECT_LT(max_diff(evaluate(0.5, false), full(0.5)), 1e-12 * max_abs(full(0.5)));
    EXPECT_EQ(d->saved_count, 1);
    EXPECT_EQ(d->saved_times[0], 0.0);
    set_M(1.0, 2);
    evaluate(1.0, true);
    EXPECT_EQ(d->saved_count, 2);
    EXPECT_EQ(d->saved_times[1], 1.0);

    ASSERT_FALSE(d->UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED));
    EXPECT_EQ(d->saved_count, 0);
    set_M(1.5, 2);
    EXPECT_LT(max_diff(evaluate(1.5, false), full(1.5)), 1e-12 * max_abs(full(1.5)));
    EXPECT_EQ(d->saved_count, 0);
    ASSERT_FALSE(d->Initialize());
    EXPECT_EQ(d->saved_count, 0);
}

// RK23 and RKDP54 judge a step at the evaluation that ends it, which is due (a completed step) and
// stores the trial's field; rejected, the step is taken again from its start. The trial's field
// leaves the history: the sub-steps of the step taken again are full evaluations, and from the
// store that ends it every evaluation is that of a run that never made the trial. The run: steps
// of 1 from n = 0, stored at their start, with a sub-step half-way; the trial ends at the step
// after the ring is full, in a magnetisation far from the run's.
TEST_F(DemagSpeedupTest, AStoreOfARejectedTrialLeavesTheHistory)
{
    for (int level : {1, 2, 3}) {
        SCOPED_TRACE("level " + std::to_string(level));
        downer.speedup_level = level;
        std::vector<std::vector<DBL3>> after[2];
        for (int trial : {0, 1}) {
            make();
            auto evaluate_at = [&](double t, bool due) {
                downer.step_complete = due;
                set_M(t, 2);
                return evaluate(t, due);
            };
            for (int n = 0; n <= level + 3; n++) {
                std::vector<DBL3> H = evaluate_at(n, true);
                if (n > level) after[trial].push_back(H);
                H = evaluate_at(n + 0.5, false);
                if (n > level) after[trial].push_back(H);
                if (!trial || n != level) continue;

                downer.step_complete = true;
                set_M(-7.0, 2);
                evaluate(n + 1.0, true);
                for (double t : {(double)n, n + 0.5}) {
                    H = evaluate_at(t, false);
                    const std::vector<DBL3> expected = full(t);
                    EXPECT_LT(max_diff(H, expected), 1e-12 * max_abs(expected)) << t;
                }
                EXPECT_EQ(d->saved_count, level - 1);
            }
            EXPECT_EQ(d->saved_count, level);
        }
        ASSERT_EQ(after[1].size(), after[0].size());
        for (size_t k = 0; k < after[0].size(); k++)
            EXPECT_LT(max_diff(after[1][k], after[0][k]), 1e-12 * max_abs(after[0][k])) << k;
    }
}
