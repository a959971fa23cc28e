#include "meshes/HeatBase.h"

#include "meshes/SimulationSharedData.h"

decltype(HeatBase::saved_members(static_cast<HeatSettingTypes*>(nullptr))) HeatBase::saved_settings()
{
    return {SavedMember<int>(&tmtype, "tmtype"), SavedMember<double>(&T_ambient, "T_ambient"),
            SavedMember<double>(&alpha_boundary, "alpha_boundary"), SavedMember<bool>(&insulate_px, "insulate_px"),
            SavedMember<bool>(&insulate_nx, "insulate_nx"), SavedMember<bool>(&insulate_py, "insulate_py"),
            SavedMember<bool>(&insulate_ny, "insulate_ny"), SavedMember<bool>(&insulate_pz, "insulate_pz"),
            SavedMember<bool>(&insulate_nz, "insulate_nz"),
            SavedMember<TEquation<double, double, double, double>>(&Q_equation, "Q_equation")};
}

void HeatBase::SetRobinBoundaryConditions()
{
    if (!pMeshBase) return;
    VEC_VC<double>& Temp = pMeshBase->Temp;
    const DBL2 robin(alpha_boundary, T_ambient);
    auto face = [&](bool insulated) { return insulated ? DBL2(0.0, 0.0) : robin; };
    Temp.robin_px = face(insulate_px);
    Temp.robin_nx = face(insulate_nx);
    Temp.robin_py = face(insulate_py);
    Temp.robin_ny = face(insulate_ny);
    Temp.robin_pz = face(insulate_pz);
    Temp.robin_nz = face(insulate_nz);
    // faces towards empty cells inside the mesh always exchange heat with the ambient
    Temp.robin_v = robin;
    Temp.set_robin_flags();
    // the device temperature takes the same pairs
    twin_robin_conditions();
}

void HeatBase::RefreshQEquationConstants(bool also_gpu)
{
    const auto constants = SimulationSharedData::userconstant_pairs();
    if (constants.empty()) return;
    Q_equation.set_userconstants(constants);
    Q_equation.recompile();
    if (also_gpu && Q_equation.is_set()) (void)twin_q_equation();
}

ErrorRecord HeatBase::SetQEquation(std::string equation_text, int step)
{
    ErrorRecord error("HeatBase");
    if (Q_equation.is_set() && step != 0) {
        Q_equation.set_constant("Ss", step, true);
        RefreshQEquationConstants(false);
        // the device form follows the new step too
        if (pModuleCUDA) return twin_q_equation();
        return error;
    }

    RefreshQEquationConstants(false);
    const DBL3 L = pMeshBase ? pMeshBase->meshRect.size() : DBL3();
    auto constants = SimulationSharedData::userconstant_pairs();
    constants.emplace_back("Lx", L.x);
    constants.emplace_back("Ly", L.y);
    constants.emplace_back("Lz", L.z);
    // the step itself: every step of a stage begins by removing the equation (a new stage), so
    // a stepped stage compiles its text again at each step
    constants.emplace_back("Ss", static_cast<double>(step));
    if (!Q_equation.make_from_string(equation_text, constants)) return error.set_error(ERRCODE_INCORRECTSTRING);
    if (pModuleCUDA) return twin_q_equation();
    return error;
}
