#include "atomistic/Atom_HeatCUDA.h"

#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "core/ConfigChange.h"
#include "meshes/HeatBase.h"
#include "transport/HeatMeshSteps.h"

namespace {

template <typename Array>
std::size_t device_cells(const cu_obj<Array>& gpu)
{
    return gpu.is_null() ? 0 : get_gpu_value(gpu.dev().member(&Array::n)).dim();
}

} // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// HeatCUDA_CMBND of an atomistic mesh

ErrorRecord HeatCUDA_CMBND::set_pointers(cu_ptr<HeatCUDA_CMBND> self, Atom_HeatCUDA& twin)
{
    ErrorRecord error(std::string("HeatCUDA_CMBND::set_pointers"));
    const HeatCUDA_CMBND record{nullptr, twin.paMeshCUDA->managed_view.dev().device_address(),
                                twin.Q_equation_gpu.is_set() ? twin.Q_equation_gpu.dev().device_address() : nullptr};
    if (self.device_address() == nullptr || set_gpu_value(self, record) != cudaSuccess) error.set_error(ERRCODE_GPU_CRIT);
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Atom_HeatCUDA

Atom_HeatCUDA::Atom_HeatCUDA(Atom_MeshCUDA* paMeshCUDA_, Atom_Mesh* atom_mesh_, MeshOwner* pSMesh_, HeatBase* pHeatBase_)
    : HeatBaseCUDA(paMeshCUDA_), atom_mesh(atom_mesh_), pSMesh(pSMesh_), pHeatBase(pHeatBase_), paMeshCUDA(paMeshCUDA_)
{
    error_on_create = ErrorRecord(std::string("Atom_HeatCUDA"));
    if (!base_allocated() || cmbnd_callbacks_gpu.is_null() || Q_equation_gpu.dev().device_address() == nullptr ||
        paMeshCUDA->Temp.is_null() || paMeshCUDA->Temp_l.is_null() || paMeshCUDA->managed_view.is_null()) {
        error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    if (!error_on_create.error_code) error_on_create = HeatCUDA_CMBND::set_pointers(cmbnd_callbacks_gpu.dev(), *this);
}

Atom_HeatCUDA::~Atom_HeatCUDA()
{
    // the temperature exists only while the heat module does; a switch to the CPU keeps it (the
    // mesh twin hands it back to the CPU mesh)
    if (cpu_module_destroyed) {
        if (!paMeshCUDA->Temp.is_null()) cuVEC_VC<float>::clear(paMeshCUDA->Temp.dev());
        if (!paMeshCUDA->Temp_l.is_null()) cuVEC_VC<float>::clear(paMeshCUDA->Temp_l.dev());
    }
}

ErrorRecord Atom_HeatCUDA::refresh_cmbnd_record() { return HeatCUDA_CMBND::set_pointers(cmbnd_callbacks_gpu.dev(), *this); }

ErrorRecord Atom_HeatCUDA::Initialize()
{
    ZeroEnergy();
    // the CPU module writes its Robin faces into the device Temp as well
    pHeatBase->SetRobinBoundaryConditions();
    initialized = true;
    return ErrorRecord(std::string("Atom_HeatCUDA"));
}

ErrorRecord Atom_HeatCUDA::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("Atom_HeatCUDA"));
    Uninitialize();
    if (!Q_equation_gpu.is_set() && pHeatBase->Q_equation.is_set()) error = SetQEquation(pHeatBase->Q_equation);

    if (heat_mesh::resizing_message(cfgMessage) && (pHeatBase->tmtype == 1 || pHeatBase->tmtype == 2)) {
        // the CPU module has just set the mesh extents into its equation
        if (Q_equation_gpu.is_set())
            if (ErrorRecord rebuilt = SetQEquation(pHeatBase->Q_equation); rebuilt.error_code) error = rebuilt;
        ErrorRecord transport_error;
        const Atom_Mesh& m = *atom_mesh;
        if (!size_temperature_arrays(pHeatBase->tmtype, device_cells(paMeshCUDA->M1) != 0, cuReal3(m.h_t), cuRect(m.meshRect), m.Temp, m.Temp_l,
                                     m.n_t.dim(), {}, transport_error))
            return ErrorRecord(std::string("Atom_HeatCUDA")).set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        if (transport_error.error_code) return transport_error;
    }
    return error;
}

void Atom_HeatCUDA::UpdateConfigurationValues(int cfgMessage)
{
    if (cfgMessage == CONFIGCHANGE_EQUATIONCONSTANTS && Q_equation_gpu.is_set()) (void)SetQEquation(pHeatBase->Q_equation);
    else if (cfgMessage == CONFIGCHANGE_NEWSTAGE && Q_equation_gpu.is_set()) ClearQEquation();
}

HeatSourceTerms Atom_HeatCUDA::source_terms(bool equation) const
{
    return heat_source_terms(atom_mesh->Q.value_at_0K, device_cells(paMeshCUDA->E), device_cells(paMeshCUDA->elC), equation);
}

void Atom_HeatCUDA::IterateHeatEquation_1TM(float dT)
{
    const std::size_t cells = temperature_cells();
    if (!cells || heat_rhs.size() != cells) return;
    const bool equation = Q_equation_gpu.is_set();
    if (equation)
        HeatCUDA_Iterate1TM_Equation(cells, paMeshCUDA->managed_view.dev(), heat_rhs.data(), source_terms(true), Q_equation_gpu.dev(),
                                     static_cast<float>(atom_mesh->GetStageTime()));
    else HeatCUDA_Iterate1TM(cells, paMeshCUDA->managed_view.dev(), heat_rhs.data(), source_terms(false));
    HeatCUDA_TemperatureFTCS(cells, paMeshCUDA->Temp.dev(), heat_rhs.data(), dT);
}

void Atom_HeatCUDA::IterateHeatEquation_2TM(float dT)
{
    const std::size_t cells = temperature_cells();
    if (!cells || heat_rhs.size() != cells || lattice_cells() != cells) return;
    const bool equation = Q_equation_gpu.is_set();
    if (equation)
        HeatCUDA_Iterate2TM_Equation(cells, paMeshCUDA->managed_view.dev(), heat_rhs.data(), source_terms(true), Q_equation_gpu.dev(),
                                     static_cast<float>(atom_mesh->GetStageTime()), dT);
    else HeatCUDA_Iterate2TM(cells, paMeshCUDA->managed_view.dev(), heat_rhs.data(), source_terms(false), dT);
    HeatCUDA_TemperatureFTCS(cells, paMeshCUDA->Temp.dev(), heat_rhs.data(), dT);
}

void Atom_HeatCUDA::SetBaseTemperature_Nonuniform(float Temperature)
{
    const std::size_t cells = temperature_cells();
    if (cells) HeatCUDA_SetBaseTemperature_Nonuniform(cells, paMeshCUDA->managed_view.dev(), Temperature);
}
