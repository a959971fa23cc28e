#pragma once

// The GPU twins of the heat-flow modules. While the GPU is on, the mesh twin holds the
// temperature Temp (and, in the two-temperature model, the lattice temperature Temp_l) as float
// cell arrays, and every heat-flow computation runs on the device: the right-hand side of the
// heat equation (conduction, Joule heating from the mesh's transport arrays, the parameter Q or
// the heat-source equation), the FTCS update, the base temperature and the moving-mesh shift;
// the heat crossing contacts between meshes is added by the super-mesh twin (SHeatCUDA). The CPU
// module stays the owner of the settings (temperature model, Robin faces, equation); the twin
// reads them from it.
//
// HeatBaseCUDA is the part every heat twin has (the micromagnetic HeatCUDA and an atomistic
// one): the right-hand side, the contact record, the device form of the equation and the mesh
// twin's temperature arrays. Its operations are host code; kernels see only device records.

#include <cstddef>
#include <functional>
#include <vector>

#include "core/ErrorRecord.h"
#include "equations/TEquation.h"
#include "equations/TEquationCUDA.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "meshes/ModulesCUDA.h"
#include "transport/HeatCUDA_CMBND.h"

class Mesh;
class MeshCUDA;
struct ManagedAtom_MeshCUDA;
class MeshBaseCUDA;
class MeshOwner;
class HeatBase;

class HeatBaseCUDA {
public:
    // dT/dt of every thermal cell in the last step (K/s)
    cu_arr<float> heat_rhs;
    // The compensated sums of the heat steps: per thermal cell, the part of the rises added to
    // Temp (and to Temp_l) that its float value could not hold (at most half the float spacing
    // there). A rise far below that spacing is kept here until the sum of them moves the value,
    // so that Temp + temp_remainder follows the rises as a double temperature would, while every
    // other kernel reads the float Temp as before.
    cu_arr<double> temp_remainder, lattice_remainder;
    // the contact callbacks of this module's mesh
    cu_obj<HeatCUDA_CMBND> cmbnd_callbacks_gpu;
    // the device form of the CPU module's heat-source equation; empty while that is not set
    TEquationCUDA Q_equation_gpu;
    // the mesh twin holding Temp and Temp_l
    MeshBaseCUDA* pMeshBaseCUDA;

    explicit HeatBaseCUDA(MeshBaseCUDA* mesh_twin);
    HeatBaseCUDA(const HeatBaseCUDA&) = delete;
    HeatBaseCUDA& operator=(const HeatBaseCUDA&) = delete;

    // one explicit step dT (s): one temperature, or electron and lattice temperatures
    virtual void IterateHeatEquation_1TM(float dT) = 0;
    virtual void IterateHeatEquation_2TM(float dT) = 0;
    virtual ~HeatBaseCUDA() = default;
    // every non-empty cell of Temp (and of Temp_l while it has cells) set to T
    virtual void SetBaseTemperature(float Temperature);
    // every non-empty cell set to cT(cell) T
    virtual void SetBaseTemperature_Nonuniform(float Temperature) = 0;

    // The device form of a compiled equation (context "HeatBaseCUDA"): code 6 when it cannot be
    // built (the form is then empty). The contact record then points at it.
    ErrorRecord SetQEquation(const TEquation<double, double, double, double>& equation);
    // the device form freed (the contact record no longer sees it)
    void ClearQEquation();

    // the Robin pairs of the CPU Temp given to the device Temp, then its Robin flags
    void SetRobinConditions(const VEC_VC<double>& Temp_cpu);
    // Temp (and Temp_l while it has cells) shifted along x by delta within the box of cells
    void ShiftTemperatureX(double delta, const cuBox& box);

    // the values of the device Temp, with the remainders of their compensated sums, into T (of
    // the same cell count); false when they cannot be had
    bool copy_temperature_values(VEC<double>& T) const;
    // the same for Temp_l
    bool copy_lattice_values(VEC<double>& T) const;
    // the remainders of Temp's compensated sums; null while they are not sized to Temp
    cu_ptr<double> temperature_remainders() const;
    // the cell counts of the device Temp and Temp_l
    std::size_t temperature_cells() const;
    std::size_t lattice_cells() const;

protected:
    // The sizing of Temp and Temp_l for a resizing message, as the CPU module has just sized its
    // own (Temp_cpu, Temp_l_cpu) in model tmtype: resized on the thermal grid (h_t, rect), with the
    // shape of the device elC when the moments have no cells but elC has (update_transport first
    // brings the conductivity up to date; its record goes into transport_error and ends the
    // sizing), or taken from the CPU arrays while the device array has no cells. The right-hand
    // side gets thermal_cells entries (at least one) when that count changed. False when memory
    // failed.
    bool size_temperature_arrays(int tmtype, bool moments_have_cells, const cuReal3& h_t, const cuRect& rect, const VEC_VC<double>& Temp_cpu,
                                 const VEC_VC<double>& Temp_l_cpu, std::size_t thermal_cells, const std::function<ErrorRecord()>& update_transport,
                                 ErrorRecord& transport_error);

    // the remainders of the compensated sums set to 0: Temp and Temp_l hold what they are
    void clear_remainders();

