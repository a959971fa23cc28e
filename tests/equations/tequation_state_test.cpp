// An equation saved into a simulation file and loaded into a fresh object compiles to the same
// function: the text, the variable names and the user constants travel, the trees are rebuilt.

#include <gtest/gtest.h>

#include <sstream>

#include "eq_helpers.h"
#include "state/StateReader.h"
#include "state/StateWriter.h"

namespace {

template <typename Eq>
std::string saved(const Eq& eq)
{
    std::ostringstream os(std::ios::binary);
    eq.save_state(os);
    os << state_text::END_TYPE << "\n";
    return os.str();
}

TEST(TEquationState, RegistersTheSavedMembersOfTheSchema)
{
    Eq1 t({"T"});
    Eq4 xyzt({"x", "y", "z", "t"});
    EXPECT_EQ(t.schema_mismatch("TEquation<double>"), "");
    EXPECT_EQ(xyzt.schema_mismatch("TEquation<double,double,double,double>"), "");
    // a copy registers its own members, not its source's
    Eq4 copy(xyzt);
    EXPECT_EQ(copy.schema_mismatch("TEquation<double,double,double,double>"), "");
}

TEST(TEquationState, SaveLoadRoundTripRecompiles)
{
    Eq4 eq({"x", "y", "z", "t"});
    ASSERT_TRUE(eq.make_from_string("H0*sin(2*PI*x/Lx), 0, H0*cos(2*PI*x/Lx)", {{"H0", 1e5}, {"Lx", 4e-9}}));
    const std::string file = saved(eq);

    Eq4 loaded({"x", "y", "z", "t"});
    std::istringstream is(file, std::ios::binary);
    ASSERT_TRUE(loaded.load_state(is));
    ASSERT_TRUE(loaded.is_set());
    for (double x : {0.0, 1e-9, 2.5e-9}) {
        const VAL3<double> a = eq.evaluate_vector(x, 0, 0, 0), b = loaded.evaluate_vector(x, 0, 0, 0);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
    }
    // saving the loaded equation gives the same file
    EXPECT_EQ(saved(loaded), file);
}

// A file whose variable list does not match the equation's kind cannot give a variable the
// equation has no value for: the loaded text does not compile.
TEST(TEquationState, LoadedVariablesMustMatchTheEquation)
{
    Eq4 four({"x", "y", "z", "t"});
    ASSERT_TRUE(four.make_from_string("t*2"));
    const std::string file = saved(four);

    Eq1 one({"T"});
    ASSERT_TRUE(one.make_from_string("T+1"));
    std::istringstream is(file, std::ios::binary);
    one.load_state(is);
    EXPECT_FALSE(one.is_set());
    EXPECT_EQ(one.evaluate(3.0), 0.0);

    // a later, well-formed load compiles again
    Eq1 source({"T"});
    ASSERT_TRUE(source.make_from_string("T*3"));
    std::istringstream again(saved(source), std::ios::binary);
    ASSERT_TRUE(one.load_state(again));
    EXPECT_EQ(one.evaluate(2.0), 6.0);
}

} // namespace
