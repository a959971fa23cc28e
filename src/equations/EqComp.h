/*
 * Turns parse items into a tree of callable nodes that computes an equation's value from its
 * variables. An item's code picks one member function when a node is built, and evaluation then
 * pulls values recursively: basis nodes read a variable or constant, unary nodes transform one
 * operand and operator nodes combine two. Nodes refer to their operands and to the shared
 * special-function tables through plain pointers, so both must outlive them. The flat Program uses
 * the same codes, wave helpers and neutral values and mirrors the arithmetic order, so a change to
 * a formula here has to be repeated there.
 */
#pragma once

// Compiled text equations: the function codes, the parse items and lists the compiler produces,
// and the nodes (EqComp::Function) that evaluate a compiled component.

#include <array>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/HostDevice.h"
#include "equations/Funcs_Special.h"

// Function codes of parse items and nodes. For the unary functions an odd code is the plain
// function and the next even code the same times a coefficient; for the operators the even code
// is plain and the odd one carries the coefficient; the special functions always multiply by it.
enum EQFUNC_ : int {
    // The numeric values matter: Program finds its operations by arithmetic on them, so new codes
    // cannot simply be inserted. A unary code below EQFUNC_SUM maps to (code - EQFUNC_SIN) / 2,
    // e.g. EQFUNC_COS_COEF gives (8 - 3) / 2 = 2, the third table entry, the same as EQFUNC_COS.
    EQFUNC_VARIABLE = 0,
    EQFUNC_VARIABLE_COEF = 1,
    // The value of a constant travels in the item's coefficient, not in its constant field.
    EQFUNC_CONSTANT = 2,
    EQFUNC_SIN = 3, EQFUNC_SIN_COEF = 4,
    EQFUNC_SINC = 5, EQFUNC_SINC_COEF = 6,
    EQFUNC_COS = 7, EQFUNC_COS_COEF = 8,
    EQFUNC_TAN = 9, EQFUNC_TAN_COEF = 10,
    EQFUNC_SINH = 11, EQFUNC_SINH_COEF = 12,
    EQFUNC_COSH = 13, EQFUNC_COSH_COEF = 14,
    EQFUNC_TANH = 15, EQFUNC_TANH_COEF = 16,
    EQFUNC_SQRT = 17, EQFUNC_SQRT_COEF = 18,
    EQFUNC_EXP = 19, EQFUNC_EXP_COEF = 20,
    EQFUNC_ASIN = 21, EQFUNC_ASIN_COEF = 22,
    EQFUNC_ACOS = 23, EQFUNC_ACOS_COEF = 24,
    EQFUNC_ATAN = 25, EQFUNC_ATAN_COEF = 26,
    EQFUNC_ASINH = 27, EQFUNC_ASINH_COEF = 28,
    EQFUNC_ACOSH = 29, EQFUNC_ACOSH_COEF = 30,
    EQFUNC_ATANH = 31, EQFUNC_ATANH_COEF = 32,
    EQFUNC_LOG = 33, EQFUNC_LOG_COEF = 34,
    EQFUNC_LN = 35, EQFUNC_LN_COEF = 36,
    EQFUNC_ABS = 37, EQFUNC_ABS_COEF = 38,
    EQFUNC_SGN = 39, EQFUNC_SGN_COEF = 40,
    EQFUNC_STEP = 41, EQFUNC_STEP_COEF = 42,
    EQFUNC_SWAV = 43, EQFUNC_SWAV_COEF = 44,
    EQFUNC_TWAV = 45, EQFUNC_TWAV_COEF = 46,
    EQFUNC_POWCONSTEXP = 47, EQFUNC_POWCONSTEXP_COEF = 48,
    EQFUNC_POWCONSTBASE = 49, EQFUNC_POWCONSTBASE_COEF = 50,
    EQFUNC_SUM = 51,
    // The order of these eight is also the order of the table slots: slot = code - EQFUNC_ME, so
    // EQFUNC_CHI1 reads slot 56 - 52 = 4.
    EQFUNC_ME = 52, EQFUNC_CHI = 53, EQFUNC_ME1 = 54, EQFUNC_ME2 = 55,
    EQFUNC_CHI1 = 56, EQFUNC_CHI2 = 57, EQFUNC_ALPHA1 = 58, EQFUNC_ALPHA2 = 59,
    // Operators are contiguous from here because Program indexes its table with code - EQFUNC_POW;
    // EQFUNC_DIV_COEF, for instance, is entry 63 - 60 = 3.
    EQFUNC_POW = 60, EQFUNC_POW_COEF = 61,
    EQFUNC_DIV = 62, EQFUNC_DIV_COEF = 63,
    EQFUNC_MUL = 64, EQFUNC_MUL_COEF = 65,
    EQFUNC_SUB = 66, EQFUNC_SUB_COEF = 67,
    EQFUNC_ADD = 68, EQFUNC_ADD_COEF = 69,
};

