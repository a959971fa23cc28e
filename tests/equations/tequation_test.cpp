// TEquation as its owners use it: evaluation forms, constants, clearing, copies, tables,
// recompilation after loading, and agreement of the flat evaluation with the node trees.

#include <omp.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "eq_helpers.h"

// Exercises the life of an equation object: compile a text, evaluate it as scalar, pair or vector,
// change constants, attach tables, copy, clear and reload. Compiling turns text and constants into
// node trees, and also into a flat form that evaluate uses; several tests require both to give the
// same value. Constants are folded in at compile time and need a recompile to change, while tables
// are looked up at evaluation and can be swapped at any time. An equation without a compiled text
// evaluates to zero.
TEST(TEquation, UnsetEquationsEvaluateToZero)
{
    Eq4 eq({"x", "y", "z", "t"});
    EXPECT_FALSE(eq.is_set());
    EXPECT_EQ(eq.evaluate(1, 2, 3, 4), 0);
    EXPECT_EQ(eq.evaluate_vector(1, 2, 3, 4), VAL3<double>(0, 0, 0));
    Eq1 t({"T"});
    EXPECT_EQ(t.evaluate(300), 0);
    EXPECT_EQ(t.evaluate_dual(300), VAL2<double>(0, 0));
    // a scalar text as a vector: (value, 0, 0)
    ASSERT_TRUE(eq.make_from_string("x*y"));
    EXPECT_EQ(eq.evaluate_vector(2, 3, 0, 0), VAL3<double>(6, 0, 0));
}

TEST(TEquation, WrongNumberOfVariablesNeverCompiles)
{
    // The constructor accepts a list of the wrong length and records the mismatch; the failure
    // appears when a text is compiled.
    Eq1 two({"T", "x"});
    EXPECT_TRUE(two.has_invalid_variables());
    // Even a text that uses no variable is refused, so the check concerns the list and not the
    // names in the text.
    EXPECT_FALSE(two.make_from_string("1"));
    EXPECT_FALSE(two.make_from_string("T"));
    Eq4 three({"x", "y", "z"});
    EXPECT_FALSE(three.make_from_string("x"));
    // so do its copies
    Eq1 copy(two);
    EXPECT_FALSE(copy.make_from_string("1"));
}

TEST(TEquation, OneVariableDualAndVectorForms)
{
    Eq1 eq({"T"});
    ASSERT_TRUE(eq.make_from_string("1-T/Tc, (1-T/Tc)^2, me(T/Tc)", {{"Tc", 400}}));
    // Three components satisfy is_dual as well as is_vector, so is_dual does not mean exactly two.
    EXPECT_TRUE(eq.is_dual());
    EXPECT_TRUE(eq.is_vector());
    // T/Tc is 0.25, giving 0.75 and 0.5625. These are exact in binary, so plain equality works.
    // The third component has no table and gives the neutral 1.
    EXPECT_EQ(eq.evaluate_dual(100), VAL2<double>(0.75, 0.5625));
    EXPECT_EQ(eq.evaluate_vector(100), VAL3<double>(0.75, 0.5625, 1));
    // The scalar form of a multi-component equation returns its first component.
    EXPECT_DOUBLE_EQ(eq.evaluate(100), 0.75);

    // Curie-Weiss-like scaling switched off above Tc by step
    ASSERT_TRUE(eq.make_from_string("sqrt(abs(1-T/Tc))*step(Tc-T)", {{"Tc", 400}}));
    EXPECT_FALSE(eq.is_dual());
    EXPECT_DOUBLE_EQ(eq.evaluate(300), 0.5);
    // abs is needed although step is 0 here: without it sqrt would give NaN above Tc, and NaN
    // times 0 is still NaN.
    EXPECT_DOUBLE_EQ(eq.evaluate(500), 0.0);
}

