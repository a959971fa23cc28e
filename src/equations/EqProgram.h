#pragma once

// The flat form of a compiled component: a short register program built from the folded parse
// lists, which the equation runs in place of walking its node tree. It computes exactly what the
// nodes compute (same operations in the same order, so the same bits), but without one indirect
// call per node, without recursion (a long chain of terms cannot exhaust a thread's stack) and
// without allocation. Operands are ordered so that the registers needed grow only with the
// logarithm of the tree size (Sethi-Ullman order), so a fixed register file always suffices.

#include <cstdint>
#include <vector>

#include "core/HostDevice.h"
#include "equations/EqComp.h"

namespace EqComp {

class Program {
public:
    // registers of the fixed register file of one evaluation
    static constexpr int max_registers = 64;

    enum Op : std::uint8_t {
        OP_VAR, OP_VAR_COEF, OP_CONST,
        // unary, in place on register dst, result times c
        OP_SIN, OP_SINC, OP_COS, OP_TAN, OP_SINH, OP_COSH, OP_TANH, OP_SQRT, OP_EXP,
        OP_ASIN, OP_ACOS, OP_ATAN, OP_ASINH, OP_ACOSH, OP_ATANH, OP_LOG, OP_LN, OP_ABS,
        OP_SGN, OP_STEP, OP_SWAV, OP_TWAV, OP_POW_CONST_EXP, OP_POW_CONST_BASE, OP_SPECIAL,
        // binary: dst = r[a] op r[b]
        OP_POW, OP_POW_COEF, OP_DIV, OP_DIV_COEF, OP_MUL, OP_MUL_COEF,
        OP_SUB, OP_SUB_COEF, OP_ADD, OP_ADD_COEF,
    };

    struct Instruction {
        std::uint8_t op = OP_CONST;
        std::uint8_t dst = 0;
        std::uint8_t a = 0;
        std::uint8_t b = 0;
        // variable index (OP_VAR*) or special-function slot (OP_SPECIAL)
        std::int32_t index = 0;
        // coefficient (1 for plain forms), or the constant value
        double c = 1.0;
        // constant exponent or base of folded powers
        double k = 0.0;
    };

    // Builds the program from folded parse lists (operands referring to earlier lists only);
    // false when the lists are malformed. nvars is the number of variables of the equation.
    bool build(const std::vector<ParseList>& lists, int nvars);

    void clear() { code.clear(); }
    bool empty() const { return code.empty(); }
    const std::vector<Instruction>& instructions() const { return code; }

    // value of the component for the variable values vars[0 .. nvars-1]; 0 for an empty program
    double run(const double* vars, const SpecialFunctionSlots& slots) const
    {
        return run_program<double>(code.data(), static_cast<int>(code.size()), vars, HostSpecialFunctions{slots});
    }

    // The interpreter, shared by the CPU (double) and the device (float): runs count
    // instructions over the variables. special(slot, x, c, neutral) gives the value of a special
    // function times c, or neutral where the slot has no table. 0 for an empty program. Kept
    // out of line in device code (its register file is indexed at run time and large).
    template <typename R, typename Special>
    TAVIK_HD TAVIK_DEVICE_NOINLINE static R run_program(const Instruction* program, int count, const R* vars,
                                                        const Special& special);

private:
    // The special functions of the CPU: the component's shared tables. Marked host-device so that
    // the interpreter calling it can be host-device with the device compiler still checking every
    // call the interpreter makes. The tables are host objects: the device form of this lookup
    // holds none and stops the thread if it is ever reached.
    struct HostSpecialFunctions {
        const SpecialFunctionSlots& slots;
        TAVIK_HD double operator()(int slot, double x, double c, double neutral) const
        {
#if defined(__CUDA_ARCH__)
            (void)slot, (void)x, (void)c;
            __trap();
            return neutral;
#else
            const Funcs_Special* t = slots[slot].get();
            return t ? t->evaluate(x) * c : neutral;
#endif
        }
    };

    std::vector<Instruction> code;
};

template <typename R, typename Special>
TAVIK_HD R Program::run_program(const Instruction* program, int count, const R* vars, const Special& special)
{
    if (count <= 0) return R(0);
    R r[max_registers];
    for (int i = 0; i < count; i++) {
        const Instruction& in = program[i];
        R& d = r[in.dst];
        const R c = static_cast<R>(in.c);
        switch (in.op) {
        case OP_VAR: d = vars[in.index]; break;
        case OP_VAR_COEF: d = vars[in.index] * c; break;
        case OP_CONST: d = c; break;
        case OP_SIN: d = std::sin(d) * c; break;
        case OP_SINC: d = (d == R(0)) ? c : std::sin(d) * c / d; break;
        case OP_COS: d = std::cos(d) * c; break;
        case OP_TAN: d = std::tan(d) * c; break;
        case OP_SINH: d = std::sinh(d) * c; break;
        case OP_COSH: d = std::cosh(d) * c; break;
        case OP_TANH: d = std::tanh(d) * c; break;
        case OP_SQRT: d = std::sqrt(d) * c; break;
        case OP_EXP: d = std::exp(d) * c; break;
        case OP_ASIN: d = std::asin(d) * c; break;
        case OP_ACOS: d = std::acos(d) * c; break;
        case OP_ATAN: d = std::atan(d) * c; break;
        case OP_ASINH: d = std::asinh(d) * c; break;
        case OP_ACOSH: d = std::acosh(d) * c; break;
        case OP_ATANH: d = std::atanh(d) * c; break;
        case OP_LOG: d = std::log10(d) * c; break;
        case OP_LN: d = std::log(d) * c; break;
        case OP_ABS: d = std::fabs(d) * c; break;
        case OP_SGN: d = sign_of(d) * c; break;
        case OP_STEP: d = (d >= R(0)) ? c : R(0); break;
        case OP_SWAV: d = square_wave(d) * c; break;
        case OP_TWAV: d = triangle_wave(d) * c; break;
        case OP_POW_CONST_EXP: d = std::pow(d, static_cast<R>(in.k)) * c; break;
        case OP_POW_CONST_BASE: d = std::pow(static_cast<R>(in.k), d) * c; break;
        case OP_SPECIAL: d = special(in.index, d, c, static_cast<R>(in.k)); break;
        case OP_POW: d = std::pow(r[in.a], r[in.b]); break;
        case OP_POW_COEF: d = std::pow(r[in.a], r[in.b]) * c; break;
        case OP_DIV: d = r[in.a] / r[in.b]; break;
        case OP_DIV_COEF: d = r[in.a] * (c / r[in.b]); break;
        case OP_MUL: d = r[in.a] * r[in.b]; break;
        case OP_MUL_COEF: d = r[in.a] * c * r[in.b]; break;
        case OP_SUB: d = r[in.a] - r[in.b]; break;
        case OP_SUB_COEF: d = (r[in.a] - r[in.b]) * c; break;
        case OP_ADD: d = r[in.a] + r[in.b]; break;
        case OP_ADD_COEF: d = (r[in.a] + r[in.b]) * c; break;
        }
    }
    return r[0];
}

} // namespace EqComp
