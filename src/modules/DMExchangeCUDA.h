#pragma once

// DMExchangeCUDA: the GPU twin of DMExchange, exchange and bulk Dzyaloshinskii-Moriya fields
// together on a ferromagnetic or two-sub-lattice mesh, with the bulk surface condition and the
// coupling of both across faces touching other meshes while the mesh's exchange coupling is on.
//
// What it shares with the interfacial twin (iDMExchangeCUDA) is the base DMIExchangeTwinCUDA:
// Initialize rebuilds the contacts (ExchangeBaseCUDA) and sizes the display arrays as the CPU
// module's show tests ask (the exchange id shown stands for the DMI module the mesh holds);
// UpdateField launches the field kernel of the mesh's kind, then the coupling kernel of each
// contact. The energy and the display arrays are formed only on the evaluation that completes a
// time step; the display arrays show the whole field (and its energy) when the exchange module
// is displayed, else the DMI part, each by its own display id.

#include <cstddef>
#include <string>

#include "core/ErrorRecord.h"
#include "meshes/ModulesCUDA.h"
#include "modules/ExchangeBaseCUDA.h"

class DMExchange;
class ExchangeBase;
class MeshCUDA;
struct ManagedMeshCUDA;

namespace dmi_twin {

// a field kernel's host launch: cells of M, the mesh's and the module's device records,
// do_reduction, and whether the field and the energy display show the whole field
using FieldLauncher = void (*)(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                               bool do_reduction, bool field_total, bool energy_total);
// a coupling kernel's host launch: cells of the contact's face box, secondary and primary mesh
// records, the contact, the energy, do_reduction
using CouplingLauncher = void (*)(std::size_t cells, cu_ptr<ManagedMeshCUDA> secondary, cu_ptr<ManagedMeshCUDA> primary,
                                  cu_ptr<CMBNDInfoCUDA> contact, cu_ptr<float> energy, bool do_reduction);

struct Launchers {
    FieldLauncher fm, afm;
    CouplingLauncher fm_coupling, afm_coupling;
};

// The display step of a DMI twin's Initialize: the arrays are wanted when the module is the shown
// one (GetShownFieldModule, GetShownEnergyModule) or e_exch is output with a rectangle for the
// mesh; the sizing's record joins error (kept when it holds a code already).
void initialize_display(ModulesCUDA& twin, const MeshCUDA& mesh, int moduleID, ErrorRecord& error);

// The field kernel of the mesh's kind, with the energy zeroed first on the completing sub-step;
// a mesh of another kind launches nothing (false).
bool launch_field(ModulesCUDA& twin, MeshCUDA& mesh, FieldLauncher fm, FieldLauncher afm);

} // namespace dmi_twin

class DMIExchangeTwinCUDA : public ModulesCUDA, public ExchangeBaseCUDA {
protected:
    std::string class_name;
    int module_id;
    dmi_twin::Launchers launchers;

    // code 6 in error_on_create when the device values of the module base could not be had
    DMIExchangeTwinCUDA(MeshCUDA* pMeshCUDA, ExchangeBase* holder, std::string class_name_, int module_id_,
                        dmi_twin::Launchers launchers_);

public:
    // the contacts first (their error recorded), then the display arrays, sized even when the
    // contacts failed; initialised when no error is recorded
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    void UpdateField() override;

    void CalculateExchangeCoupling(cu_obj<float>& energy) override;
};

class DMExchangeCUDA : public DMIExchangeTwinCUDA {
public:
    DMExchangeCUDA(MeshCUDA* pMeshCUDA, DMExchange* holder);
};

// the kernels' host launches (DMExchangeCUDA.cu)
void DMExchangeCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                   bool do_reduction, bool field_total, bool energy_total);
void DMExchangeCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                    bool do_reduction, bool field_total, bool energy_total);
void CalculateDMExchangeCoupling_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> secondary, cu_ptr<ManagedMeshCUDA> primary,
                                    cu_ptr<CMBNDInfoCUDA> contact, cu_ptr<float> energy, bool do_reduction);
void CalculateDMExchangeCoupling_AFM(std::size_t cells, cu_ptr<ManagedMeshCUDA> secondary, cu_ptr<ManagedMeshCUDA> primary,
                                     cu_ptr<CMBNDInfoCUDA> contact, cu_ptr<float> energy, bool do_reduction);
