#include "transport/SHeat.h"

#include <cmath>
#include <functional>
#include <new>

#include "core/ConfigChange.h"
#include "meshes/HeatBase.h"
#include "meshes/MeshBase.h"
#include "meshes/MeshOwner.h"
#include "meshes/SimulationSharedData.h"
#include "text/ValueToText.h"
#include "transport/SHeatCUDA.h"

namespace {

bool heat_lists_change(int cfgMessage)
{
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED:
        return true;
    default:
        return false;
    }
}

} // namespace

SHeat::SHeat(MeshOwner* pSMesh_) : ProgramState(this, {SavedMember<double>(&heat_dT, "heat_dT")}, {}), pSMesh(pSMesh_)
{
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    // with the GPU enabled the twin is made at once
    if (SimulationSharedData::cudaEnabled && !error_on_create.error_code) error_on_create = SetGPUState(true);
}

ErrorRecord SHeat::CreateCUDAModule()
{
    ErrorRecord error("SHeat");
    if (pModuleCUDA) return error;
    SHeatCUDA* made = nullptr;
    try {
        made = new SHeatCUDA(pSMesh, this);
    }
    catch (const std::bad_alloc&) {
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    if (made->error_on_create.error_code) {
        error = made->error_on_create;
        delete made;
        return error;
    }
    pModuleCUDA = made;
    return error;
}

void SHeat::build_lists()
{
    heat_modules.clear();
    temperature_arrays.clear();
    heat_mesh_names.clear();
    if (!pSMesh) return;
    for (int i = 0; i < pSMesh->GetNumMeshes(); i++) {
        MeshBase* mesh = pSMesh->GetMesh(i);
        if (!mesh || !mesh->IsModuleSet(MOD_HEAT)) continue;
        HeatBase* heat = dynamic_cast<HeatBase*>(mesh->GetModule(MOD_HEAT));
        if (!heat) continue;
        heat_modules.push_back(heat);
        temperature_arrays.push_back(&mesh->Temp);
        heat_mesh_names.push_back(pSMesh->GetMeshName(i));
    }
}

ErrorRecord SHeat::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error("SHeat");
    Uninitialize();
    if (heat_lists_change(cfgMessage)) build_lists();
    if (pModuleCUDA && !error.error_code) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
    return error;
}

ErrorRecord SHeat::Initialize()
{
    ErrorRecord error("SHeat");
    initialized = false;
    solver_interval = pSMesh ? pSMesh->GetTimeStep() : 0.0;
    contacts.clear();
    build_lists();

    // an explicit step longer than the stability bound of a mesh makes its temperature run
    // away: the run does not start
    if (heat_dT >= 1e-18)
        for (size_t i = 0; i < heat_modules.size(); i++) {
            const HeatBase* heat = heat_modules[i];
            if (heat->tmtype != 1 && heat->tmtype != 2) continue;
            const double bound = heat->GetStableTimeStep();
            if (heat_dT > bound) {
                error.context_texts.push_back("mesh " + heat_mesh_names[i] + ": heat equation time step " + ValueToText(heat_dT) +
                                              " s is above the largest stable step " + ValueToText(bound) + " s (setheatdt)");
                return error.set_error(ERRCODE_INCORRECTCONFIG);
            }
        }

    for (size_t i = 0; i < temperature_arrays.size(); i++)
        contacts.push_back(temperature_arrays[i]->set_cmbnd_flags(static_cast<int>(i), temperature_arrays, true));
    initialized = true;
    return error;
}

int SHeat::whole_steps(double interval, double dT)
{
    const double q = interval / dT;
    return static_cast<int>(std::floor(q + std::fmin(1e-7 * std::fabs(q), 1e-4)));
}

void SHeat::set_cmbnd()
{
    using Sec3 = std::function<double(const HeatBase&, DBL3, DBL3, DBL3)>;
    const Sec3 flux_sec = [](const HeatBase& h, DBL3 relpos, DBL3, DBL3 stencil) { return h.CMBND_FluxSource_Sec(relpos, stencil); };
    const std::function<double(const HeatBase&, int, int, DBL3)> flux_pri = [](const HeatBase& h, int cell, int, DBL3) {
        return h.CMBND_FluxSource_Pri(cell);
    };
    const Sec3 coef_sec = [](const HeatBase& h, DBL3 relpos, DBL3, DBL3 stencil) { return h.CMBND_Coefficient_Sec(relpos, stencil); };
    const std::function<double(const HeatBase&, int, int)> coef_pri = [](const HeatBase& h, int cell, int) {
        return h.CMBND_Coefficient_Pri(cell);
    };
    const Sec3 diff2_sec = [](const HeatBase& h, DBL3 relpos, DBL3 stencil, DBL3) { return h.CMBND_SecondDerivative_Sec(relpos, stencil); };
    const std::function<double(const HeatBase&, int, DBL3)> diff2_pri = [](const HeatBase& h, int cell, DBL3) {
        return h.CMBND_SecondDerivative_Pri(cell);
    };
    for (const auto& list : contacts)
        for (const CMBNDInfo& contact : list) {
            const size_t sec = contact.mesh_idx.x, pri = contact.mesh_idx.y;
            if (sec >= temperature_arrays.size() || pri >= temperature_arrays.size()) continue;
            temperature_arrays[pri]->set_cmbnd_continuous(*temperature_arrays[sec], contact, flux_sec, flux_pri, coef_sec, coef_pri,
                                                          diff2_sec, diff2_pri, *heat_modules[sec], *heat_modules[pri]);
        }
}

void SHeat::advance(double interval)
{
    if (!(heat_dT >= 1e-18)) return;
    const int n = whole_steps(interval, heat_dT);
    for (int s = 0; s <= n; s++) {
        const double step = s < n ? heat_dT : interval - n * heat_dT;
        if (s == n && step == 0.0) break;
        for (HeatBase* heat : heat_modules) {
            if (heat->tmtype == 1) heat->IterateHeatEquation_1TM(step);
            else if (heat->tmtype == 2) heat->IterateHeatEquation_2TM(step);
        }
        set_cmbnd();
    }
}

double SHeat::UpdateField()
{
    if (!pSMesh || !pSMesh->IsTimeStepComplete() || !(heat_dT >= 1e-18)) return 0.0;
    advance(solver_interval);
    solver_interval = pSMesh->GetTimeStep();
    return 0.0;
}
