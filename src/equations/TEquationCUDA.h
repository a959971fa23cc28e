#pragma once

// The GPU form of a text equation: the flat register programs of its (up to three) components
// copied to device memory, run on the device by the same interpreter as on the CPU
// (EqComp::Program::run_program) in single precision. Kernels receive the device record
// (ManagedEquationCUDA) by reference and evaluate it per cell.
//
// The owner (a material parameter's mirror, a module twin) builds the GPU form when the GPU is
// on and the CPU equation is set, choosing scalar, dual or vector by the value it describes, and
// points the special-function slots at its device tables.

#include <array>
#include <cstddef>
#include <vector>

#include "core/HostDevice.h"
#include "equations/EqProgram.h"
#include "equations/Funcs_SpecialCUDA.h"
#include "gpu/cu_obj.h"

// the device record: the three component programs and the special-function tables
struct ManagedEquationCUDA {
    const EqComp::Program::Instruction* code[3] = {nullptr, nullptr, nullptr};
    int count[3] = {0, 0, 0};
    SpecialFunctionSlotsCUDA special{};

    // component k at the variable values vars (0 for a component without a program)
    template <typename R>
    TAVIK_HD R evaluate_component(int k, const R* vars) const
    {
        return EqComp::Program::run_program<R>(code[k], count[k], vars, special);
    }

    template <typename R, typename... V>
    TAVIK_HD R evaluate(V... v) const
    {
        const R vars[] = {static_cast<R>(v)...};
        return evaluate_component<R>(0, vars);
    }
};

class TEquationCUDA {
public:
    TEquationCUDA();
    TEquationCUDA(const TEquationCUDA&) = delete;
    TEquationCUDA& operator=(const TEquationCUDA&) = delete;
    ~TEquationCUDA() { clear(); }

    // Component 0 from the equation (components 1 and 2 cleared), then the special functions.
    template <typename Eq>
    bool make_scalar(const Eq& equation)
    {
        clear();
        if (!make_component_tree(0, equation.component(0).program)) return false;
        return set_special_functions();
    }
    // components 0 and 1 when the equation has a second component; otherwise as make_scalar
    template <typename Eq>
    bool make_dual(const Eq& equation)
    {
        if (!equation.component(1).is_set()) return make_scalar(equation);
        clear();
        bool ok = make_component_tree(0, equation.component(0).program);
        ok = make_component_tree(1, equation.component(1).program) && ok;
        return ok && set_special_functions();
    }
    // components 0, 1 and 2 when the equation has all three; otherwise as make_scalar
    template <typename Eq>
    bool make_vector(const Eq& equation)
    {
        if (!equation.component(1).is_set() || !equation.component(2).is_set()) return make_scalar(equation);
        clear();
        bool ok = true;
        for (int k = 0; k < 3; k++) ok = make_component_tree(k, equation.component(k).program) && ok;
        return ok && set_special_functions();
    }

    // Copies one component's program to the device in place of the previous one (freed first).
    // False when device memory or a copy fails: the component then has no program.
    bool make_component_tree(int component, const EqComp::Program& program);

    // The owner's device table for code 52 to 59 (not owned; null: none); other codes change
    // nothing. Applied by set_special_functions.
    void set_special_function(int code, const cu_obj<Funcs_SpecialCUDA>* table);
    // writes the table addresses into the device record
    bool set_special_functions();

    // frees the programs (the table handles stay)
    void clear();

    bool is_set() const { return programs[0].size() != 0; }
    // the device record, for kernels (null when it could not be allocated)
    cu_ptr<ManagedEquationCUDA> dev() const { return record.dev(); }

    // Evaluates components 0 .. ncomponents-1 on the device at n points (vars: n rows of nvars
    // values) into out (n rows of ncomponents values). False when the device fails.
    bool evaluate(const std::vector<float>& vars, int nvars, int ncomponents, std::vector<float>& out) const;

private:
    cu_obj<ManagedEquationCUDA> record;
    std::array<cu_arr<EqComp::Program::Instruction>, 3> programs;
    std::array<const cu_obj<Funcs_SpecialCUDA>*, 8> tables{};
};

// runs the evaluation kernel (TEquationCUDA.cu)
cudaError_t launch_evaluate_equation(cu_ptr<ManagedEquationCUDA> equation, const float* vars, int nvars,
                                     int ncomponents, float* out, int n);
