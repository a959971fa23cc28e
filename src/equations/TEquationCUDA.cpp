/*
 * Copies an equation's compiled programs into device arrays and keeps one device record that tells
 * kernels where they are. Each component is published as a code address and an instruction count,
 * withdrawn before its array changes and set again after the copy succeeds. Special-function
 * tables are held as host pointers and reach the record when set_special_functions runs, so a
 * changed table needs that call again.
 */
#include "gpu/gpu_memory.h"
#include "equations/TEquationCUDA.h"

#include <type_traits>

static_assert(std::is_trivially_copyable_v<EqComp::Program::Instruction>, "instructions move bit for bit");

TEquationCUDA::TEquationCUDA()
{
    // fresh device memory holds no valid record: start without programs or tables
    if (!record.is_null()) set_gpu_value(record.dev(), ManagedEquationCUDA{});
}

bool TEquationCUDA::make_component_tree(int component, const EqComp::Program& program)
{
    if (component < 0 || component > 2 || record.is_null()) return false;
    cu_arr<EqComp::Program::Instruction>& code = programs[component];
    // Forms only the field's device address; the record itself is not read from the host.
    const cu_ptr<int> count_field(&record.dev().device_address()->count[component]);
    const cu_ptr<const EqComp::Program::Instruction*> code_field(&record.dev().device_address()->code[component]);
    // kernels find no program while it is replaced, and none when the copy fails
    set_gpu_value(count_field, 0);
    set_gpu_value<const EqComp::Program::Instruction*>(code_field, nullptr);
    const auto& instructions = program.instructions();
    // An empty program is a success: the count stays 0 and the component evaluates to 0.
    if (instructions.empty()) {
        code.clear();
        return true;
    }
    bool ok = code.resize(instructions.size()) &&
              gpu_detail::checked_copy(code.data().device_address(), instructions.data(),
                         instructions.size() * sizeof(EqComp::Program::Instruction), cudaMemcpyHostToDevice) == cudaSuccess;
    // The count is written last, so a nonzero count never appears beside a null code address.
    ok = ok && set_gpu_value<const EqComp::Program::Instruction*>(code_field, code.data().device_address()) == cudaSuccess;
    ok = ok && set_gpu_value(count_field, static_cast<int>(instructions.size())) == cudaSuccess;
    if (!ok) {
        set_gpu_value(count_field, 0);
        code.clear();
    }
    return ok;
}

void TEquationCUDA::set_special_function(int code, const cu_obj<Funcs_SpecialCUDA>* table)
{
    if (!EqComp::is_special_code(code)) return;
    // Code 55, for example, lands in slot 3. Only the pointer is kept, so the table object must
    // still exist when set_special_functions reads its address.
    tables[code - EQFUNC_ME] = table;
}

bool TEquationCUDA::set_special_functions()
{
    if (record.is_null()) return false;
    SpecialFunctionSlotsCUDA slots;
    for (int s = 0; s < 8; s++) slots.table[s] = tables[s] ? tables[s]->dev().device_address() : nullptr;
    return set_gpu_value(record.dev().member(&ManagedEquationCUDA::special), slots) == cudaSuccess;
}

void TEquationCUDA::clear()
{
    // The record lets go of each program before its array is freed.
    for (int k = 0; k < 3; k++) {
        if (!record.is_null()) {
            set_gpu_value(cu_ptr<int>(&record.dev().device_address()->count[k]), 0);
            set_gpu_value<const EqComp::Program::Instruction*>(
                cu_ptr<const EqComp::Program::Instruction*>(&record.dev().device_address()->code[k]), nullptr);
        }
        programs[k].clear();
    }
}

bool TEquationCUDA::evaluate(const std::vector<float>& vars, int nvars, int ncomponents, std::vector<float>& out) const
{
    if (record.is_null() || nvars <= 0 || ncomponents < 1 || ncomponents > 3) return false;
    // Integer division drops an incomplete last row: 7 values with nvars 2 give 3 points.
    const std::size_t n = vars.size() / static_cast<std::size_t>(nvars);
    // Sized and zeroed first, so a later device failure returns false with out already resized.
    out.assign(n * static_cast<std::size_t>(ncomponents), 0.0f);
    if (n == 0) return true;
    cu_arr<float> dvars, dout;
    if (!dvars.resize(n * nvars) || !dout.resize(out.size())) return false;
    if (gpu_detail::checked_copy(dvars.data().device_address(), vars.data(), n * nvars * sizeof(float), cudaMemcpyHostToDevice))
        return false;
    if (launch_evaluate_equation(record.dev(), dvars.data().device_address(), nvars, ncomponents,
                                 dout.data().device_address(), static_cast<int>(n)) != cudaSuccess)
        return false;
    return gpu_detail::checked_copy(out.data(), dout.data().device_address(), out.size() * sizeof(float), cudaMemcpyDeviceToHost) ==
           cudaSuccess;
}