namespace EqComp {

inline bool is_basis_code(int code) { return code >= EQFUNC_VARIABLE && code <= EQFUNC_CONSTANT; }
// The range takes in the special functions and also EQFUNC_SUM, which has no evaluator of its own
// and ends up as a constant node.
inline bool is_unary_code(int code) { return code >= EQFUNC_SIN && code <= EQFUNC_ALPHA2; }
// Program::build uses this test to decide whether the first item of a list has operand lists to
// follow, so a code outside the range is treated as a leaf.
inline bool is_operator_code(int code) { return code >= EQFUNC_POW && code <= EQFUNC_ADD_COEF; }
inline bool is_special_code(int code) { return code >= EQFUNC_ME && code <= EQFUNC_ALPHA2; }

// neutral value of a special function without a table: 1 for me, me1, me2, alpha1, alpha2; 0 for chi, chi1, chi2
inline double special_neutral(int code)
{
    // The same value is stored in Program's special-function instructions, which keeps both
    // evaluation paths equal when a table is absent.
    return (code == EQFUNC_CHI || code == EQFUNC_CHI1 || code == EQFUNC_CHI2) ? 0.0 : 1.0;
}

// The wave and sign functions, shared by the CPU evaluation (double) and the device (float).

// square wave: +1 on [0, pi), -1 on [pi, 2 pi), ...; odd in v
template <typename R>
TAVIK_HD inline R square_wave(R v)
{
    // Counts the whole half periods in |v|; the factor is 1/pi. For v = 4 this is floor(1.27) = 1,
    // an odd count, so the result is -1.
    R n = std::floor(std::fabs(v) * R(0.3183098861837907));
    // Shifting the count by one for negative input makes the wave odd: v = -1 gives 0 + 1 = 1 and
    // so -1, while v = -4 gives 1 + 1 = 2 and so +1. Zero is not shifted and yields +1.
    if (v < 0) n += R(1);
    return std::fmod(n, R(2)) == R(0) ? R(1) : R(-1);
}

// triangle wave: 1 at 0, -1 at pi, 1 at 2 pi, even in v
template <typename R>
TAVIK_HD inline R triangle_wave(R v)
{
    // Working on the magnitude is what makes the wave even.
    const R u = std::fabs(v);
    const R n = std::floor(u * R(0.3183098861837907));
    const R r = std::fmod(u, R(3.141592653589793));
    // Even half periods fall from 1 to -1 and odd ones climb back, with slope 2/pi. At v = 4, n =
    // 1 and r = 0.858, giving 0.858 * 0.6366 - 1 = -0.454; at v = pi/2, n = 0 and the result is
    // about 0.
    return std::fmod(n, R(2)) != R(0) ? r * R(0.6366197723675814) - R(1) : R(1) - r * R(0.6366197723675814);
}

// -1, 0, +1
template <typename R>
TAVIK_HD inline R sign_of(R v) { return static_cast<R>(v >= 0) - static_cast<R>(v <= 0); }

// One step of a compiled component.
struct ParseItem {
    // An item left at its defaults is the constant 1, because constants take their value from
    // coefficient.
    int code = EQFUNC_CONSTANT;
    // Position in the equation's variable list, counted from 0; read for the variable codes only.
    int var_index = 0;
    // Multiplier of the coefficient forms, or the value itself for a constant.
    double coefficient = 1.0;
    // Fixed exponent of EQFUNC_POWCONSTEXP or fixed base of EQFUNC_POWCONSTBASE, with or without
    // coefficient.
    double constant = 0.0;
    // Nodes and Program decide whether to multiply from the code alone, so changing this flag
    // without changing the code has no effect on the value they compute.
    bool has_coefficient = false;
    // Indexes of the lists holding the left and right operands of an operator item. Both must be
    // smaller than the index of the item's own list; Program::build returns false otherwise.
    int operand1_list = 0;
    int operand2_list = 0;

