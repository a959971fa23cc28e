// Temperatures, heat-flow settings, temperature models and the Curie temperature.

#include <cmath>

#include "meshes/FMesh.h"
#include "ops_test_support.h"

using namespace opstest;

namespace {

// the classical mean-field reduced magnetisation: m = L(3 m / t), L the Langevin function
double mean_field_me(double t)
{
    // The iteration starts from full order because m = 0 also solves the equation and would make
    // 1/tanh(x) - 1/x undefined; from 1 it falls to the positive root that exists for t below 1.
    // For t = 300/870 the values run 0.885, 0.870, 0.868 and settle near 0.8675.
    double m = 1.0;
    // The count is fixed, with no convergence test; each pass gains less as t nears 1, so a caller
    // much closer to the Curie point than 600/870 may need more passes.
    for (int i = 0; i < 200; i++) {
        const double x = 3.0 * m / t;
        m = 1.0 / std::tanh(x) - 1.0 / x;
    }
    return m;
}

} // namespace

// permalloy and film with heat modules, plain without, an insulator with one
class HeatOpsTest : public OpsTest {
protected:
    // An ASSERT here returns from build alone, so each test checks HasFatalFailure() straight
    // after the call and stops before it uses a mesh or module that was not made.
    void build(SuperMesh& sm)
    {
        ASSERT_FALSE(sm.AddMesh("film", MESHTYPE_FERROMAGNETIC, nm_rect(100, 0, 0, 180, 80, 10)));
        ASSERT_FALSE(sm.AddMesh("plain", MESHTYPE_FERROMAGNETIC, nm_rect(200, 0, 0, 280, 80, 10)));
        ASSERT_FALSE(sm.AddMesh("ins", MESHTYPE_INSULATOR, nm_rect(300, 0, 0, 380, 80, 10)));
        for (const char* name : {"permalloy", "film", "ins"}) {
            ASSERT_FALSE(sm.AddModule(name, MOD_HEAT)) << name;
            ASSERT_NE(heat_of(sm[name]), nullptr) << name;
        }
        // plain has to stay without a heat module, as it is the mesh that heat settings must pass
        // over without an error.
        ASSERT_EQ(heat_of(sm["plain"]), nullptr);
        // Adding meshes and modules may itself send messages; clearing them last lets a test count
        // just those of its own calls.
        for (const char* name : {"permalloy", "film", "plain"}) rec(sm, name)->messages.clear();
    }
};

TEST_F(HeatOpsTest, BaseTemperatureReachesEveryMeshAndItsHeatModuleWithOneMessage)
{
    SuperMesh sm;
    build(sm);
    if (HasFatalFailure()) return;
    // An equation is set first so that the check below can show that a constant base temperature
    // removes it.
    ASSERT_FALSE(sm["permalloy"]->SetBaseTemperatureEquation("300 + t", 0));

    ASSERT_FALSE(sm.SetBaseTemperature("supermesh", 350.0));
    for (int i = 0; i < sm.size(); i++) EXPECT_DOUBLE_EQ(sm[sm.GetMeshKey(i)]->base_temperature, 350.0) << sm.GetMeshKey(i);
    for (const char* name : {"permalloy", "film", "ins"}) EXPECT_DOUBLE_EQ(heat_of(sm[name])->T_ambient, 350.0) << name;
    EXPECT_FALSE(sm["permalloy"]->T_equation.is_set());
    for (const char* name : {"permalloy", "film", "plain"}) {
        const auto& m = rec(sm, name)->messages;
        // Exactly one is expected: none would leave the magnetisation out of date, two would mean
        // the mesh was told twice for one change.
        EXPECT_EQ(std::count(m.begin(), m.end(), (int)CONFIGCHANGE_MAGNETISATION), 1) << name;
    }

    // Without this the message of the super-mesh call above would still be there and the count
    // below would be 2.
    rec(sm, "film")->messages.clear();
    ASSERT_FALSE(sm.SetBaseTemperature("film", 20.0));
    EXPECT_DOUBLE_EQ(sm["film"]->base_temperature, 20.0);
    EXPECT_DOUBLE_EQ(sm["permalloy"]->base_temperature, 350.0);
    EXPECT_EQ(std::count(rec(sm, "film")->messages.begin(), rec(sm, "film")->messages.end(), (int)CONFIGCHANGE_MAGNETISATION), 1);

    // An empty name, an unknown one and one that differs from film only in case are all refused,
    // and film keeps its 20 K.
    for (const char* bad : {"", "nomesh", "Film"}) {
        EXPECT_EQ(sm.SetBaseTemperature(bad, 1.0).error_code, ERRCODE_INCORRECTNAME) << bad;
        EXPECT_DOUBLE_EQ(sm["film"]->base_temperature, 20.0) << bad;
    }
}

