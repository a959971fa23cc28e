#include "equations/EqProgram.h"

#include <algorithm>

namespace EqComp {

namespace {

// the program operation of a unary code, and whether the code is the coefficient form
bool unary_op(int code, Program::Op& op, bool& with_coef)
{
    if (is_special_code(code)) {
        op = Program::OP_SPECIAL;
        with_coef = true;
        return true;
    }
    if (code < EQFUNC_SIN || code > EQFUNC_POWCONSTBASE_COEF) return false;
    static constexpr Program::Op ops[] = {
        Program::OP_SIN, Program::OP_SINC, Program::OP_COS, Program::OP_TAN, Program::OP_SINH,
        Program::OP_COSH, Program::OP_TANH, Program::OP_SQRT, Program::OP_EXP, Program::OP_ASIN,
        Program::OP_ACOS, Program::OP_ATAN, Program::OP_ASINH, Program::OP_ACOSH, Program::OP_ATANH,
        Program::OP_LOG, Program::OP_LN, Program::OP_ABS, Program::OP_SGN, Program::OP_STEP,
        Program::OP_SWAV, Program::OP_TWAV, Program::OP_POW_CONST_EXP, Program::OP_POW_CONST_BASE,
    };
    op = ops[(code - EQFUNC_SIN) / 2];
    // the square wave has one evaluator for both codes, which always multiplies by the coefficient
    with_coef = (code % 2 == 0) || code == EQFUNC_SWAV;
    return true;
}

Program::Op binary_op(int code)
{
    static constexpr Program::Op ops[] = {
        Program::OP_POW, Program::OP_POW_COEF, Program::OP_DIV, Program::OP_DIV_COEF,
        Program::OP_MUL, Program::OP_MUL_COEF, Program::OP_SUB, Program::OP_SUB_COEF,
        Program::OP_ADD, Program::OP_ADD_COEF,
    };
    return ops[code - EQFUNC_POW];
}

} // namespace

bool Program::build(const std::vector<ParseList>& lists, int nvars)
{
    code.clear();
    const int n = static_cast<int>(lists.size());
    if (n == 0) return true;

    // registers needed by the subtree ending in each list (operands come before their operator)
    std::vector<int> need(n, 1);
    for (int i = 0; i < n; i++) {
        if (lists[i].empty()) return false;
        const ParseItem& first = lists[i].front();
        if (!is_operator_code(first.code)) continue;
        const int L = first.operand1_list, R = first.operand2_list;
        if (L < 0 || L >= i || R < 0 || R >= i) return false;
        need[i] = need[L] == need[R] ? need[L] + 1 : std::max(need[L], need[R]);
    }
    if (need[n - 1] > max_registers) return false;

    auto emit_chain = [&](const ParseList& list, int dst) {
        for (std::size_t j = 1; j < list.size(); j++) {
            const ParseItem& it = list[j];
            Instruction in;
            in.dst = static_cast<std::uint8_t>(dst);
            Op op;
            bool with_coef = false;
            if (!unary_op(it.code, op, with_coef)) {
                // a code without an evaluator yields the item's coefficient
                in.op = OP_CONST;
                in.c = it.coefficient;
            }
            else {
                in.op = op;
                in.c = with_coef ? it.coefficient : 1.0;
                in.k = it.constant;
                if (op == OP_SPECIAL) {
                    in.index = it.code - EQFUNC_ME;
                    in.k = special_neutral(it.code);
                }
            }
            code.push_back(in);
        }
    };

    // depth-first emission from the root without recursion: each frame is a list and the
    // register its result goes to; stage 0 = first operand next, 1 = second operand, 2 = combine
    struct Frame {
        int list;
        int dst;
        int stage;
    };
    std::vector<Frame> stack;
    stack.push_back({n - 1, 0, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const ParseList& list = lists[f.list];
        const ParseItem& first = list.front();
        if (!is_operator_code(first.code)) {
            Instruction in;
            in.dst = static_cast<std::uint8_t>(f.dst);
            if (first.code == EQFUNC_VARIABLE || first.code == EQFUNC_VARIABLE_COEF) {
                if (first.var_index >= 0 && first.var_index < nvars) {
                    in.op = first.code == EQFUNC_VARIABLE ? OP_VAR : OP_VAR_COEF;
                    in.index = first.var_index;
                    in.c = first.code == EQFUNC_VARIABLE ? 1.0 : first.coefficient;
                }
                else {
                    // a variable index outside the list reads 0 (times the coefficient)
                    in.op = OP_CONST;
                    in.c = 0.0;
                }
            }
            else {
                in.op = OP_CONST;
                in.c = first.coefficient;
            }
            code.push_back(in);
            emit_chain(list, f.dst);
            stack.pop_back();
            continue;
        }
        const int L = first.operand1_list, R = first.operand2_list;
        // the operand needing more registers goes first, into dst; the other into dst + 1
        const bool left_first = need[L] >= need[R];
        if (f.stage == 0) {
            f.stage = 1;
            const int dst = f.dst;
            stack.push_back({left_first ? L : R, dst, 0});
        }
        else if (f.stage == 1) {
            f.stage = 2;
            const int dst = f.dst + 1;
            stack.push_back({left_first ? R : L, dst, 0});
        }
        else {
            Instruction in;
            in.op = binary_op(first.code);
            in.dst = static_cast<std::uint8_t>(f.dst);
            in.a = static_cast<std::uint8_t>(left_first ? f.dst : f.dst + 1);
            in.b = static_cast<std::uint8_t>(left_first ? f.dst + 1 : f.dst);
            in.c = first.coefficient;
            code.push_back(in);
            emit_chain(list, f.dst);
            stack.pop_back();
        }
    }
    return true;
}

} // namespace EqComp