    ParseItem() = default;
    explicit ParseItem(int code_) : code(code_) {}
};

// Basis or operator item first, then the unary functions applied to its result, innermost first.
using ParseList = std::vector<ParseItem>;

// One node of a compiled component; Types are the types of the equation's variables
// (four for x, y, z, t, or one such as T).
template <typename... Types>
class Function {
    // pick() declares an array with one element per variable, which cannot have length zero.
    static_assert(sizeof...(Types) >= 1, "an equation has at least one variable");
    // A variable is chosen by a run-time index from an array of double, so all of them need that
    // one type.
    static_assert((std::is_same_v<Types, double> && ...), "equation variables are doubles");

public:
    // the member function that computes this node, bound at construction
    using Evaluator = double (Function::*)(Types...) const;

    Evaluator evaluator = &Function::eval_constant;
    // Operands are borrowed, not owned: the levels of the component hold the nodes and must keep
    // them alive. A unary node sets just operand1, and a basis node leaves both null.
    const Function* operand1 = nullptr;
    const Function* operand2 = nullptr;
    int var_index = 0;
    double coefficient = 1.0;
    double constant = 0.0;
    // the eight special-function tables, shared by all nodes of a component (null: none)
    const SpecialFunctionSlots* special_functions = nullptr;

    // basis node: variable, variable times coefficient, constant
    explicit Function(const ParseItem& item) : var_index(item.var_index), coefficient(item.coefficient)
    {
        switch (item.code) {
        case EQFUNC_VARIABLE: evaluator = &Function::eval_variable; break;
        case EQFUNC_VARIABLE_COEF: evaluator = &Function::eval_variable_coef; break;
        // Any other code also becomes a constant that returns the coefficient.
        default: evaluator = &Function::eval_constant; break;
        }
    }

    // unary node applied to the node before it in its level
    Function(const ParseItem& item, const Function* operand)
        : operand1(operand), coefficient(item.coefficient), constant(item.constant)
    {
        // The operand must not be null for a code with a real evaluator, since evaluation
        // dereferences it unchecked.
        evaluator = unary_evaluator(item.code);
    }

    // binary node (operators)
    Function(const ParseItem& item, const Function* left, const Function* right)
        : operand1(left), operand2(right), coefficient(item.coefficient)
    {
        // Left and right are not interchangeable: subtraction, division and power depend on the
        // order.
        evaluator = binary_evaluator(item.code);
    }

    // Other nodes hold the address of this one, so a copy would not be the node they refer to.
    // Declaring the copy operations also suppresses the implicit moves.
    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;

    // Calls the bound member, which evaluates its operands through this same function. Recursion
    // depth therefore follows the depth of the node tree, and a subtree is computed anew at each
    // call, with no caching.
    double evaluate(Types... v) const { return (this->*evaluator)(v...); }

    // ---- evaluators ----
    double eval_variable(Types... v) const { return pick(v...); }
    double eval_variable_coef(Types... v) const { return pick(v...) * coefficient; }
    double eval_constant(Types...) const { return coefficient; }

