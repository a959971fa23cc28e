#pragma once

// HeatModule<MeshT>: the part of a heat-flow module that is the same on every kind of mesh: the
// heat-equation steps, the stability bound, the composite-media callbacks, the base temperature,
// the moving-mesh shift and the values of a configuration change, all given to the shared cell
// code of HeatMeshSteps.h on the concrete mesh MeshT. The module of micromagnetic meshes (Heat)
// and that of atomistic meshes (Atom_Heat) derive from it; they keep their own sizing, saved
// state and start. The members are compiled once per mesh kind, in the module's own source.

#include "core/VAL.h"
#include "meshes/HeatBase.h"
#include "transport/HeatContacts.h"

class HeatBaseCUDA;

template <typename MeshT>
class HeatModule : public HeatBase, public heat_contact::ContactSide {
protected:
    // the owning mesh (not owned)
    MeshT* owner_mesh;

public:
    explicit HeatModule(MeshT* mesh);
    // the mesh's temperature arrays exist only while its heat module does
    ~HeatModule() override;

    void UpdateConfigurationValues(int cfgMessage) override;
    // The module adds no field and does not advance itself (SHeat does): at every evaluation it
    // has a step rejected since the last heat advance put back, at rest too, so that the fields
    // computed after a rejection see the temperature of the state that stands.
    double UpdateField() override;

    void IterateHeatEquation_1TM(double dT) override;
    void IterateHeatEquation_2TM(double dT) override;

    double CMBND_FluxSource_Sec(DBL3 relpos, DBL3 stencil) const override;
    double CMBND_FluxSource_Pri(int cell_idx) const override;
    double CMBND_Coefficient_Sec(DBL3 relpos, DBL3 stencil) const override;
    double CMBND_Coefficient_Pri(int cell_idx) const override;
    // a heat-source equation and the electron-lattice term count at a contact too: the shortcut
    // to 0 is taken only without Joule heating, without a source of either kind and without Temp_l
    double CMBND_SecondDerivative_Sec(DBL3 relpos, DBL3 stencil) const override;
    double CMBND_SecondDerivative_Pri(int cell_idx) const override;

    void SetBaseTemperature(double Temperature) override;
    void ShiftTemperatureX(double shift) override;

    // The longest stable step (s) of the present model over the non-empty cells, with the
    // parameters at the present temperatures; infinite without cells.
    double GetStableTimeStep() const override;

    // K, rho c (rho c_e in two temperatures) and G at cells of Temp, at their temperatures
    void contact_parameters(const std::vector<int>& cells, double* K, double* rho_c, double* G) const override;

    // the GPU twin (null while there is none)
    HeatBaseCUDA* gpu_twin() const;

protected:
    void twin_robin_conditions() override;
    ErrorRecord twin_q_equation() override;
};
