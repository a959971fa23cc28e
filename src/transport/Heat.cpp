#include "transport/Heat.h"

#include "core/ConfigChange.h"
#include "meshes/Mesh.h"
#include "meshes/MeshOwner.h"
#include "transport/HeatMeshSteps.h"

template class ProgramState<Heat, HeatSavedTypes, std::tuple<>>;

Heat::Heat(Mesh* pMesh_)
    : HeatBase(pMesh_),
      ProgramState<Heat, HeatSavedTypes, std::tuple<>>(
          this,
          {SavedMember<int>(&tmtype, "tmtype"), SavedMember<double>(&T_ambient, "T_ambient"),
           SavedMember<double>(&alpha_boundary, "alpha_boundary"), SavedMember<bool>(&insulate_px, "insulate_px"),
           SavedMember<bool>(&insulate_nx, "insulate_nx"), SavedMember<bool>(&insulate_py, "insulate_py"),
           SavedMember<bool>(&insulate_ny, "insulate_ny"), SavedMember<bool>(&insulate_pz, "insulate_pz"),
           SavedMember<bool>(&insulate_nz, "insulate_nz"),
           SavedMember<TEquation<double, double, double, double>>(&Q_equation, "Q_equation")},
          {}),
      pMesh(pMesh_), pSMesh(pMesh_->pSMesh)
{
    error_on_create = Set_TMType(-1);
    // with the GPU enabled the twin is switched on here once the GPU layer exists
}

Heat::~Heat()
{
    // the mesh's temperature arrays exist only while this module does
    pMesh->Temp.clear();
    pMesh->Temp_l.clear();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Configuration

ErrorRecord Heat::Initialize()
{
    SetRobinBoundaryConditions();
    initialized = true;
    return ErrorRecord("Heat");
}

ErrorRecord Heat::UpdateConfiguration(int cfgMessage)
{
    Uninitialize();
    // the message goes on to the GPU twin here once it exists
    return heat_mesh::update_configuration(*pMesh, pMesh->M, *this, cfgMessage, "Heat");
}

void Heat::UpdateConfigurationValues(int cfgMessage)
{
    if (cfgMessage == CONFIGCHANGE_EQUATIONCONSTANTS) RefreshQEquationConstants(false);
    // a heat-source equation lasts for the stage that set it
    else if (cfgMessage == CONFIGCHANGE_NEWSTAGE && Q_equation.is_set()) Q_equation.clear();
    // the message goes on to the GPU twin here once it exists
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Heat equation

void Heat::IterateHeatEquation_1TM(double dT) { heat_mesh::iterate_1tm(*pMesh, *this, dT); }
void Heat::IterateHeatEquation_2TM(double dT) { heat_mesh::iterate_2tm(*pMesh, *this, dT); }
double Heat::GetStableTimeStep() const { return heat_mesh::stable_time_step(*pMesh, *this); }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Composite-media callbacks

double Heat::CMBND_FluxSource_Sec(DBL3, DBL3) const { return 0.0; }
double Heat::CMBND_FluxSource_Pri(int) const { return 0.0; }
double Heat::CMBND_Coefficient_Sec(DBL3 relpos, DBL3) const { return heat_mesh::coefficient_sec(*pMesh, relpos); }
double Heat::CMBND_Coefficient_Pri(int cell_idx) const { return heat_mesh::coefficient_pri(*pMesh, cell_idx); }
double Heat::CMBND_SecondDerivative_Sec(DBL3 relpos, DBL3 stencil) const
{
    return heat_mesh::second_derivative_sec(*pMesh, *this, relpos, stencil);
}
double Heat::CMBND_SecondDerivative_Pri(int cell_idx) const { return heat_mesh::second_derivative_pri(*pMesh, *this, cell_idx); }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Base temperature, moving mesh

void Heat::SetBaseTemperature(double Temperature) { heat_mesh::set_base_temperature(*pMesh, Temperature); }
void Heat::ShiftTemperatureX(double shift) { heat_mesh::shift_temperature_x(*pMesh, shift); }
