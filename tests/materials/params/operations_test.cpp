// Operations on a parameter set by PARAM_ id: values, temperature dependence, spatial variation,
// equations, copying.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "materials/Atom_MeshParams.h"
#include "materials/MeshParams.h"
#include "materials/MeshParamsTables.h"
#include "params_test_support.h"

namespace {

// Building a micromagnetic set fills eight special-function tables; the tests share one
// ferromagnetic set per suite where a fresh one is not the point.
class FerromagneticSet : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The tests change the one set it makes, so they
    // can run in any order only because SetUp restores the set before each of them.
    static void SetUpTestSuite() { set = new MeshParams(params_for_meshtype(MESHPARAMLIST_FERROMAGNETIC)); }
    static void TearDownTestSuite()
    {
        delete set;
        set = nullptr;
    }
    void SetUp() override
    {
        // every parameter back to its default state
        MeshParams& p = *set;
        // Both temperatures are plain fields that tests assign directly, so no clearing call below
        // is relied on to reset them.
        p.base_temperature = 0.0;
        p.T_Curie = 0.0;
        // The dependences go before the values: update(0.0) below would otherwise evaluate a table
        // or equation left by the previous test. An id of -1 walks the entries of the set's own
        // table, so a dependence on a member outside that table is not reached here.
        p.clear_meshparam_temp(-1);
        p.clear_meshparam_variation(-1);
        // The values are restored for the whole micromagnetic list, not just this set's table,
        // because tests also write members by id. The member arrives with its own type, and that
        // type decides how many of the default components in info.value are read: one, two or
        // three.
        for (const MeshParamInfo& info : micromagnetic_param_infos())
            p.apply_to_param(info.id, [&](auto& m) {
                using PType = std::remove_cvref_t<decltype(m.value_at_0K)>;
                if constexpr (std::is_same_v<PType, double>) m.value_at_0K = info.value[0];
                else if constexpr (std::is_same_v<PType, DBL2>) m.value_at_0K = DBL2(info.value[0], info.value[1]);
                else m.value_at_0K = DBL3(info.value[0], info.value[1], info.value[2]);
                // Writing value_at_0K leaves current_value as the previous test had it; the update
                // brings it in line at the base temperature of 0.
                m.update(0.0);
            });
    }
    // Owned by the suite functions above: null before the suite starts and again after it ends.
    static MeshParams* set;
};
MeshParams* FerromagneticSet::set = nullptr;

// Langevin function
double langevin(double x) { return std::fabs(x) < 1e-6 ? x / 3.0 : 1.0 / std::tanh(x) - 1.0 / x; }

// mean-field reduced magnetisation of classical moments: the non-zero root of m = L(3m/t), t < 1
double mean_field_m(double t)
{
    // Bisection. The lower end is just above zero because m = 0 also solves the equation and must
    // stay outside the bracket. For t < 1 and small m, L(3m/t) is about m/t, which exceeds m, so
    // the lower end starts on the right side. For t = 0.5: at m = 0.5, L(3) = 0.672 is larger, so
    // lo becomes 0.5; at 0.75, L(4.5) = 0.778 is larger, so lo moves again; at 0.875, L(5.25) =
    // 0.810 is smaller, so hi comes down.
    double lo = 1e-9, hi = 1.0;
    // A fixed count needs no stopping test: the bracket shrinks to the resolution of a double well
    // before 200 halvings, and further rounds do no harm.
    for (int i = 0; i < 200; i++) {
        const double m = 0.5 * (lo + hi);
        (langevin(3.0 * m / t) > m ? lo : hi) = m;
    }
    return 0.5 * (lo + hi);
}

}  // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// Base and values

TEST(MeshParamsBase, EmptySetHasBaseDefaults)
{
    // The members exist and hold their defaults whatever the table lists; the table decides what
    // is walked by index or by -1.
    Atom_MeshParams empty(std::vector<int>{});
    EXPECT_EQ(empty.get_num_meshparams(), 0);
    EXPECT_EQ(empty.base_temperature, 0.0);
    EXPECT_EQ(empty.Q.value_at_0K, 0.0);
    EXPECT_EQ(empty.cT.value_at_0K, 1.0);
    EXPECT_FALSE(empty.T_equation.is_set());
    EXPECT_TRUE(empty.T_equation.text_equation.empty());
    EXPECT_EQ(empty.get_tensorial_anisotropy_string(), "");
    // -1 on an empty table touches nothing
    empty.alpha.set_t_scaling_array({0, 100}, {1, 0.5});
    empty.base_temperature = 100;
    empty.update_meshparam_value(-1);
    empty.clear_meshparam_temp(-1);
    // The dependence survived the clear and the value was not refreshed: an update reaching alpha
    // at 100 K would have given 0.02 * 0.5 = 0.01.
    EXPECT_TRUE(empty.is_param_temperature_dependent(PARAM_ATOM_SC_DAMPING));
    EXPECT_DOUBLE_EQ(empty.alpha.current_value, 0.02);
}