TEST(TEquation, SetConstantReplacesAppendsAndRecompiles)
{
    Eq1 eq({"T"});
    ASSERT_TRUE(eq.make_from_string("Tb*T", {{"Tb", 2}}));
    EXPECT_DOUBLE_EQ(eq.evaluate(3), 6);
    // without recompiling the tree keeps the folded old value
    EXPECT_TRUE(eq.set_constant("Tb", 5, false));
    EXPECT_DOUBLE_EQ(eq.evaluate(3), 6);
    EXPECT_TRUE(eq.set_constant("Tb", 5, true));
    EXPECT_DOUBLE_EQ(eq.evaluate(3), 15);
    // a new acceptable name is appended; a variable or built-in name changes nothing
    EXPECT_TRUE(eq.set_constant("Tc", 7, false));
    // The result is true even though the name is not stored, so it cannot tell a caller whether
    // the constant was added.
    EXPECT_TRUE(eq.set_constant("T", 1, false));
    EXPECT_TRUE(eq.set_constant("PI", 1, false));
    // Names and values are parallel lists: Tb was replaced in place and Tc appended, so positions
    // still match.
    EXPECT_EQ(eq.userconstants, (std::vector<std::string>{"Tb", "Tc"}));
    EXPECT_EQ(eq.userconstants_values, (std::vector<double>{5, 7}));
    // recompiling a text that no longer compiles reports it
    Eq1 empty({"T"});
    // An unset equation has an empty text, which does not compile, so asking for a recompile
    // returns false.
    EXPECT_FALSE(empty.set_constant("a", 1, true));
}

TEST(TEquation, ClearKeepsVariablesAndTables)
{
    Eq1 eq({"T"});
    // Two equal samples make me(T) a constant 0.5, so the results do not depend on the argument.
    auto table = std::make_shared<const Funcs_Special>(0.0, 1, std::vector<double>{0.5, 0.5});
    eq.set_special_function(EQFUNC_ME, table);
    ASSERT_TRUE(eq.make_from_string("a*me(T)", {{"a", 4}}));
    EXPECT_DOUBLE_EQ(eq.evaluate(0.3), 2);
    eq.clear();
    EXPECT_FALSE(eq.is_set());
    EXPECT_EQ(eq.evaluate(0.3), 0);
    EXPECT_TRUE(eq.text_equation.empty());
    EXPECT_TRUE(eq.userconstants.empty());
    // This compile relies on what clear kept: the variable T and the table, giving 3*0.5. The
    // constant a is gone, so the text uses a literal.
    ASSERT_TRUE(eq.make_from_string("3*me(T)"));
    EXPECT_DOUBLE_EQ(eq.evaluate(0.3), 1.5);
}

TEST(TEquation, SpecialFunctionTablesFollowRecompilationAndCanBeRemoved)
{
    Eq1 eq({"T"});
    ASSERT_TRUE(eq.make_from_string("2*me(T)+chi(T)"));
    EXPECT_DOUBLE_EQ(eq.evaluate(0.25), 1.0);  // neutral: me 1 (coefficient not applied), chi 0
    // Two samples per unit starting at 0 place the values at 0, 0.5 and 1.
    auto me = std::make_shared<const Funcs_Special>(0.0, 2, std::vector<double>{1.0, 0.8, 0.4});
    auto chi = std::make_shared<const Funcs_Special>(0.0, 2, std::vector<double>{0.0, 1.0, 2.0});
    eq.set_special_function(EQFUNC_ME, me);
    eq.set_special_function(EQFUNC_CHI, chi);
    // 0.25 lies midway between the first two samples: me is 0.9 and chi is 0.5, so the sum is 2.3.
    EXPECT_DOUBLE_EQ(eq.evaluate(0.25), 2 * 0.9 + 0.5);
    // tables set before are attached again by every compile
    ASSERT_TRUE(eq.make_from_string("me(T)"));
    EXPECT_DOUBLE_EQ(eq.evaluate(0.75), 0.6);
    EXPECT_EQ(eq.get_special_function(EQFUNC_ME), me);
    // the node trees read the same tables
    EXPECT_DOUBLE_EQ(eq.component(0).top_node()->evaluate(0.75), 0.6);
    // A null pointer detaches the table, and the function returns to its neutral value without a
    // recompile.
    eq.set_special_function(EQFUNC_ME, nullptr);
    EXPECT_DOUBLE_EQ(eq.evaluate(0.75), 1.0);
    // codes outside 52..59 change nothing
    eq.set_special_function(EQFUNC_SIN, me);
    eq.set_special_function(60, me);
    EXPECT_DOUBLE_EQ(eq.evaluate(0.75), 1.0);
}