    double eval_sin(Types... v) const { return std::sin(op1(v...)); }
    double eval_sin_coef(Types... v) const { return std::sin(op1(v...)) * coefficient; }
    // The limit value 1 is returned at exactly zero, where the quotient would be 0/0 and give NaN.
    double eval_sinc(Types... v) const { const double a = op1(v...); return a == 0.0 ? 1.0 : std::sin(a) / a; }
    // Multiplies before dividing, as Program does; regrouping could change the last bits and make
    // the two paths differ.
    double eval_sinc_coef(Types... v) const { const double a = op1(v...); return a == 0.0 ? coefficient : std::sin(a) * coefficient / a; }
    double eval_cos(Types... v) const { return std::cos(op1(v...)); }
    double eval_cos_coef(Types... v) const { return std::cos(op1(v...)) * coefficient; }
    double eval_tan(Types... v) const { return std::tan(op1(v...)); }
    double eval_tan_coef(Types... v) const { return std::tan(op1(v...)) * coefficient; }
    double eval_sinh(Types... v) const { return std::sinh(op1(v...)); }
    double eval_sinh_coef(Types... v) const { return std::sinh(op1(v...)) * coefficient; }
    double eval_cosh(Types... v) const { return std::cosh(op1(v...)); }
    double eval_cosh_coef(Types... v) const { return std::cosh(op1(v...)) * coefficient; }
    double eval_tanh(Types... v) const { return std::tanh(op1(v...)); }
    double eval_tanh_coef(Types... v) const { return std::tanh(op1(v...)) * coefficient; }
    // Arguments are not checked against the domain here or in the functions below: a negative
    // operand gives NaN, which then propagates through the parent nodes.
    double eval_sqrt(Types... v) const { return std::sqrt(op1(v...)); }
    double eval_sqrt_coef(Types... v) const { return std::sqrt(op1(v...)) * coefficient; }
    double eval_exp(Types... v) const { return std::exp(op1(v...)); }
    double eval_exp_coef(Types... v) const { return std::exp(op1(v...)) * coefficient; }
    double eval_asin(Types... v) const { return std::asin(op1(v...)); }
    double eval_asin_coef(Types... v) const { return std::asin(op1(v...)) * coefficient; }
    double eval_acos(Types... v) const { return std::acos(op1(v...)); }
    double eval_acos_coef(Types... v) const { return std::acos(op1(v...)) * coefficient; }
    double eval_atan(Types... v) const { return std::atan(op1(v...)); }
    double eval_atan_coef(Types... v) const { return std::atan(op1(v...)) * coefficient; }
    double eval_asinh(Types... v) const { return std::asinh(op1(v...)); }
    double eval_asinh_coef(Types... v) const { return std::asinh(op1(v...)) * coefficient; }
    double eval_acosh(Types... v) const { return std::acosh(op1(v...)); }
    double eval_acosh_coef(Types... v) const { return std::acosh(op1(v...)) * coefficient; }
    double eval_atanh(Types... v) const { return std::atanh(op1(v...)); }
    double eval_atanh_coef(Types... v) const { return std::atanh(op1(v...)) * coefficient; }
    // The log codes are base 10 and the ln codes natural: for an operand of 100 this gives 2,
    // eval_ln about 4.605.
    double eval_log(Types... v) const { return std::log10(op1(v...)); }
    double eval_log_coef(Types... v) const { return std::log10(op1(v...)) * coefficient; }
    double eval_ln(Types... v) const { return std::log(op1(v...)); }
    double eval_ln_coef(Types... v) const { return std::log(op1(v...)) * coefficient; }
    double eval_abs(Types... v) const { return std::fabs(op1(v...)); }
    double eval_abs_coef(Types... v) const { return std::fabs(op1(v...)) * coefficient; }
    // Zero gives 0, because both comparisons in sign_of hold and cancel.
    double eval_sgn(Types... v) const { return sign_of(op1(v...)); }
    double eval_sgn_coef(Types... v) const { return sign_of(op1(v...)) * coefficient; }
    // The step is closed at zero: an operand of exactly 0 gives 1. NaN fails the comparison and
    // gives 0.
    double eval_step(Types... v) const { return op1(v...) >= 0.0 ? 1.0 : 0.0; }
    double eval_step_coef(Types... v) const { return op1(v...) >= 0.0 ? coefficient : 0.0; }
    // Serves both square wave codes, so the coefficient also applies to the plain one; it has no
    // effect while it keeps its default of 1.
    double eval_swav(Types... v) const { return square_wave(op1(v...)) * coefficient; }
    double eval_twav(Types... v) const { return triangle_wave(op1(v...)); }
    double eval_twav_coef(Types... v) const { return triangle_wave(op1(v...)) * coefficient; }
    // The operand is the base here and the exponent in eval_pow_const_base: with constant 2 and
    // operand 3, this gives 9 and the other 8.
    double eval_pow_const_exponent(Types... v) const { return std::pow(op1(v...), constant); }
    double eval_pow_const_exponent_coef(Types... v) const { return std::pow(op1(v...), constant) * coefficient; }
    double eval_pow_const_base(Types... v) const { return std::pow(constant, op1(v...)); }
    double eval_pow_const_base_coef(Types... v) const { return std::pow(constant, op1(v...)) * coefficient; }