TEST_F(FerromagneticSet, ValuesReadBackAsText)
{
    MeshParams& p = *set;
    EXPECT_EQ(p.get_meshparam_value(PARAM_MS), "800000");
    EXPECT_EQ(p.get_meshparam_value_text(PARAM_MS), "800kA/m");
    EXPECT_EQ(p.get_meshparam_value(PARAM_GI), "1e+15, 1e+14");
    EXPECT_EQ(p.get_meshparam_value(PARAM_EA2), "0, 1, 0");
    // Indices count positions in the set's table, where Ms is at 2, and are unrelated to the
    // PARAM_ ids. An index without an entry, here 52, gives an empty string.
    EXPECT_EQ(p.get_meshparam_value_by_index(2), "800000");
    EXPECT_EQ(p.get_meshparam_value_text_by_index(2), "800kA/m");
    EXPECT_EQ(p.get_meshparam_value_by_index(52), "");

    // the 0 K value, not the current value
    p.Ms.set_t_scaling_array({0, 1000}, {1, 0});
    // Assigning the base temperature does not refresh anything by itself; the update does. Halfway
    // along the table from 1 to 0 the factor is 0.5, so 8e5 becomes 4e5.
    p.base_temperature = 500;
    p.update_meshparam_value(PARAM_MS);
    EXPECT_DOUBLE_EQ(p.Ms.current_value, 4e5);
    EXPECT_EQ(p.get_meshparam_value(PARAM_MS), "800000");
}

TEST_F(FerromagneticSet, SetValueConvertsUnitsAndRefreshesAtBaseTemperature)
{
    MeshParams& p = *set;
    // The returned ErrorRecord tests true when it carries an error, so ASSERT_FALSE means the call
    // succeeded.
    ASSERT_FALSE(p.set_meshparam_value(PARAM_MS, "1.2MA/m"));
    EXPECT_DOUBLE_EQ(p.Ms.value_at_0K, 1.2e6);
    EXPECT_DOUBLE_EQ(p.Ms.current_value, 1.2e6);
    ASSERT_FALSE(p.set_meshparam_value(PARAM_MS_AFM, "500kA/m, 600kA/m"));
    EXPECT_EQ(p.Ms_AFM.value_at_0K, DBL2(5e5, 6e5));
    ASSERT_FALSE(p.set_meshparam_value(PARAM_EA1, "0, 0, 1"));
    EXPECT_EQ(p.mcanis_ea1.value_at_0K, DBL3(0, 0, 1));
    ASSERT_FALSE(p.set_meshparam_value(PARAM_LSF, "20nm"));
    EXPECT_DOUBLE_EQ(p.l_sf.value_at_0K, 20e-9);

    // with a temperature dependence the current value is the value at the base temperature
    p.A.set_t_scaling_array({0, 1000}, {1, 0});
    // The factor at 250 K is 0.75, so the new 2e-11 gives a current value of 1.5e-11. Setting a
    // value keeps the temperature dependence and needs no separate update call.
    p.base_temperature = 250;
    ASSERT_FALSE(p.set_meshparam_value(PARAM_A, "2e-11"));
    EXPECT_DOUBLE_EQ(p.A.value_at_0K, 2e-11);
    EXPECT_DOUBLE_EQ(p.A.current_value, 1.5e-11);
}