TEST(TEquation, CopiesAndAssignmentsOwnTheirTrees)
{
    auto me = std::make_shared<const Funcs_Special>(0.0, 1, std::vector<double>{0.25, 0.25});
    // Held by pointer so that the source can be destroyed while its copies are still evaluated.
    auto source = std::make_unique<Eq1>(std::vector<std::string>{"T"});
    source->set_special_function(EQFUNC_ME, me);
    ASSERT_TRUE(source->make_from_string("a*T+me(T)", {{"a", 3}}));

    Eq1 copy(*source);
    Eq1 assigned({"T"});
    ASSERT_TRUE(assigned.make_from_string("T^2"));
    // The target already has a tree for T^2, which the assignment has to replace.
    assigned = *source;
    for (const Eq1* e : {&copy, &assigned}) {
        EXPECT_EQ(e->text_equation, "a*T+me(T)");
        EXPECT_EQ(e->userconstants, source->userconstants);
        // Tables are shared, trees are not: a copy holds the same immutable table but its own
        // nodes. Sharing nodes would leave the copies dangling after source.reset() below.
        EXPECT_EQ(e->get_special_function(EQFUNC_ME), me);
        EXPECT_DOUBLE_EQ(e->evaluate(2), 6.25);
        EXPECT_NE(e->component(0).top_node(), source->component(0).top_node());
    }
    // changing or destroying the source leaves the copies intact
    ASSERT_TRUE(source->make_from_string("0"));
    source.reset();
    EXPECT_DOUBLE_EQ(copy.evaluate(2), 6.25);
    EXPECT_DOUBLE_EQ(assigned.evaluate(2), 6.25);
    // Self-assignment must not discard the trees before copying from them.
    assigned = assigned;
    EXPECT_DOUBLE_EQ(assigned.evaluate(2), 6.25);
    // a vector equation is copied with its three components
    Eq4 v({"x", "y", "z", "t"});
    ASSERT_TRUE(v.make_from_string("x,y,z"));
    Eq4 w(v);
    EXPECT_EQ(w.evaluate_vector(1, 2, 3, 0), VAL3<double>(1, 2, 3));
}

TEST(TEquation, AfterLoadRebuildsTheTreesFromTheText)
{
    // the loader writes the four saved members, then calls after_load
    Eq4 eq({"x", "y", "z", "t"});
    // Writing the members directly compiles nothing; the trees appear when after_load runs.
    eq.text_equation = "H0*sin(2*PI*x/Lx),0,H0*cos(2*PI*x/Lx)";
    eq.userconstants = {"H0", "Lx"};
    eq.userconstants_values = {1e5, 4e-9};
    eq.after_load();
    ASSERT_TRUE(eq.is_set());
    // 1e-9 is a quarter of Lx = 4e-9, so the angle is PI/2 and the field points along x. The
    // rounded PI leaves a cosine near 6e-17, which times 1e5 is far below the tolerance.
    const VAL3<double> h = eq.evaluate_vector(1e-9, 0, 0, 0);
    EXPECT_NEAR(h.x, 1e5, 1e-9);
    EXPECT_EQ(h.y, 0);
    EXPECT_NEAR(h.z, 0, 1e-9);

    // a file with an empty text leaves the equation unset even though it was set
    eq.text_equation.clear();
    // The old trees must be dropped here, or the equation would go on evaluating a text it no
    // longer has.
    eq.after_load();
    EXPECT_FALSE(eq.is_set());
    EXPECT_EQ(eq.evaluate(1, 2, 3, 4), 0);

    // fewer values than names (a damaged file): the pairs are built by position
    Eq1 t({"T"});
    t.text_equation = "a*T";
    t.userconstants = {"a", "b"};
    t.userconstants_values = {2};
    t.after_load();
    // a is paired with 2, giving 2*3. b has no value at its position and is not defined, so the
    // next text fails to compile.
    EXPECT_DOUBLE_EQ(t.evaluate(3), 6);
    t.text_equation = "b*T";
    t.after_load();
    EXPECT_FALSE(t.is_set());
}

