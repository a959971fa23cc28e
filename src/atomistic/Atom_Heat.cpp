#include "atomistic/Atom_Heat.h"

#include "atomistic/Atom_Mesh.h"
#include "core/ConfigChange.h"
#include "meshes/SimulationSharedData.h"
#include "transport/HeatMeshSteps.h"

template class ProgramState<Atom_Heat, Atom_HeatSavedTypes, std::tuple<>>;

Atom_Heat::Atom_Heat(Atom_Mesh* pMesh_)
    : HeatBase(pMesh_),
      ProgramState<Atom_Heat, Atom_HeatSavedTypes, std::tuple<>>(
          this,
          {SavedMember<int>(&tmtype, "tmtype"), SavedMember<double>(&T_ambient, "T_ambient"),
           SavedMember<double>(&alpha_boundary, "alpha_boundary"), SavedMember<bool>(&insulate_px, "insulate_px"),
           SavedMember<bool>(&insulate_nx, "insulate_nx"), SavedMember<bool>(&insulate_py, "insulate_py"),
           SavedMember<bool>(&insulate_ny, "insulate_ny"), SavedMember<bool>(&insulate_pz, "insulate_pz"),
           SavedMember<bool>(&insulate_nz, "insulate_nz"),
           SavedMember<TEquation<double, double, double, double>>(&Q_equation, "Q_equation")},
          {}),
      atom_mesh(pMesh_), pSMesh(pMesh_->pSMesh)
{
    // the thermal arrays exist on return
    error_on_create = Set_TMType(-1);
    if (SimulationSharedData::cudaEnabled && !error_on_create) error_on_create = SetGPUState(true);
}

Atom_Heat::~Atom_Heat()
{
    // the mesh's temperature arrays exist only while this module does
    atom_mesh->Temp.clear();
    atom_mesh->Temp_l.clear();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Configuration

ErrorRecord Atom_Heat::Initialize()
{
    initialized = true;
    SetRobinBoundaryConditions();
    return ErrorRecord("Atom_Heat");
}

ErrorRecord Atom_Heat::UpdateConfiguration(int cfgMessage)
{
    Uninitialize();
    // the message goes on to the GPU twin here once it exists
    return heat_mesh::update_configuration(*atom_mesh, atom_mesh->M1, *this, cfgMessage, "Atom_Heat");
}

void Atom_Heat::UpdateConfigurationValues(int cfgMessage)
{
    if (cfgMessage == CONFIGCHANGE_EQUATIONCONSTANTS) RefreshQEquationConstants(false);
    // a heat-source equation lasts for the stage that set it
    else if (cfgMessage == CONFIGCHANGE_NEWSTAGE && Q_equation.is_set()) Q_equation.clear();
    // the message goes on to the GPU twin here once it exists
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Heat equation

void Atom_Heat::IterateHeatEquation_1TM(double dT) { heat_mesh::iterate_1tm(*atom_mesh, *this, dT); }
void Atom_Heat::IterateHeatEquation_2TM(double dT) { heat_mesh::iterate_2tm(*atom_mesh, *this, dT); }
double Atom_Heat::GetStableTimeStep() const { return heat_mesh::stable_time_step(*atom_mesh, *this); }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Composite-media callbacks

double Atom_Heat::CMBND_FluxSource_Sec(DBL3, DBL3) const { return 0.0; }
double Atom_Heat::CMBND_FluxSource_Pri(int) const { return 0.0; }
double Atom_Heat::CMBND_Coefficient_Sec(DBL3 relpos, DBL3) const { return heat_mesh::coefficient_sec(*atom_mesh, relpos); }
double Atom_Heat::CMBND_Coefficient_Pri(int cell_idx) const { return heat_mesh::coefficient_pri(*atom_mesh, cell_idx); }

// a heat-source equation and the electron-lattice term count at a contact too: the shortcut to 0
// is taken only without Joule heating, without a source of either kind and without Temp_l
double Atom_Heat::CMBND_SecondDerivative_Sec(DBL3 relpos, DBL3 stencil) const
{
    return heat_mesh::second_derivative_sec(*atom_mesh, *this, relpos, stencil);
}
double Atom_Heat::CMBND_SecondDerivative_Pri(int cell_idx) const
{
    return heat_mesh::second_derivative_pri(*atom_mesh, *this, cell_idx);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Base temperature, moving mesh

void Atom_Heat::SetBaseTemperature(double Temperature) { heat_mesh::set_base_temperature(*atom_mesh, Temperature); }
void Atom_Heat::ShiftTemperatureX(double shift) { heat_mesh::shift_temperature_x(*atom_mesh, shift); }