    // the contact record, the equation's form and the mesh twin's Temp and Temp_l have their
    // device objects
    bool heat_arrays_allocated() const;
    // with the CPU module deleted the mesh twin's Temp and Temp_l are freed
    void clear_temperature_arrays();
    // The configuration message cfgMessage with the CPU module cpu: the device form of its
    // equation (built when missing, rebuilt for a resizing message, whose mesh extents the
    // equation holds), and for a resizing message in a heat model the sizing of size_arrays
    // (code 6 when memory failed, the transport's record when that failed). origin names the
    // records.
    ErrorRecord update_heat_configuration(const HeatBase& cpu, int cfgMessage, const char* origin);
    // new equation constants rebuild the equation's form; a new stage clears it
    void update_heat_configuration_values(const HeatBase& cpu, int cfgMessage);
    // the Temp and Temp_l sizing of a resizing message; false when memory failed
    virtual bool size_arrays(int cfgMessage, ErrorRecord& transport_error) = 0;
    // One step dT on the mesh view: the right-hand side (Q0 the mesh's Q at 0 K, stage_time the
    // equation's time), then the FTCS update of Temp; two_temperature: the electron and lattice
    // step (Temp_l of Temp's cells). Nothing while the arrays do not match.
    template <typename ManagedView>
    void iterate_heat_equation(cu_ptr<ManagedView> view, bool two_temperature, float dT, double Q0, float stage_time);
    // every non-empty cell set to cT(cell) T on the mesh view
    template <typename ManagedView>
    void set_base_temperature_nonuniform(cu_ptr<ManagedView> view, float Temperature);

    // the contact record written again (after the equation changed)
    virtual ErrorRecord refresh_cmbnd_record() = 0;
    // special-function tables of the equation's owner mesh (null: none)
    virtual const cu_obj<Funcs_SpecialCUDA>* special_function_table(int slot) const = 0;
};

class HeatCUDA : public ModulesCUDA, public HeatBaseCUDA {
public:
    Mesh* pMesh;
    MeshOwner* pSMesh;
    HeatBase* pHeatBase;
    MeshCUDA* pMeshCUDA;

    // code 6 in error_on_create when a device value cannot be had, 8 when the contact record
    // cannot be written
    HeatCUDA(MeshCUDA* pMeshCUDA_, Mesh* pMesh_, MeshOwner* pSMesh_, HeatBase* pHeatBase_);
    // with the CPU module deleted the device temperature arrays go with it
    ~HeatCUDA() override;

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    // the device arrays sized as the CPU module has just sized its own (code 6 when memory fails)
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int cfgMessage) override;
    // the temperature is advanced by the super-mesh heat twin; a step rejected since its last
    // advance is put back (as the CPU module does)
    void UpdateField() override;

    void IterateHeatEquation_1TM(float dT) override;
    void IterateHeatEquation_2TM(float dT) override;
    void SetBaseTemperature_Nonuniform(float Temperature) override;

protected:
    ErrorRecord refresh_cmbnd_record() override;
    const cu_obj<Funcs_SpecialCUDA>* special_function_table(int slot) const override;

private:
    bool size_arrays(int cfgMessage, ErrorRecord& transport_error) override;
};

// kernel launchers (HeatCUDA.cu)
// Terms of the right-hand side decided on the host: Joule heating (E and elC have cells), the
// parameter Q (non-zero at 0 K, as the CPU tests it)
struct HeatSourceTerms {
    int joule;
    int q_param;
};
// the terms for a mesh whose Q at 0 K is Q0 and whose device E and elC have these cell counts
HeatSourceTerms heat_source_terms(double Q0, std::size_t cells_E, std::size_t cells_elC, bool equation);

// The right-hand side of one step into rhs from Temp with the remainders of its compensated sums
// (temp_remainder), with the equation's form where it is given (null: none); the two-temperature
// step also relaxes the lattice temperature over dT, as a compensated sum whose remainder per
// cell is kept in lattice_remainder.
void HeatCUDA_Iterate1TM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<float> rhs, cu_ptr<double> temp_remainder, HeatSourceTerms terms,
                         cu_ptr<ManagedEquationCUDA> equation, float stage_time);
void HeatCUDA_Iterate2TM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<float> rhs, cu_ptr<double> temp_remainder,
                         cu_ptr<double> lattice_remainder, HeatSourceTerms terms, cu_ptr<ManagedEquationCUDA> equation, float stage_time, float dT);
// Temp += dT rhs where the cell is non-empty, as a compensated sum whose remainder per cell is
// kept in remainder
void HeatCUDA_TemperatureFTCS(std::size_t cells, cu_ptr<cuVEC_VC<float>> Temp, cu_ptr<float> rhs, cu_ptr<double> remainder, float dT);
// every non-empty cell: cT(cell) T into Temp, and into Temp_l while it has cells
void HeatCUDA_SetBaseTemperature_Nonuniform(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, float Temperature);

// the same launches on an atomistic mesh (the FTCS update is the one above)
void HeatCUDA_Iterate1TM(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<float> rhs, cu_ptr<double> temp_remainder,
                         HeatSourceTerms terms, cu_ptr<ManagedEquationCUDA> equation, float stage_time);
void HeatCUDA_Iterate2TM(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<float> rhs, cu_ptr<double> temp_remainder,
                         cu_ptr<double> lattice_remainder, HeatSourceTerms terms, cu_ptr<ManagedEquationCUDA> equation, float stage_time, float dT);
void HeatCUDA_SetBaseTemperature_Nonuniform(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, float Temperature);