TEST(TEquation, FlatEvaluationAgreesWithTheNodeTrees)
{
    const char* texts[] = {
        "x", "-x", "3.5", "x+y*z-t", "x/y/z", "(x+y)/(z-t)", "2^x", "x^2", "x^y^2", "x/2*y",
        "2/x", "(x*3)^2*5", "sin(x)*cos(y)+tan(z)", "sinc(x-x)*4", "2*sinc(y)", "sqrt(abs(x*y))",
        "exp(-t/1e-9)*x", "asin(z/4)+acos(z/4)+atan(x)", "asinh(x)+acosh(abs(y)+1)+atanh(z/5)",
        "log(abs(x)+1)+ln(abs(y)+2)", "sgn(x-y)*3+step(z)*2+swav(t)+4*twav(x)",
        "(x-y)*(z-t)*(x+t)*(y-z)", "x-(y-(z-(t-(x-(y-1)))))", "2*me(x)+3*chi(y)+alpha1(z)*alpha2(t)",
        "me1(x)*me2(y)-chi1(z)/chi2(t)", "((x+1)*(y+2)+(z+3)*(t+4))*((x-1)*(y-2)+(z-3)*(t-4))",
        "sum(i;1;5;x^<i>/<i>)", "x^-y*-z", "1/(x-x)", "sqrt(-abs(y)-1)", "0*x/0",
    };
    // The last point is all zeros, which drives the divisions and logarithms into their infinite
    // and NaN cases.
    const double points[][4] = {{0.3, -1.2, 2.5, 1e-9}, {-2, 0.5, -3.75, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}};
    // Seven samples at four per unit cover -1 to 0.5, so the points fall both inside the table and
    // beyond its ends.
    auto table = std::make_shared<const Funcs_Special>(-1.0, 4, std::vector<double>{0.1, 0.7, 1.3, 0.2, 2.0, 3.0, -1.0});
    for (const char* text : texts) {
        Eq4 eq({"x", "y", "z", "t"});
        ASSERT_TRUE(eq.make_from_string(text)) << text;
        // Five of the eight slots get the table; me1, chi1 and alpha2 stay empty, so neutral
        // values are compared too.
        for (int code : {EQFUNC_ME, EQFUNC_CHI, EQFUNC_ALPHA1, EQFUNC_CHI2, EQFUNC_ME2}) eq.set_special_function(code, table);
        const auto* top = eq.component(0).top_node();
        ASSERT_NE(top, nullptr) << text;
        for (const auto& p : points) {
            const double flat = eq.evaluate(p[0], p[1], p[2], p[3]);
            const double tree = top->evaluate(p[0], p[1], p[2], p[3]);
            // There is no tolerance: both forms must perform the same operations in the same
            // order. NaN on both sides counts as agreement, as for 0*x/0.
            EXPECT_TRUE(same_value(flat, tree)) << text << ": " << flat << " vs " << tree;
        }
    }
}

TEST(TEquation, ConcurrentEvaluationNeedsNoLock)
{
    Eq4 eq({"x", "y", "z", "t"});
    ASSERT_TRUE(eq.make_from_string("Ms*(1+0.1*sin(2*PI*x/Lx))*exp(-t/1e-9)", {{"Ms", 8e5}, {"Lx", 1e-7}}));
    const int n = 20000;
    std::vector<double> par(n), ser(n);
#pragma omp parallel for schedule(static)
    // All threads call evaluate on one object, so it must not write to shared state such as a
    // scratch buffer in the equation. Each iteration stores into its own element of par.
    for (int i = 0; i < n; i++) par[i] = eq.evaluate(i * 1e-11, 0, 0, i * 1e-13);
    for (int i = 0; i < n; i++) ser[i] = eq.evaluate(i * 1e-11, 0, 0, i * 1e-13);
    EXPECT_EQ(par, ser);
    // against the formula written out
    const double x = 2.5e-8, t = 3e-10;
    // x is a quarter of Lx, so the sine is 1 and the value is 8e5*1.1*exp(-0.3), about 6.5e5.
    // Doubles there are about 1.2e-10 apart, so 1e-9 allows a few rounding steps.
    EXPECT_NEAR(eq.evaluate(x, 0, 0, t), 8e5 * (1 + 0.1 * std::sin(2 * M_PI * x / 1e-7)) * std::exp(-t / 1e-9), 1e-9);
}