TEST_F(FerromagneticSet, ValueTextThatDoesNotConvertIsRefused)
{
    MeshParams& p = *set;
    struct Case {
        int id;
        const char* text;
    };
    // The cases cover no text, no number, trailing characters, a number that is not finite, a unit
    // of the wrong kind (A/s for A/m) and a wrong count of components. Two numbers for a
    // three-component axis are refused, although a single one is accepted for a pair further down.
    for (const Case& c : {Case{PARAM_MS, ""}, Case{PARAM_MS, "abc"}, Case{PARAM_MS, "12x"}, Case{PARAM_MS, "1, 2"},
                          Case{PARAM_MS, "nan"}, Case{PARAM_MS, "800 kA/s"}, Case{PARAM_GI, "1, 2, 3"},
                          Case{PARAM_GI, "1, b"}, Case{PARAM_EA1, "1, 0"}, Case{PARAM_EA1, "x, y, z"},
                          Case{PARAM_EA1, "1, 2, 3, 4"}}) {
        SCOPED_TRACE(c.text);
        // Read afresh for each case, so the last check shows that a refused text leaves the
        // parameter as it was instead of half converted.
        const std::string before = p.get_meshparam_value(c.id);
        const ErrorRecord error = p.set_meshparam_value(c.id, c.text);
        EXPECT_EQ(error.error_code, ERRCODE_INCORRECTVALUE);
        EXPECT_EQ(p.get_meshparam_value(c.id), before);
    }
    // the accepted short forms: one number for every component, the polar form of a vector, a
    // unit written after a blank
    ASSERT_FALSE(p.set_meshparam_value(PARAM_MS, "800 kA/m"));
    EXPECT_DOUBLE_EQ(p.Ms.value_at_0K, 8e5);
    ASSERT_FALSE(p.set_meshparam_value(PARAM_GI, "5e14"));
    EXPECT_EQ(p.Gi.value_at_0K, DBL2(5e14, 5e14));
    // Length, then two angles in degrees. With both at 90 the vector lies along y; x is compared
    // with a tolerance because the cosine of 90 degrees is not exactly zero in floating point.
    ASSERT_FALSE(p.set_meshparam_value(PARAM_EA1, "1; 90, 90"));
    EXPECT_NEAR(p.mcanis_ea1.value_at_0K.y, 1.0, 1e-12);
    EXPECT_NEAR(p.mcanis_ea1.value_at_0K.x, 0.0, 1e-12);
}

