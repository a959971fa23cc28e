// The torque of a module is that of its own field on M, whenever it is asked: while the module
// keeps its field (shown, or the torque in the output list) and otherwise, when it is computed
// once for the question.

#include "../output_test_support.h"

#include <cmath>

using namespace outputtest;

namespace module_torque_test {

DBL3 cross(const DBL3& a, const DBL3& b) { return DBL3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); }

void expect_near(const DBL3& value, const DBL3& expected, double tolerance)
{
    EXPECT_NEAR(value.x, expected.x, tolerance);
    EXPECT_NEAR(value.y, expected.y, tolerance);
    EXPECT_NEAR(value.z, expected.z, tolerance);
}

} // namespace module_torque_test

using namespace module_torque_test;

// A uniform M in a uniform applied field: the torque density of the field is M x Ha in every
// cell, over the whole mesh and over a part of it, asked before any field was computed; the
// display of the fields is left as it was.
TEST_F(OutputTest, ZeemanTorqueIsMCrossTheAppliedField)
{
    const DBL3 M(8e5 / std::sqrt(2.0), 0, 8e5 / std::sqrt(2.0));
    for (size_t i = 0; i < fm().M.linear_size(); i++) fm().M[i] = M;
    const DBL3 Ha(0, 3e4, 1e5);
    sim->ExecuteCommand("setfield " + ValueToText(Ha.norm()) + " " + ValueToText(std::acos(Ha.z / Ha.norm()) * 180 / M_PI) + " 90");
    const DBL3 expected = cross(M, Ha);
    // (the field is given at six digits)
    const double tolerance = 1e-5 * M.norm() * Ha.norm();

    for (const Rect& rect : {Rect(), Rect(DBL3(0, 0, 0), DBL3(40e-9, 40e-9, 10e-9))}) {
        const DBL3 torque = sim->GetDataValue(DatumConfig(DATUM_T_ZEE, MESH, rect)).convert_to<DBL3>();
        expect_near(torque, expected, tolerance);
    }
    EXPECT_EQ(fm().Module_Heff_Display, -1);

    // with the torque in the output list the module keeps its field through initialisation
    sim->AddSaveDataEntry(DATUM_T_ZEE, MESH, Rect());
    ASSERT_FALSE(sim->ComputeFields(false));
    Modules* zeeman = fm().pMod.get_by_major_id(MOD_ZEEMAN);
    EXPECT_EQ(zeeman->Module_Heff.linear_size(), fm().M.linear_size());
    expect_near(sim->GetDataValue(DatumConfig(DATUM_T_ZEE, MESH, Rect())).convert_to<DBL3>(), expected, tolerance);

    // a module whose field has no torque on M (uniform M: no exchange field) gives zero
    expect_near(sim->GetDataValue(DatumConfig(DATUM_T_EXCH, MESH, Rect())).convert_to<DBL3>(), DBL3(), tolerance);
}