TEST(TEquation, ListHelpersRenumberAndTreesClearWithNullNodes)
{
    Eq1 eq({"x"});
    ASSERT_TRUE(eq.make_from_string("x+1"));
    // lists [x], [1], [+ of 0, 1]: removing list 0 lowers the references at or above it
    EqComp::EquationComponentBase lists;
    // The lists are copied out so that renumbering them leaves the compiled equation untouched.
    lists.parse_lists = eq.component(0).parse_lists;
    TEquationBase::remove_parse_list(lists, 0);
    ASSERT_EQ(lists.parse_lists.size(), 2u);
    // The operand that pointed at the removed list 0 becomes -1, and the one that pointed at list
    // 1 now points at 0.
    EXPECT_EQ(lists.parse_lists[1].front().operand1_list, -1);
    EXPECT_EQ(lists.parse_lists[1].front().operand2_list, 0);
    // An index past the end is ignored.
    TEquationBase::remove_parse_list(lists, 7);
    EXPECT_EQ(lists.parse_lists.size(), 2u);

    Eq1::Component component;
    component.levels.resize(2);
    // Null entries are placed in both levels by hand, because clearing has to cope with slots that
    // hold no node.
    component.levels[0].push_back(nullptr);
    component.levels[1].push_back(std::make_unique<Eq1::Node>(EqComp::ParseItem(EQFUNC_CONSTANT)));
    component.levels[1].push_back(nullptr);
    component.parse_lists.resize(2);
    Eq1::clear_equation_tree(component);
    EXPECT_TRUE(component.levels.empty());
    EXPECT_TRUE(component.parse_lists.empty());
    // Clearing an already empty component is allowed and changes nothing.
    Eq1::clear_equation_tree(component);
    EXPECT_TRUE(component.levels.empty());
}

TEST(TEquation, RandomTextsCompileAsWrittenAndAgreeWithTheirTrees)
{
    // The fixed seed repeats the same texts from run to run of a build, so a failure can be
    // reproduced.
    unsigned state = 12345;
    // The high bits are used because the low bits of such a generator repeat after short periods.
    // Unsigned overflow wraps by definition.
    auto next = [&](unsigned n) { return ((state = state * 1103515245u + 12345u) >> 16) % n; };
    // well-formed expressions of the language
    const char* atoms[] = {"x", "y", "2", "0.5", "1e-3", "PI", "a", "z"};
    const char* ops[] = {"+", "-", "*", "/", "^"};
    const char* funcs[] = {"sin(", "cos(", "exp(", "abs(", "me(", "sqrt(", "swav(", "tanh("};
    // std::function gives the lambda a name it can call itself by.
    std::function<std::string(int)> expr = [&](int depth) -> std::string {
        // Beyond depth 3 an atom is forced, which bounds the recursion.
        const unsigned k = depth > 3 ? 0 : next(5);
        switch (k) {
        case 0: return atoms[next(8)];
        // No parentheses are added, so precedence and associativity decide how the joined text is
        // read.
        case 1: return expr(depth + 1) + ops[next(5)] + expr(depth + 1);
        case 2: return std::string(funcs[next(8)]) + expr(depth + 1) + ")";
        case 3: return "(" + expr(depth + 1) + ")";
        default: return std::string(next(2) ? "-" : "x*-") + expr(depth + 1);
        }
    };
    const double vars[4] = {0.7, -1.3, 0.25, 0};
    for (int n = 0; n < 1500; n++) {
        std::string text = expr(0);
        if (next(4) == 0) text += "," + expr(0);
        Eq4 eq({"x", "y", "z", "t"});
        ASSERT_TRUE(eq.make_from_string(text, {{"a", 1.5}})) << text;
        for (int c = 0; c < 3; c++) {
            const auto* top = eq.component(c).top_node();
            // A text with one or two components leaves the others without a tree.
            if (!top) continue;
            // The literal arguments repeat vars and must be changed together with it.
            EXPECT_TRUE(same_value(eq.component(c).value(vars), top->evaluate(0.7, -1.3, 0.25, 0))) << text;
        }
        // the same text damaged by one inserted or deleted character: refused or compiled, never a crash
        std::string damaged = text;
        // The generator yields at least one character, so the modulo is not by zero. Erasing the
        // last character of a one-character text leaves an empty one.
        const std::size_t at = next(static_cast<unsigned>(damaged.size()));
        if (next(2)) damaged.erase(at, 1);
        else damaged.insert(at, 1, "()+-*^,;<e"[next(10)]);
        Eq4 other({"x", "y", "z", "t"});
        // Damage can still leave a valid text, as when x*-y loses its minus, so success is
        // accepted. After a refusal the equation must be unset rather than half built.
        if (!other.make_from_string(damaged, {{"a", 1.5}})) {
            EXPECT_FALSE(other.is_set()) << damaged;
        }
    }
}