TEST_F(FerromagneticSet, IdWithoutMemberIsRefused)
{
    MeshParams& p = *set;
    // The list mixes an id in the middle of the numbering that has no member, ids of the atomistic
    // set, ids beyond the numbering and negative ones. The functions called with -1 in this loop
    // treat it as one more unknown id.
    for (int id : std::vector<int>{51, PARAM_ATOM_SC_DAMPING, PARAM_ATOM_EA3, 82, 1000, -1, -7}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(p.has_param_member(id));
        EXPECT_EQ(p.set_meshparam_value(id, "5").error_code, ERRCODE_INCORRECTNAME);
        EXPECT_EQ(p.get_meshparam_value(id), "");
        EXPECT_EQ(p.get_meshparam_t_scaling_info(id), "");
        EXPECT_EQ(p.set_meshparam_var(id, MATPSDEP_RANDOM, DBL3(1e-9), Rect(DBL3(4e-9)), "0.9 1.1 1").error_code,
                  ERRCODE_INCORRECTNAME);
        // For temperature equations -1 means every table entry, so passing it here would succeed
        // and change the shared set; 51 takes its place.
        EXPECT_EQ(p.set_meshparam_t_equation(id == -1 ? 51 : id, "1", no_constants).error_code, ERRCODE_INCORRECTNAME);
        EXPECT_EQ(p.get_meshparam_s_scaling(id), nullptr);
        EXPECT_FALSE(p.update_meshparam_equations(id, no_constants, DBL3(1e-9)));
    }
    // grel was not acted on
    EXPECT_EQ(p.grel.value_at_0K, 1.0);
    EXPECT_FALSE(p.grel.is_sdep() || p.grel.is_tdep());

    // The same rule in the other direction: the micromagnetic damping id is refused by an
    // atomistic set, even though that set has a damping member under its own id.
    Atom_MeshParams atom(params_for_meshtype(MESHPARAMLIST_ATOMCUBIC));
    EXPECT_EQ(atom.set_meshparam_value(PARAM_GDAMPING, "0.5").error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(atom.alpha.value_at_0K, 0.02);
    ASSERT_FALSE(atom.set_meshparam_value(PARAM_ATOM_SC_DAMPING, "0.5"));
    EXPECT_EQ(atom.alpha.value_at_0K, 0.5);
}

TEST(MeshParamsBase, MinusOneActsOnTableEntriesOnly)
{
    // insulator table: thermK, density, shc; Ms is a member but not listed
    MeshParams p(params_for_meshtype(MESHPARAMLIST_INSULATOR));
    // Both members get a dependence that would change them at 500 K, so the walk over the table
    // can be told from a walk over all members: shc goes to 430 * 1.5 = 645, while Ms would have
    // gone to 4e5.
    p.shc.set_t_scaling_array({0, 1000}, {1, 2});
    p.Ms.set_t_scaling_array({0, 1000}, {1, 0});
    p.base_temperature = 500;
    p.update_meshparam_value(-1);
    EXPECT_DOUBLE_EQ(p.shc.current_value, 430 * 1.5);
    EXPECT_DOUBLE_EQ(p.Ms.current_value, 8e5);

    // a member outside the table is still reached by its id
    p.update_meshparam_value(PARAM_MS);
    EXPECT_DOUBLE_EQ(p.Ms.current_value, 4e5);
    // The name before the colon is empty for a member that the table does not list, but the value
    // text still carries its unit.
    EXPECT_EQ(p.get_meshparam_t_scaling_info(PARAM_MS), ": array");
    EXPECT_EQ(p.get_meshparam_value_text(PARAM_MS), "800kA/m");

    p.clear_meshparam_temp(-1);
    EXPECT_FALSE(p.is_param_temperature_dependent(PARAM_SHC));
    EXPECT_DOUBLE_EQ(p.shc.current_value, 430);
    // Clearing with -1 has the same reach as updating with -1, so Ms keeps the dependence it was
    // given above.
    EXPECT_TRUE(p.is_param_temperature_dependent(PARAM_MS));

    p.set_meshparam_s_equation(-1, "2", no_constants, DBL3(1e-8));
    EXPECT_TRUE(p.is_param_s_equation_set(PARAM_DENSITY));
    EXPECT_FALSE(p.is_param_spatially_varying(PARAM_MS));
    // Ms gets a map of its own after the check that the equation passed it by; without one, the
    // last check on Ms could not show that the clear passed it by too.
    p.Ms.set_s_scaling(DBL3(1e-9), Rect(DBL3(2e-9)), MATPSDEP_RANDOM, "0.5 0.6 3");
    p.clear_meshparam_variation(-1);
    for (int id : std::vector<int>{PARAM_THERMCOND, PARAM_DENSITY, PARAM_SHC}) EXPECT_FALSE(p.is_param_spatially_varying(id));
    EXPECT_TRUE(p.is_param_spatially_varying(PARAM_MS));

    // The equation is read back without its blanks, which is why the expected text below differs
    // from the one given here.
    p.set_meshparam_t_equation(-1, "1 + T/1000", no_constants);
    for (int id : std::vector<int>{PARAM_THERMCOND, PARAM_DENSITY, PARAM_SHC})
        EXPECT_EQ(p.get_meshparam_t_scaling_info(id), p.get_meshparam_handle(id) + ": 1+T/1000");
    EXPECT_FALSE(p.is_param_t_equation_set(PARAM_GREL));
    // at the base temperature of 500 K
    EXPECT_DOUBLE_EQ(p.density.current_value, 8740 * 1.5);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Temperature dependence

TEST_F(FerromagneticSet, TemperatureDependenceOperations)
{
    MeshParams& p = *set;
    EXPECT_EQ(p.get_meshparam_t_scaling_info(PARAM_MS), "Ms: none");
    EXPECT_FALSE(p.is_param_nonconst(PARAM_MS));

    // one point is rejected and leaves the previous dependence
    ASSERT_TRUE(p.set_meshparam_tscaling_array(PARAM_MS, {0, 100, 200}, {1, 0.9, 0.8}, {}, {}));
    // Unlike the calls that return an ErrorRecord, this one returns true on success.
    EXPECT_FALSE(p.set_meshparam_tscaling_array(PARAM_MS, {50}, {0.1}, {}, {}));
    EXPECT_EQ(p.get_meshparam_t_scaling_info(PARAM_MS), "Ms: array");
    EXPECT_TRUE(p.is_param_temperature_dependent(PARAM_MS));
    EXPECT_FALSE(p.is_param_t_equation_set(PARAM_MS));
    EXPECT_TRUE(p.is_param_nonconst(PARAM_MS));
    // This replaces the descriptive text that a table carries and leaves its points alone, as the
    // lookup at 150 K further down shows.
    p.set_meshparam_tscaling_info(PARAM_MS, "data.txt");
    EXPECT_EQ(p.get_meshparam_t_scaling_info(PARAM_MS), "Ms: data.txt");

    std::vector<double> x, y, z;
    // The table is sampled at whole kelvins from 0 up to and including the limit, so the index is
    // the temperature and 3000 gives 3001 entries. At 150 K the value lies midway between 0.9 and
    // 0.8.
    ASSERT_TRUE(p.get_meshparam_t_scaling_table(PARAM_MS, 3000, x, y, z));
    ASSERT_EQ(x.size(), 3001u);
    EXPECT_DOUBLE_EQ(x[150], 0.85);
    // 3000 is the largest limit accepted in this test; a little above it, or below zero, the call
    // returns false.
    EXPECT_FALSE(p.get_meshparam_t_scaling_table(PARAM_MS, 3000.5, x, y, z));
    EXPECT_FALSE(p.get_meshparam_t_scaling_table(PARAM_MS, -1, x, y, z));

    // clearing leaves the 0 K value even away from 0 K
    p.base_temperature = 150;
    p.update_meshparam_value(PARAM_MS);
    EXPECT_DOUBLE_EQ(p.Ms.current_value, 8e5 * 0.85);
    p.clear_meshparam_temp(PARAM_MS);
    EXPECT_FALSE(p.is_param_temperature_dependent(PARAM_MS));
    EXPECT_FALSE(p.is_param_t_equation_set(PARAM_MS));
    EXPECT_DOUBLE_EQ(p.Ms.current_value, p.Ms.value_at_0K);
    EXPECT_EQ(p.get_meshparam_t_scaling_info(PARAM_MS), "Ms: none");
}

TEST_F(FerromagneticSet, MeanFieldMagnetisationThroughTheSpecialFunctions)
{
    // every table parameter holds the set's eight tables
    MeshParams& p = *set;
    // Comparing pointers, not contents, shows that the parameters refer to the set's tables
    // instead of holding copies. The first and last slots stand for the eight.
    for (int i = 0; i < p.get_num_meshparams(); i++)
        p.apply_to_param(p.get_meshparam_id_from_index(i), [&](auto& m) {
            EXPECT_EQ(m.special_functions[0].get(), p.pCurieWeiss.get());
            EXPECT_EQ(m.special_functions[7].get(), p.pAlpha2.get());
        });

    // Ms(T) = Ms0 me(T/Tc), me the classical mean-field magnetisation m = L(3m/t)
    p.T_Curie = 600;
    // Both temperatures are set before the equation, because setting it takes Tc as a constant and
    // evaluates the current value at the base temperature: 300/600 gives t = 0.5.
    p.base_temperature = 300;
    ASSERT_FALSE(p.set_meshparam_t_equation(PARAM_MS, "me(T/Tc)", no_constants));
    EXPECT_NEAR(p.Ms.current_value / 8e5, mean_field_m(0.5), 1e-6);
    EXPECT_NEAR(p.Ms.get(150) / 8e5, mean_field_m(0.25), 1e-6);
    // no spontaneous magnetisation above Tc; full saturation at 0 K
    EXPECT_NEAR(p.Ms.get(700) / 8e5, 0.0, 1e-6);
    // The tolerance is absolute on a value of 8e5, so the table's entry at zero has to be 1 to
    // about twelve digits.
    EXPECT_NEAR(p.Ms.get(0), 8e5, 1e-6);

    // a new Curie temperature reaches the equation through the constants refresh
    p.T_Curie = 1200;
    // The constants are refreshed first and the value second; in the opposite order the value
    // would be computed with the old Tc. Now t = 300/1200 = 0.25.
    p.update_meshparam_equations(PARAM_MS, no_constants, DBL3(1e-8));
    p.update_meshparam_value(PARAM_MS);
    EXPECT_NEAR(p.Ms.current_value / 8e5, mean_field_m(0.25), 1e-6);
}

TEST(AtomMeshParams, TemperatureEquationsSeeTcZero)
{
    Atom_MeshParams atom(params_for_meshtype(MESHPARAMLIST_ATOMCUBIC));
    atom.base_temperature = 10;
    // Tc is known to the equation but is 0 for an atomistic set, and Tb is the base temperature,
    // so the factor is 1 + 0 + 10/100 = 1.1.
    ASSERT_FALSE(atom.set_meshparam_t_equation(PARAM_ATOM_SC_J, "1 + Tc + Tb/100", no_constants));
    EXPECT_DOUBLE_EQ(atom.J.current_value, 7.05e-21 * 1.1);
    // An equation that does not parse is refused and the earlier one stays in force, as its text
    // below shows.
    EXPECT_EQ(atom.set_meshparam_t_equation(PARAM_ATOM_SC_J, "1 +* T", no_constants).error_code, ERRCODE_INCORRECTSTRING);
    EXPECT_EQ(atom.get_meshparam_t_scaling_info(PARAM_ATOM_SC_J), "J: 1+Tc+Tb/100");
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Spatial variation

TEST_F(FerromagneticSet, SpatialVariationOperations)
{
    MeshParams& p = *set;
    // Two cells along x: the first covers 0 to 5 nm, the second 5 to 10 nm.
    const DBL3 h(5e-9);
    const Rect rect(DBL3(10e-9, 5e-9, 5e-9));

    // Without a variation the scaling reads as neutral: 1 for a number, and (1, 0, 0), not (1, 1,
    // 1), for a vector.
    EXPECT_EQ(double(p.get_meshparam_s_scaling_value(PARAM_MS, DBL3(1e-9), 0)), 1.0);
    EXPECT_EQ(DBL3(p.get_meshparam_s_scaling_value(PARAM_EA1, DBL3(1e-9), 0)), DBL3(1, 0, 0));
    EXPECT_EQ(p.get_meshparam_s_scaling_info(PARAM_MS), "Ms: none");

    // a generator that rejects its arguments: the error names this operation first
    const ErrorRecord error = p.set_meshparam_var(PARAM_MS, MATPSDEP_RANDOM, h, rect, "0.9 1.1");
    // The text holds two numbers where the accepted one below has three; the parameter is left
    // without a map.
    EXPECT_EQ(error.error_code, ERRCODE_INCORRECTVALUE);
    ASSERT_FALSE(error.context_texts.empty());
    EXPECT_EQ(error.context_texts.front(), "MeshParamsBase::set_meshparam_var");
    EXPECT_FALSE(p.is_param_spatially_varying(PARAM_MS));

    ASSERT_FALSE(p.set_meshparam_var(PARAM_MS, MATPSDEP_RANDOM, h, rect, "0.9 1.1 7"));
    EXPECT_TRUE(p.is_param_spatially_varying(PARAM_MS));
    EXPECT_FALSE(p.is_param_s_equation_set(PARAM_MS));
    // The pointer comes back without a type, so the caller has to know the element type.
    // VEC<double> is right here because Ms is scaled by one number per cell; a vector parameter
    // such as the easy axis needs VEC<DBL3>.
    auto* map = static_cast<VEC<double>*>(p.get_meshparam_s_scaling(PARAM_MS));
    // This is the parameter's own storage, not a copy, so the same pointer sees the resized map
    // after the update below.
    ASSERT_EQ(map, &p.Ms.s_scaling);
    ASSERT_EQ(map->linear_size(), 2u);
    // 7 nm along x falls in the second cell, so the value is the map's entry 1.
    const double f1 = double(p.get_meshparam_s_scaling_value(PARAM_MS, DBL3(7e-9, 1e-9, 1e-9), 0));
    EXPECT_EQ(f1, map->data()[1]);
    EXPECT_GE(f1, 0.9);
    EXPECT_LE(f1, 1.1);
    EXPECT_TRUE(p.update_meshparam_var(PARAM_MS, DBL3(2.5e-9), rect));
    // Cells of 2.5 nm divide the 10 x 5 x 5 nm box into 4 * 2 * 2 = 16.
    EXPECT_EQ(map->linear_size(), 16u);

    // shapes: the pair form is scaled by one number per cell
    EXPECT_TRUE(p.is_s_scaling_scalar(PARAM_MS_AFM));
    EXPECT_FALSE(p.is_s_scaling_scalar(PARAM_DMI_DIR));
    // This id names a three-component axis in an atomistic set, but a micromagnetic set answers
    // scalar for it.
    EXPECT_TRUE(p.is_s_scaling_scalar(PARAM_ATOM_EA1));
    ASSERT_FALSE(p.set_meshparam_shape(PARAM_MS_AFM, h, rect, {}, "0.5"));
    EXPECT_EQ(p.Ms_AFM.s_scaling_type, MATPSDEP_SHAPE);

    p.clear_meshparam_variation(PARAM_MS);
    EXPECT_FALSE(p.is_param_spatially_varying(PARAM_MS));
    EXPECT_EQ(p.get_meshparam_s_scaling_info(PARAM_MS), "Ms: none");
}

TEST_F(FerromagneticSet, SpatialEquationFillsArraysAtCellCentres)
{
    MeshParams& p = *set;
    VEC<double> sca(DBL3(5e-9), Rect(DBL3(10e-9, 5e-9, 5e-9)));
    VEC<DBL3> vec(DBL3(5e-9), Rect(DBL3(10e-9, 5e-9, 5e-9)));
    // Neither equation below gives -1 before the checks that look for it, so a cell that still
    // holds -1 was not written.
    sca.set(-1.0);
    vec.set(DBL3(-1.0));

    // without an equation nothing is written
    p.calculate_meshparam_s_scaling(PARAM_MS, sca, 0);
    EXPECT_EQ(sca.data()[0], -1.0);

    p.set_meshparam_s_equation(PARAM_MS, "x", no_constants, DBL3(10e-9, 5e-9, 5e-9));
    EXPECT_TRUE(p.is_param_s_equation_set(PARAM_MS));
    EXPECT_EQ(p.get_meshparam_s_scaling_info(PARAM_MS), "Ms: x");
    p.calculate_meshparam_s_scaling(PARAM_MS, vec, 0);  // the vector form ignores a scalar parameter
    EXPECT_EQ(vec.data()[0], DBL3(-1.0));
    p.calculate_meshparam_s_scaling(PARAM_MS, sca, 0);
    // The cells are 5 nm long, so their centres lie at 2.5 and 7.5 nm.
    EXPECT_DOUBLE_EQ(sca.data()[0], 2.5e-9);
    EXPECT_DOUBLE_EQ(sca.data()[1], 7.5e-9);
    // A single lookup evaluates the equation at the given position, not at the centre of a cell: 3
    // nm gives 3e-9, where the centre would give 2.5e-9.
    EXPECT_DOUBLE_EQ(double(p.get_meshparam_s_scaling_value(PARAM_MS, DBL3(3e-9, 0, 0), 0)), 3e-9);

    // an equation in t and the mesh size constants
    p.set_meshparam_s_equation(PARAM_GI, "y/Ly + t", no_constants, DBL3(10e-9, 5e-9, 5e-9));
    // Gi is a pair but is scaled by one number, so it fills the scalar array. At y = 2.5 nm with
    // Ly = 5 nm and t = 2 the result is 0.5 + 2 = 2.5.
    p.calculate_meshparam_s_scaling(PARAM_GI, sca, 2.0);
    EXPECT_DOUBLE_EQ(sca.data()[1], 2.5);

    // a vector parameter with one component: y and z are 0
    p.set_meshparam_s_equation(PARAM_EA1, "z*1e9", no_constants, DBL3(10e-9, 5e-9, 5e-9));
    p.calculate_meshparam_s_scaling(PARAM_EA1, sca, 0);  // the scalar form ignores a vector parameter
    EXPECT_DOUBLE_EQ(sca.data()[1], 2.5);
    p.calculate_meshparam_s_scaling(PARAM_EA1, vec, 0);
    // The centre has z = 2.5 nm, so the single component z*1e9 gives 2.5 and lands in x.
    EXPECT_EQ(vec.data()[1], DBL3(2.5, 0, 0));
    p.set_meshparam_s_equation(PARAM_EA1, "1, x*1e9, 3", no_constants, DBL3(10e-9, 5e-9, 5e-9));
    p.calculate_meshparam_s_scaling(PARAM_EA1, vec, 0);
    EXPECT_EQ(vec.data()[1], DBL3(1, 7.5, 3));

    // an array without cells is left alone
    VEC<double> none;
    p.calculate_meshparam_s_scaling(PARAM_MS, none, 0);
    EXPECT_EQ(none.linear_size(), 0u);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Copying and the tensorial anisotropy text

TEST(MeshParams, CopyFromMaterialsDatabaseEntryCopiesItsListOnly)
{
    // The source and the destination are built from different lists, so the loop over all
    // micromagnetic parameters below can tell copied members from untouched ones.
    MeshParams material(params_for_meshtype(MESHPARAMLIST_MATERIALSDB));
    MeshParams mesh(params_for_meshtype(MESHPARAMLIST_FERROMAGNETIC));
    // every micromagnetic parameter of the source gets a new value
    for (const MeshParamInfo& info : micromagnetic_param_infos())
        material.apply_to_param(info.id, [&](auto& m) {
            // Tripling and adding one also moves values that are zero, which a plain factor would
            // leave equal in both sets.
            m.value_at_0K = m.value_at_0K * 3.0 + decltype(m.value_at_0K)(1.0);
            m.current_value = m.value_at_0K;
        });
    material.Ms.set_t_scaling_array({0, 100}, {1, 0.5});
    material.base_temperature = 77;
    material.T_Curie = 500;
    material.Kt.push_back(DBL4(1, 2, 0, 0));
    material.lambda.value_at_0K = 9;

    mesh.copy_parameters(material);
    const std::vector<int> copied = params_for_meshtype(MESHPARAMLIST_MATERIALSDB);
    for (const MeshParamInfo& info : micromagnetic_param_infos()) {
        const bool in_list = std::find(copied.begin(), copied.end(), info.id) != copied.end();
        // The comparison works both ways: a listed parameter has to match the source, and one
        // outside the list has to differ from it.
        EXPECT_EQ(mesh.get_meshparam_value(info.id) == material.get_meshparam_value(info.id), in_list) << info.handle;
    }
    EXPECT_TRUE(mesh.is_param_temperature_dependent(PARAM_MS));
    // Base temperature and Curie temperature are copied although they are not parameters in the
    // list; the anisotropy terms in Kt are not copied.
    EXPECT_EQ(mesh.base_temperature, 77);
    EXPECT_EQ(mesh.T_Curie, 500);
    EXPECT_TRUE(mesh.Kt.empty());
    EXPECT_EQ(mesh.lambda.value_at_0K, 1e-5);
}

TEST(AtomMeshParams, CopyWalksTheDestinationTable)
{
    Atom_MeshParams source(params_for_meshtype(MESHPARAMLIST_ATOMCUBIC));
    // The destination lists two parameters. D is set in the source as well and is expected to keep
    // its default of 5e-23, which shows that the destination's table decides what is taken.
    Atom_MeshParams dest({PARAM_ATOM_SC_J, PARAM_ATOM_EA1});
    source.J.value_at_0K = 1e-20;
    source.D.value_at_0K = 1e-22;
    source.mcanis_ea1.value_at_0K = DBL3(0, 0, 1);
    source.base_temperature = 12;
    source.Kt.push_back(DBL4(1, 0, 0, 2));
    dest.copy_parameters(source);
    EXPECT_EQ(dest.J.value_at_0K, 1e-20);
    EXPECT_EQ(dest.mcanis_ea1.value_at_0K, DBL3(0, 0, 1));
    EXPECT_EQ(dest.D.value_at_0K, 5e-23);
    EXPECT_EQ(dest.base_temperature, 12);
    EXPECT_TRUE(dest.Kt.empty());
}

TEST(MeshParams, TensorialAnisotropyText)
{
    EXPECT_EQ(tensorial_anisotropy_text({}), "");
    // Each term is written as its first number followed by the three others after x, y and z; one
    // blank separates terms and none follows the last.
    EXPECT_EQ(tensorial_anisotropy_text({DBL4(1000, 2, 0, 0), DBL4(-500, 0, 2, 0)}), "1000x2y0z0 -500x0y2z0");
    EXPECT_EQ(tensorial_anisotropy_text({DBL4(2.5e4, 1, 1, 2)}), "25000x1y1z2");
    Atom_MeshParams atom({});
    atom.Kt = {DBL4(1e-24, 4, 0, 0)};
    // Called through the base type, the text still comes from the Kt of the derived set.
    const MeshParamsBase& base = atom;
    EXPECT_EQ(base.get_tensorial_anisotropy_string(), "1e-24x4y0z0");
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// A mesh holds one shared base

namespace {
// stands in for the mesh base class, which shares the parameter-set base
struct MeshBaseStandIn : public virtual MeshParamsBase {
    // The inheritance has to stay virtual: this base then shares its MeshParamsBase with the
    // parameter set that is combined with it below, and a temperature written through either is
    // read here.
    double configured_temperature() const { return base_temperature; }
};
struct AtomMeshStandIn : public MeshBaseStandIn, public Atom_MeshParams {
    // The most derived class constructs a virtual base. As MeshParamsBase is not named here, it is
    // default constructed before both other bases, and any initializer that Atom_MeshParams gives
    // it is skipped; the table still has to end up filled, which the count of 24 below checks.
    AtomMeshStandIn() : Atom_MeshParams(params_for_meshtype(MESHPARAMLIST_ATOMCUBIC), false) {}
};
}  // namespace

TEST(AtomMeshParams, MeshAndSetShareOneBase)
{
    AtomMeshStandIn mesh;
    MeshBaseStandIn& as_mesh = mesh;
    MeshParamsBase& base = as_mesh;
    // With two copies of the base this conversion would be ambiguous and would not compile; the
    // equal addresses confirm that both paths lead to the same object.
    EXPECT_EQ(static_cast<MeshParamsBase*>(&mesh), &base);
    EXPECT_EQ(base.meshBaseType, 1);
    EXPECT_EQ(base.get_num_meshparams(), 24);
    // operations through the mesh's view of the base reach the set's members
    ASSERT_FALSE(base.set_meshparam_value(PARAM_ATOM_SC_MUS, "3"));
    EXPECT_EQ(mesh.mu_s.value_at_0K, 3.0);
    ASSERT_FALSE(base.set_meshparam_value(PARAM_T, "0.5"));
    EXPECT_EQ(mesh.cT.value_at_0K, 0.5);
    mesh.Kt = {DBL4(2, 0, 0, 4)};
    EXPECT_EQ(base.get_tensorial_anisotropy_string(), "2x0y0z4");
    // Written through the base reference and read back through the mesh side, which would still
    // see the old value if it had a base of its own.
    base.base_temperature = 20;
    EXPECT_EQ(as_mesh.configured_temperature(), 20);
}