    // An evaluator pointer carries no extra argument, so each special function needs its own small
    // member to pass its code on to special().
    double eval_me(Types... v) const { return special(EQFUNC_ME, v...); }
    double eval_chi(Types... v) const { return special(EQFUNC_CHI, v...); }
    double eval_me1(Types... v) const { return special(EQFUNC_ME1, v...); }
    double eval_me2(Types... v) const { return special(EQFUNC_ME2, v...); }
    double eval_chi1(Types... v) const { return special(EQFUNC_CHI1, v...); }
    double eval_chi2(Types... v) const { return special(EQFUNC_CHI2, v...); }
    double eval_alpha1(Types... v) const { return special(EQFUNC_ALPHA1, v...); }
    double eval_alpha2(Types... v) const { return special(EQFUNC_ALPHA2, v...); }

    double eval_pow(Types... v) const { return std::pow(op1(v...), op2(v...)); }
    double eval_pow_coef(Types... v) const { return std::pow(op1(v...), op2(v...)) * coefficient; }
    double eval_div(Types... v) const { return op1(v...) / op2(v...); }
    // The coefficient is divided first, e.g. 6 * (2 / 4) = 3. Program groups it the same way,
    // which keeps the rounding identical. A zero divisor is not caught and yields infinity or NaN
    // by floating-point rules.
    double eval_div_coef(Types... v) const { return op1(v...) * (coefficient / op2(v...)); }
    double eval_mul(Types... v) const { return op1(v...) * op2(v...); }
    // Evaluated left to right, with the coefficient applied to the left operand before the right
    // one; Program keeps this order too.
    double eval_mul_coef(Types... v) const { return op1(v...) * coefficient * op2(v...); }
    double eval_sub(Types... v) const { return op1(v...) - op2(v...); }
    double eval_sub_coef(Types... v) const { return (op1(v...) - op2(v...)) * coefficient; }
    double eval_add(Types... v) const { return op1(v...) + op2(v...); }
    double eval_add_coef(Types... v) const { return (op1(v...) + op2(v...)) * coefficient; }

private:
    // Requires operand1 to be set; constant and variable evaluators never come here, which is why
    // basis nodes can leave it null.
    double op1(Types... v) const { return operand1->evaluate(v...); }
    double op2(Types... v) const { return operand2->evaluate(v...); }

    double pick(Types... v) const
    {
        const double vals[sizeof...(Types)] = {v...};
        // An index outside the list reads as 0 instead of running past the array. With four
        // variables x, y, z, t, index 3 picks t and index 4 gives 0.
        return (var_index >= 0 && var_index < static_cast<int>(sizeof...(Types))) ? vals[var_index] : 0.0;
    }

    double special(int code, Types... v) const
    {
        // Both the slot array and the single slot may be empty. No constructor sets
        // special_functions, so it has to be assigned after the node is built for a table to be
        // found.
        const Funcs_Special* table = special_functions ? (*special_functions)[code - EQFUNC_ME].get() : nullptr;
        // Without a table the operand is not evaluated and the coefficient is not applied: an
        // EQFUNC_ME node with coefficient 3 returns 1, not 3.
        if (!table) return special_neutral(code);
        return table->evaluate(op1(v...)) * coefficient;
    }