TEST_F(HeatOpsTest, HeatSettingsPassOverMeshesWithoutAHeatModule)
{
    SuperMesh sm;
    build(sm);
    if (HasFatalFailure()) return;
    HeatDouble* heat = heat_of(sm["permalloy"]);

    // A mesh that exists but has no heat module is no error, unlike the unknown name at the end of
    // this test.
    EXPECT_FALSE(sm.SetAmbientTemperature("plain", 10.0));
    EXPECT_FALSE(sm.SetAlphaHeatBoundary("plain", 10.0));
    EXPECT_FALSE(sm.SetInsulatingSides("plain", "x", true));
    EXPECT_FALSE(sm.SetTemperatureModel("plain", 2));

    ASSERT_FALSE(sm.SetAmbientTemperature("supermesh", 280.0));
    ASSERT_FALSE(sm.SetAlphaHeatBoundary("supermesh", 5e6));
    for (const char* name : {"permalloy", "film", "ins"}) {
        EXPECT_DOUBLE_EQ(heat_of(sm[name])->T_ambient, 280.0) << name;
        EXPECT_DOUBLE_EQ(heat_of(sm[name])->alpha_boundary, 5e6) << name;
    }
    // negative values are ignored by the module, the boundary is set again all the same
    const int robin = heat->robin_calls;
    ASSERT_FALSE(sm.SetAmbientTemperature("permalloy", -1.0));
    ASSERT_FALSE(sm.SetAlphaHeatBoundary("permalloy", -1.0));
    EXPECT_DOUBLE_EQ(heat->T_ambient, 280.0);
    EXPECT_DOUBLE_EQ(heat->alpha_boundary, 5e6);
    // The count was read just before the two calls with negative values, so each of them adds one.
    EXPECT_EQ(heat->robin_calls, robin + 2);

    ASSERT_FALSE(sm.SetInsulatingSides("permalloy", "-y", true));
    // a side that names no face is refused and changes nothing
    EXPECT_EQ(sm.SetInsulatingSides("permalloy", "xy", true).error_code, ERRCODE_INCORRECTVALUE);
    // The -y side is the fourth of the six flags; the others still being false also shows that the
    // refused "xy" set neither x nor y.
    EXPECT_EQ(heat->GetInsulatingSides(), (std::vector<bool>{false, false, false, true, false, false}));
    EXPECT_FALSE(heat_of(sm["film"])->insulate_ny);
    // Sides are set on a named mesh only: "supermesh" is refused here, though the ambient
    // temperature and the boundary coefficient accept it.
    EXPECT_EQ(sm.SetInsulatingSides("supermesh", "x", true).error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(sm.SetAmbientTemperature("nomesh", 1.0).error_code, ERRCODE_INCORRECTNAME);
}

TEST_F(HeatOpsTest, TemperatureModelWalksEveryMeshPastFailures)
{
    SuperMesh sm;
    build(sm);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(sm.AddMesh("dip", MESHTYPE_DIPOLE, nm_rect(400, 0, 0, 480, 80, 10)));
    ASSERT_FALSE(sm.AddModule("dip", MOD_HEAT));
    // One module is made to fail so that the checks on the other meshes show whether the walk went
    // on after the error.
    heat_of(sm["permalloy"])->fail_code = ERRCODE_OUTOFMEMORY;

    ErrorRecord e = sm.SetTemperatureModel("supermesh", 2);
    EXPECT_EQ(e.error_code, ERRCODE_OUTOFMEMORY);
    EXPECT_EQ(e.context_texts.front(), "SuperMesh::SetTemperatureModel");
    EXPECT_EQ(count_context(e, "HeatBase"), 1);
    // The failing module has taken the new model all the same, so an error returned here does not
    // mean that nothing changed.
    EXPECT_EQ(heat_of(sm["permalloy"])->tmtype, 2);
    EXPECT_EQ(heat_of(sm["film"])->tmtype, 2);
    // insulator and dipole meshes have one temperature whatever is asked
    EXPECT_EQ(heat_of(sm["ins"])->tmtype, 1);
    EXPECT_EQ(heat_of(sm["dip"])->tmtype, 1);
    EXPECT_EQ(heat_of(sm["film"])->messages.back(), (int)CONFIGCHANGE_TEMPERATUREMODEL);

    // film held 2 from the walk above, so ending at 1 shows that -1 is replaced by one temperature
    // and not just ignored.
    ASSERT_FALSE(sm.SetTemperatureModel("film", -1));
    EXPECT_EQ(heat_of(sm["film"])->tmtype, 1);
}

TEST_F(RealOpsTest, CurieTemperatureSetsTheMeanFieldDependencesAtTheBaseTemperature)
{
    // The kind is registered before AddMesh asks for it; its mesh counts Curie calls, which shows
    // whether a walk reached it.
    register_atom_like_kind();
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("atoms", MESHTYPE_ATOMCUBIC, nm_rect(100, 0, 0, 120, 20, 2)));
    auto* fm = dynamic_cast<FMesh*>(sm["permalloy"]);
    ASSERT_NE(fm, nullptr);
    // The 0 K values are the reference for the ratios below, since current_value already includes
    // the temperature scaling.
    const double Ms0 = fm->Ms.value_at_0K, A0 = fm->A.value_at_0K, K0 = fm->K1.value_at_0K;

    ASSERT_FALSE(sm.SetBaseTemperature("permalloy", 300.0));
    ASSERT_FALSE(sm.SetCurieTemperature("supermesh", 870.0));
    EXPECT_DOUBLE_EQ(fm->T_Curie, 870.0);
    EXPECT_EQ(dynamic_cast<AtomLikeMesh*>(sm["atoms"])->curie_calls, 0);

    // At t = 300/870 = 0.345 me is about 0.868, so Ms falls to 0.868 of its 0 K value, A to 0.753
    // (me squared) and K1 to 0.653 (me cubed).
    const double me = mean_field_me(300.0 / 870.0);
    EXPECT_NEAR(fm->Ms.current_value / Ms0, me, 2e-3);
    EXPECT_NEAR(fm->A.current_value / A0, me * me, 2e-3);
    EXPECT_NEAR(fm->K1.current_value / K0, me * me * me, 2e-3);
    for (auto* p : {&fm->Ms, &fm->P, &fm->A, &fm->D, &fm->K1, &fm->K2, &fm->susrel, &fm->alpha}) EXPECT_TRUE(p->is_tdep());

    // a new base temperature moves along the dependences
    ASSERT_FALSE(sm.SetBaseTemperature("supermesh", 600.0));
    // The Curie temperature is not set again: t is now 0.690 and the ratio drops to about 0.66
    // through the dependences already in place.
    EXPECT_NEAR(fm->Ms.current_value / Ms0, mean_field_me(600.0 / 870.0), 2e-3);

    // Named directly, the atomistic mesh is an error, whereas the super-mesh call above passed
    // over it silently.
    EXPECT_EQ(sm.SetCurieTemperature("atoms", 500.0).error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(dynamic_cast<AtomLikeMesh*>(sm["atoms"])->curie_calls, 0);
    EXPECT_EQ(sm.SetCurieTemperatureMaterial("atoms", 500.0).error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(sm.SetCurieTemperatureMaterial("supermesh", 500.0).error_code, ERRCODE_INCORRECTNAME);
}

TEST_F(RealOpsTest, CurieCompanionsChangeOnlyWhatTheyName)
{
    SuperMesh sm;
    auto* fm = dynamic_cast<FMesh*>(sm["permalloy"]);
    ASSERT_FALSE(sm.SetBaseTemperature("permalloy", 300.0));
    ASSERT_FALSE(sm.SetCurieTemperature("permalloy", 870.0));
    // Read after the Curie temperature is set, so it is the scaled value at 300 K that must
    // survive the material setting.
    const double Ms = fm->Ms.current_value;

    // the indicative material value is not used in calculations
    ASSERT_FALSE(sm.SetCurieTemperatureMaterial("permalloy", 900.0));
    EXPECT_DOUBLE_EQ(fm->T_Curie_material.value_at_0K, 900.0);
    EXPECT_DOUBLE_EQ(fm->T_Curie_material.current_value, 900.0);
    EXPECT_DOUBLE_EQ(fm->T_Curie, 870.0);
    EXPECT_DOUBLE_EQ(fm->Ms.current_value, Ms);

    // a ferromagnet has one sub-lattice: the first moment, and no coupling
    ASSERT_FALSE(sm.SetAtomicMagneticMoment("permalloy", DBL2(2.0, 3.0)));
    EXPECT_DOUBLE_EQ(fm->atomic_moment.current_value, 2.0);
    // Kept to show that the three coupling calls succeed on a ferromagnet yet leave both
    // components as they were.
    const DBL2 tau = fm->tau_ii.current_value;
    ASSERT_FALSE(sm.SetTcCoupling("permalloy", DBL2(0.9, 0.9), DBL2(0.1, 0.1)));
    ASSERT_FALSE(sm.SetTcCoupling_Intra("supermesh", DBL2(0.9, 0.9)));
    ASSERT_FALSE(sm.SetTcCoupling_Inter("supermesh", DBL2(0.1, 0.1)));
    EXPECT_EQ(fm->tau_ii.current_value, tau);
    EXPECT_DOUBLE_EQ(fm->T_Curie, 870.0);
    EXPECT_EQ(sm.SetTcCoupling("nomesh", DBL2(), DBL2()).error_code, ERRCODE_INCORRECTNAME);
}
