// The equation language: precedence and grouping, signs, components, sums, folding, user
// constants, refused texts and the limits on what one text may expand to.

#include <cmath>
#include <string>
#include <vector>

#include "eq_helpers.h"

namespace {

const TEquationBase::UserConstants abc = {{"a", 10}, {"b", 4}, {"c", 2}};

struct ValueCase {
    const char* text;
    double x;
    double expected;
};

} // namespace

TEST(Compiler, PrecedenceAndLeftGrouping)
{
    const ValueCase cases[] = {
        {"a-b-c", 0, 4},           // (a-b)-c
        {"a/b/c", 0, 1.25},        // (a/b)/c
        {"c^b^c", 0, 256},         // (c^b)^c, not c^(b^c)
        {"a*b/c", 0, 20},          // a*(b/c)
        {"a+b-c", 0, 12},          // a+(b-c)
        {"a-b+c", 0, 8},           // (a-b)+c
        {"a-b*c", 0, 2},
        {"a/b*c", 0, 5},
        {"x^2*3+1", 2, 13},
        {"2*x^c/b-1", 3, 3.5},     // 2*((x^2)/4)-1
        {"(a-b)*(b-c)", 0, 12},
        {"((x))", 7, 7},
        {"2 * x", 4, 8},           // blanks go first
        {"s in(x)", 0.5, std::sin(0.5)},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(eval_x(c.text, c.x, abc), c.expected) << c.text;

    // a long chain of equal operators groups strictly from the left
    std::string chain = "x";
    for (int i = 1; i < 40; i++) chain += "-" + std::to_string(i);
    EXPECT_DOUBLE_EQ(eval_x(chain, 1000), 1000 - 39 * 40 / 2);
    std::string divs = "x";
    for (int i = 0; i < 10; i++) divs += "/2";
    EXPECT_DOUBLE_EQ(eval_x(divs, 1024), 1.0);
}

TEST(Compiler, NumbersAndExponents)
{
    const ValueCase cases[] = {
        {"1e-5", 0, 1e-5}, {"2.5e-3", 0, 2.5e-3}, {"x-1e-5", 1, 1 - 1e-5}, {"1e+5", 0, 1e5},
        {"x+1e+5", 1, 100001}, {"1E5", 0, 1e5},   {".5*x", 4, 2},          {"-5", 0, -5},
        {"2e3*x", 2, 4000},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(eval_x(c.text, c.x), c.expected) << c.text;
    // not whole numbers: refused instead of read as some prefix of them
    for (const char* bad : {"e", "1.2.3", "1e", "1E-5", "e^x", "1..5"}) EXPECT_FALSE(compiles_x(bad)) << bad;
    // a user constant named e takes precedence over the number text
    EXPECT_DOUBLE_EQ(eval_x("e^x", 1, {{"e", 2.718281828459045}}), 2.718281828459045);
}

TEST(Compiler, MinusSigns)
{
    const ValueCase cases[] = {
        {"-x", 3, -3},
        {"--x", 3, 3},
        {"2^-3", 0, 0.125},
        {"2*-3", 0, -6},
        {"-x^2", 3, -9},
        {"-(x+1)", 2, -3},
        {"sin(-x)", 0.5, -std::sin(0.5)},
        // a minus after an operator negates the operand after it
        {"2^-x", 3, 0.125},
        {"x/-b", 8, -2},
        {"a/-x*2", 5, -4},
        {"x*-b^2", 2, -32},
        {"x--x", 3, 6},
        {"x+-b*c", 1, -7},
        {"x*-sin(x)", 0.5, -0.5 * std::sin(0.5)},
        {"2^-(x+1)", 1, 0.25},
        {"x^-b", 2, 0.0625},
        {"x*--b", 2, 8},
        {"exp(-x/2)", 2, std::exp(-1.0)},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(eval_x(c.text, c.x, abc), c.expected) << c.text;

    Eq4 eq({"x", "y", "z", "t"});
    ASSERT_TRUE(eq.make_from_string("x/-y"));
    EXPECT_DOUBLE_EQ(eq.evaluate(6, 3, 0, 0), -2);
}

TEST(Compiler, Components)
{
    Eq4 eq({"x", "y", "z", "t"});
    ASSERT_TRUE(eq.make_from_string("x+1,y"));
    EXPECT_TRUE(eq.is_dual());
    EXPECT_FALSE(eq.is_vector());
    EXPECT_EQ(eq.evaluate_vector(1, 2, 3, 4), VAL3<double>(2, 2, 0));

    ASSERT_TRUE(eq.make_from_string("x,y,z,t"));
    EXPECT_EQ(eq.evaluate_vector(1, 2, 3, 4), VAL3<double>(1, 2, 3));

    ASSERT_TRUE(eq.make_from_string("x,"));
    EXPECT_TRUE(eq.is_set());
    EXPECT_FALSE(eq.is_dual());

    ASSERT_TRUE(eq.make_from_string("x,(-y)"));
    EXPECT_EQ(eq.evaluate_vector(1, 2, 3, 4), VAL3<double>(1, -2, 0));
    // a component may begin with a minus like the whole text
    ASSERT_TRUE(eq.make_from_string("-x,-y,-z^2"));
    EXPECT_EQ(eq.evaluate_vector(1, 2, 3, 4), VAL3<double>(-1, -2, -9));
    ASSERT_TRUE(eq.make_from_string("x,y,"));
    EXPECT_TRUE(eq.is_dual());
    EXPECT_FALSE(eq.is_vector());

    for (const char* bad : {",x", "x,,y", "x,y,,"}) {
        Eq4 e({"x", "y", "z", "t"});
        EXPECT_FALSE(e.make_from_string(bad)) << bad;
    }
}

TEST(Compiler, RefusedTexts)
{
    const char* bad[] = {
        "foo", "Sin(x)", "pi", "sin(x", "sin x", "sin", "x+", "x+*y", "2(x)", "+x", "()", "sin()",
        // text after a closing bracket is not ignored
        "(x+1)(x+2)", "sin(x)2", "(x+1))", "(x)x", "sum(i;1;3;x)2",
        // malformed or empty sums
        "sum(i;1;1;x)", "sum(i;3;1;x)", "sum(i;1;3)", "sum(i;1;3;x", "sum(i;a;3;x)", "sum(i;1.5;3;x)",
        "x*y",
    };
    for (const char* text : bad) EXPECT_FALSE(compiles_x(text)) << text;

    Eq1 eq({"x"});
    // a failed compile leaves the equation unset but keeps the new text
    ASSERT_TRUE(eq.make_from_string("x"));
    EXPECT_FALSE(eq.make_from_string("x +"));
    EXPECT_FALSE(eq.is_set());
    EXPECT_EQ(eq.text_equation, "x+");
    EXPECT_EQ(eq.evaluate(2), 0);
    // an empty text changes nothing
    ASSERT_TRUE(eq.make_from_string("2*x"));
    EXPECT_FALSE(eq.make_from_string(""));
    EXPECT_EQ(eq.evaluate(2), 4);
    EXPECT_EQ(eq.text_equation, "2*x");
    // blanks only: cleared, text empty
    EXPECT_FALSE(eq.make_from_string("   "));
    EXPECT_FALSE(eq.is_set());
    EXPECT_EQ(eq.text_equation, "");
    // line breaks would split the saved text: refused, nothing changes
    ASSERT_TRUE(eq.make_from_string("3*x"));
    EXPECT_FALSE(eq.make_from_string("x\n+1"));
    EXPECT_FALSE(eq.make_from_string(std::string("x\0", 2)));
    EXPECT_EQ(eq.text_equation, "3*x");
    EXPECT_EQ(eq.evaluate(1), 3);
}

TEST(Compiler, Sums)
{
    Eq1 sum({"x"}), expanded({"x"});
    ASSERT_TRUE(sum.make_from_string("sum(i;1;3;x^<i>)"));
    ASSERT_TRUE(expanded.make_from_string("((x^1)+(x^2)+(x^3))"));
    for (double x : {-1.5, 0.5, 2.0}) EXPECT_DOUBLE_EQ(sum.evaluate(x), expanded.evaluate(x));

    // nested: outer index in the inner body, (1+2)*(1+2)
    EXPECT_DOUBLE_EQ(eval_x("sum(i;1;2;sum(j;1;2;<i>*<j>))", 0), 9);
    // inner bounds from the outer index: sum over i of i*(i+1)/2 for i = 2..4 (inner sums 1..i)
    EXPECT_DOUBLE_EQ(eval_x("sum(i;2;4;sum(j;1;<i>;<j>))", 0), 3 + 6 + 10);
    // geometric series against its closed form
    for (double x : {0.3, -0.7, 0.95})
        EXPECT_NEAR(eval_x("sum(n;0;40;x^<n>)", x), (1 - std::pow(x, 41)) / (1 - x), 1e-12) << x;
    // Taylor series of exp with n! built by an inner sum of logarithms (a sum needs two terms or more)
    EXPECT_NEAR(eval_x("1+x+sum(n;2;25;x^<n>/exp(sum(k;1;<n>;ln(<k>))))", 1.3), std::exp(1.3), 1e-12);
    // negative bounds, a sum next to other terms, and a sum in a function argument
    EXPECT_DOUBLE_EQ(eval_x("sum(i;-2;2;<i>)+x", 5), 5);
    EXPECT_DOUBLE_EQ(eval_x("2*sum(i;1;2;x)-sum(j;1;3;1)", 1), 1);
    EXPECT_DOUBLE_EQ(eval_x("sqrt(sum(i;1;3;<i>^2)+2)", 0), 4);
    // a body may begin with a minus, and a negated index keeps its sign
    EXPECT_DOUBLE_EQ(eval_x("sum(i;1;3;-x)", 2), -6);
    EXPECT_DOUBLE_EQ(eval_x("sum(i;1;2;x^-<i>)", 2), 0.75);
}

TEST(Compiler, LimitsOnExpansionAndNesting)
{
    // more than 100,000 terms: refused before anything is built
    EXPECT_FALSE(compiles_x("sum(i;1;100001;x)"));
    EXPECT_FALSE(compiles_x("sum(i;1;999999;x*<i>)"));
    EXPECT_FALSE(compiles_x("sum(i;-2000000000;2000000000;x)"));
    EXPECT_FALSE(compiles_x("sum(i;1;400;sum(j;1;300;x))"));
    // fewer terms, but more than 1 MiB of expanded text
    EXPECT_FALSE(compiles_x("sum(i;1;50000;x+x+x+x+x+x+x+x+x+x+x)"));
    EXPECT_TRUE(compiles_x("sum(i;1;50000;x+x)"));
    // a large but allowed sum compiles, and its long chain evaluates without deep recursion
    Eq1 eq({"x"});
    ASSERT_TRUE(eq.make_from_string("sum(i;1;30000;x)"));
    EXPECT_DOUBLE_EQ(eq.evaluate(0.5), 15000);

    // a text of more single operations than one component may hold is refused before it is built
    std::string many;
    for (int i = 0; i < 3000000; i++) many += "x+";
    EXPECT_FALSE(compiles_x(many + "x"));

    auto nested = [](int depth) { return std::string(depth, '(') + "x" + std::string(depth, ')'); };
    EXPECT_TRUE(compiles_x(nested(TEquationBase::max_nesting_depth)));
    EXPECT_FALSE(compiles_x(nested(TEquationBase::max_nesting_depth + 1)));
    EXPECT_FALSE(compiles_x(nested(100000)));
    std::string calls;
    for (int i = 0; i < 5000; i++) calls += "sin(";
    calls += "x" + std::string(5000, ')');
    EXPECT_FALSE(compiles_x(calls));
    // a long run of negations nests as deep
    EXPECT_FALSE(compiles_x("x*" + std::string(5000, '-') + "x"));
    EXPECT_DOUBLE_EQ(eval_x("x*" + std::string(10, '-') + "x", 3), 9);
}

// ---------------------------------------------------------------- constant folding

namespace {

struct Item {
    int code;
    double coefficient;
    double constant;
};

std::vector<std::vector<Item>> lists_of(const Eq1& eq)
{
    std::vector<std::vector<Item>> out;
    for (const auto& list : eq.component(0).parse_lists) {
        auto& o = out.emplace_back();
        for (const auto& it : list) o.push_back({it.code, it.coefficient, it.constant});
    }
    return out;
}

} // namespace

TEST(Compiler, ConstantFoldingShapesTheLists)
{
    struct Case {
        const char* text;
        std::vector<std::vector<Item>> lists;
    };
    const Case cases[] = {
        {"2*x*3", {{{EQFUNC_VARIABLE_COEF, 6, 0}}}},
        {"2*x^2", {{{EQFUNC_VARIABLE, 1, 0}, {EQFUNC_POWCONSTEXP_COEF, 2, 2}}}},
        {"2^x", {{{EQFUNC_VARIABLE, 1, 0}, {EQFUNC_POWCONSTBASE, 1, 2}}}},
        {"(2*x)^2", {{{EQFUNC_VARIABLE_COEF, 2, 0}, {EQFUNC_POWCONSTEXP, 1, 2}}}},
        {"2*sin(x)", {{{EQFUNC_VARIABLE, 1, 0}, {EQFUNC_SIN_COEF, 2, 0}}}},
        {"2*me(x)", {{{EQFUNC_VARIABLE, 1, 0}, {EQFUNC_ME, 2, 0}}}},
        {"3*alpha2(x)", {{{EQFUNC_VARIABLE, 1, 0}, {EQFUNC_ALPHA2, 3, 0}}}},
        {"x/2", {{{EQFUNC_VARIABLE_COEF, 0.5, 0}}}},
        {"2*3", {{{EQFUNC_CONSTANT, 6, 0}}}},
        {"2^3", {{{EQFUNC_CONSTANT, 8, 0}}}},
        {"2/4", {{{EQFUNC_CONSTANT, 0.5, 0}}}},
        {"-x", {{{EQFUNC_VARIABLE_COEF, -1, 0}}}},
        {"1+2", {{{EQFUNC_CONSTANT, 1, 0}}, {{EQFUNC_CONSTANT, 2, 0}}, {{EQFUNC_ADD, 1, 0}}}},
        {"2/x", {{{EQFUNC_CONSTANT, 2, 0}}, {{EQFUNC_VARIABLE, 1, 0}}, {{EQFUNC_DIV, 1, 0}}}},
        {"2*sin(x+1)",
         {{{EQFUNC_VARIABLE, 1, 0}}, {{EQFUNC_CONSTANT, 1, 0}}, {{EQFUNC_ADD, 1, 0}, {EQFUNC_SIN_COEF, 2, 0}}}},
        {"(x+1)*3", {{{EQFUNC_VARIABLE, 1, 0}}, {{EQFUNC_CONSTANT, 1, 0}}, {{EQFUNC_ADD_COEF, 3, 0}}}},
        {"sin(cos(x))", {{{EQFUNC_VARIABLE, 1, 0}, {EQFUNC_COS, 1, 0}, {EQFUNC_SIN, 1, 0}}}},
    };
    for (const auto& c : cases) {
        Eq1 eq({"x"});
        ASSERT_TRUE(eq.make_from_string(c.text)) << c.text;
        const auto got = lists_of(eq);
        ASSERT_EQ(got.size(), c.lists.size()) << c.text;
        for (std::size_t i = 0; i < got.size(); i++) {
            ASSERT_EQ(got[i].size(), c.lists[i].size()) << c.text << " list " << i;
            for (std::size_t j = 0; j < got[i].size(); j++) {
                EXPECT_EQ(got[i][j].code, c.lists[i][j].code) << c.text << " list " << i << " item " << j;
                EXPECT_DOUBLE_EQ(got[i][j].coefficient, c.lists[i][j].coefficient) << c.text;
                EXPECT_DOUBLE_EQ(got[i][j].constant, c.lists[i][j].constant) << c.text;
            }
        }
    }
    // the operator of "2*sin(x+1)" refers to the two lists before it
    Eq1 eq({"x"});
    ASSERT_TRUE(eq.make_from_string("2*sin(x+1)"));
    EXPECT_EQ(eq.component(0).parse_lists[2].front().operand1_list, 0);
    EXPECT_EQ(eq.component(0).parse_lists[2].front().operand2_list, 1);
    EXPECT_EQ(eq.component(0).levels.size(), 3u);
}

// ---------------------------------------------------------------- user constants

TEST(Compiler, UserConstants)
{
    Eq1 eq({"T"});
    eq.set_userconstants({{"T", 1}, {"sin", 1}, {"alpha1", 1}, {"PI", 1}, {"a_b", 1}, {"2a", 1}, {"", 1},
                          {"Tc", 600}, {"a2", 3}, {"sum", 2}});
    EXPECT_EQ(eq.userconstants, (std::vector<std::string>{"Tc", "a2", "sum"}));
    eq.set_userconstants({{"Tc", 700}});
    EXPECT_EQ(eq.userconstants_values, (std::vector<double>{700, 3, 2}));
    ASSERT_TRUE(eq.make_from_string("(1-T/Tc)*a2"));
    EXPECT_DOUBLE_EQ(eq.evaluate(350), 1.5);
    // a refused name stays an unknown word
    EXPECT_FALSE(eq.make_from_string("T*b_c", {{"b_c", 1}}));
}