    // Must stay in step with unary_op in Program, which maps the same codes to instructions; a
    // function added to one alone would make nodes and program disagree.
    static Evaluator unary_evaluator(int code)
    {
        switch (code) {
        case EQFUNC_SIN: return &Function::eval_sin;
        case EQFUNC_SIN_COEF: return &Function::eval_sin_coef;
        case EQFUNC_SINC: return &Function::eval_sinc;
        case EQFUNC_SINC_COEF: return &Function::eval_sinc_coef;
        case EQFUNC_COS: return &Function::eval_cos;
        case EQFUNC_COS_COEF: return &Function::eval_cos_coef;
        case EQFUNC_TAN: return &Function::eval_tan;
        case EQFUNC_TAN_COEF: return &Function::eval_tan_coef;
        case EQFUNC_SINH: return &Function::eval_sinh;
        case EQFUNC_SINH_COEF: return &Function::eval_sinh_coef;
        case EQFUNC_COSH: return &Function::eval_cosh;
        case EQFUNC_COSH_COEF: return &Function::eval_cosh_coef;
        case EQFUNC_TANH: return &Function::eval_tanh;
        case EQFUNC_TANH_COEF: return &Function::eval_tanh_coef;
        case EQFUNC_SQRT: return &Function::eval_sqrt;
        case EQFUNC_SQRT_COEF: return &Function::eval_sqrt_coef;
        case EQFUNC_EXP: return &Function::eval_exp;
        case EQFUNC_EXP_COEF: return &Function::eval_exp_coef;
        case EQFUNC_ASIN: return &Function::eval_asin;
        case EQFUNC_ASIN_COEF: return &Function::eval_asin_coef;
        case EQFUNC_ACOS: return &Function::eval_acos;
        case EQFUNC_ACOS_COEF: return &Function::eval_acos_coef;
        case EQFUNC_ATAN: return &Function::eval_atan;
        case EQFUNC_ATAN_COEF: return &Function::eval_atan_coef;
        case EQFUNC_ASINH: return &Function::eval_asinh;
        case EQFUNC_ASINH_COEF: return &Function::eval_asinh_coef;
        case EQFUNC_ACOSH: return &Function::eval_acosh;
        case EQFUNC_ACOSH_COEF: return &Function::eval_acosh_coef;
        case EQFUNC_ATANH: return &Function::eval_atanh;
        case EQFUNC_ATANH_COEF: return &Function::eval_atanh_coef;
        case EQFUNC_LOG: return &Function::eval_log;
        case EQFUNC_LOG_COEF: return &Function::eval_log_coef;
        case EQFUNC_LN: return &Function::eval_ln;
        case EQFUNC_LN_COEF: return &Function::eval_ln_coef;
        case EQFUNC_ABS: return &Function::eval_abs;
        case EQFUNC_ABS_COEF: return &Function::eval_abs_coef;
        case EQFUNC_SGN: return &Function::eval_sgn;
        case EQFUNC_SGN_COEF: return &Function::eval_sgn_coef;
        case EQFUNC_STEP: return &Function::eval_step;
        case EQFUNC_STEP_COEF: return &Function::eval_step_coef;
        case EQFUNC_SWAV:
        case EQFUNC_SWAV_COEF: return &Function::eval_swav;
        case EQFUNC_TWAV: return &Function::eval_twav;
        case EQFUNC_TWAV_COEF: return &Function::eval_twav_coef;
        case EQFUNC_POWCONSTEXP: return &Function::eval_pow_const_exponent;
        case EQFUNC_POWCONSTEXP_COEF: return &Function::eval_pow_const_exponent_coef;
        case EQFUNC_POWCONSTBASE: return &Function::eval_pow_const_base;
        case EQFUNC_POWCONSTBASE_COEF: return &Function::eval_pow_const_base_coef;
        // Special functions have a single code each, since special() multiplies by the coefficient
        // whenever a table exists.
        case EQFUNC_ME: return &Function::eval_me;
        case EQFUNC_CHI: return &Function::eval_chi;
        case EQFUNC_ME1: return &Function::eval_me1;
        case EQFUNC_ME2: return &Function::eval_me2;
        case EQFUNC_CHI1: return &Function::eval_chi1;
        case EQFUNC_CHI2: return &Function::eval_chi2;
        case EQFUNC_ALPHA1: return &Function::eval_alpha1;
        case EQFUNC_ALPHA2: return &Function::eval_alpha2;
        // EQFUNC_SUM and unknown codes land here: the node ignores its operand and returns its
        // coefficient, the same result Program gives for a unary item it cannot map.
        default: return &Function::eval_constant;
        }
    }

    static Evaluator binary_evaluator(int code)
    {
        switch (code) {
        case EQFUNC_POW: return &Function::eval_pow;
        case EQFUNC_POW_COEF: return &Function::eval_pow_coef;
        case EQFUNC_DIV: return &Function::eval_div;
        case EQFUNC_DIV_COEF: return &Function::eval_div_coef;
        case EQFUNC_MUL: return &Function::eval_mul;
        case EQFUNC_MUL_COEF: return &Function::eval_mul_coef;
        case EQFUNC_SUB: return &Function::eval_sub;
        case EQFUNC_SUB_COEF: return &Function::eval_sub_coef;
        case EQFUNC_ADD: return &Function::eval_add;
        case EQFUNC_ADD_COEF: return &Function::eval_add_coef;
        // Reached for a non-operator code; the node then returns its coefficient and never looks
        // at its two operands.
        default: return &Function::eval_constant;
        }
    }
};

} // namespace EqComp
