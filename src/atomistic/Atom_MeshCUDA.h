#pragma once

// Atom_MeshCUDA: the GPU twin of an atomistic mesh (Atom_Mesh). Beside what MeshBaseCUDA holds it
// mirrors the mesh's parameter set (Atom_MeshParamsCUDA), owns the display buffers
// (MeshDisplayCUDA), the moments M1 and their effective field Heff1 in single precision, the
// device record of the twin (ManagedAtom_MeshCUDA, filled by the CPU mesh's SetGPUState) and the
// device list of the mesh's module ids. While the twin exists its arrays are the live data: the
// CPU mesh copies them back (copy_arrays_to_cpu) before a CPU operation reads its own arrays, and
// copies edited moments to the twin afterwards (copy_moments_from_cpu).

#include <string>
#include <vector>

#include "atomistic/Atom_MeshParamsCUDA.h"
#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "meshes/MeshBaseCUDA.h"
#include "meshes/MeshDisplayCUDA.h"

class Atom_Mesh;

class Atom_MeshCUDA : public MeshBaseCUDA, public Atom_MeshParamsCUDA, public MeshDisplayCUDA {
public:
    // the owner (the same object as pMeshBase)
    Atom_Mesh* cpu_mesh = nullptr;
    // the applied field of the mesh's applied-field twin (set and cleared by that twin)
    cu_obj<cuReal3>* applied_field = nullptr;
    cu_obj<ManagedAtom_MeshCUDA> managed_view;
    // the MOD_ ids of the mesh's modules in list order (-1: no id) and their number
    cu_arr<int> module_ids;
    cu_obj<int> num_modules;

    cu_obj<cuVEC_VC<cuReal3>> M1;
    cu_obj<cuVEC<cuReal3>> Heff1;

    // a single profile of the displayed quantity, on the device and converted for the caller (the
    // running average stays in cu_profile_average_sca / _vec meanwhile)
    cu_arr<float> profile_sca_single;
    cu_arr<cuReal3> profile_vec_single;
    std::vector<double> profile_sca_out;
    std::vector<DBL3> profile_vec_out;

    const SZ3& n_dm;
    const DBL3& h_dm;

    using MeshBaseCUDA::error_on_create;

    // Copies every CPU array into its GPU array; a failed copy or a missing device object gives
    // code 6 in error_on_create.
    explicit Atom_MeshCUDA(Atom_Mesh* pMesh);
    // Unless the CPU mesh is being destroyed, copies M1, Heff1, Temp and Temp_l back into it.
    ~Atom_MeshCUDA() override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Virtual operations implemented here

    void UpdateConfigurationValues(int) override {}
    PhysQ FetchOnScreenPhysicalQuantity(double detail_level, bool getBackground) override;
    ErrorRecord SaveOnScreenPhysicalQuantity(std::string fileName, std::string ovf2_dataType) override;
    // The profile of the displayed quantity from the device arrays (the quantities of
    // measures_on_gpu; start, end and stencil relative to the mesh): with do_average folded into
    // the running average on the device (nothing returned), with read_average the running average,
    // else the profile alone (the running average kept). The profile is returned through one of
    // the two pointers; a profile that cannot be had returns none.
    void GetPhysicalQuantityProfile(DBL3 start, DBL3 end, double step, DBL3 stencil, std::vector<DBL3>*& pprofile_dbl3,
                                    std::vector<double>*& pprofile_dbl, bool do_average, bool read_average) override;
    // the average of the displayed quantity over a rectangle relative to the mesh (null: all):
    // the non-empty moments or temperature cells, the non-zero cells of Heff1 (whichever
    // module's field is shown) or of the shown module's energy; 0 for an array without cells
    // and for any other quantity
    Any GetAverageDisplayedMeshValue(Rect rel_rect) override;
    // whether the twin's display, profile and average take this quantity from its device arrays:
    // the moments, the temperature while it has cells, the total field, and the field and energy
    // of a shown module that has a twin
    bool measures_on_gpu(int quantity);
    void copy_aux_sca_to_cpu(VEC<double>& aux_sca_cpu) override;

    bool MagneticComputationEnabled() override;
    bool IsMagnetic() override;
    bool ElectricComputationEnabled() override;
    bool ThermalComputationEnabled() override;
    bool MechanicalComputationEnabled() override;
    bool SpinMixingEnabled() override { return false; }
    bool GetMeshExchangeCoupling() override { return false; }

    ErrorRecord copy_shapes_from_cpu() override;
    ErrorRecord copy_shapes_to_cpu() override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Copies between the twin and the CPU mesh

    // M1 (values and flags), Heff1, Temp and Temp_l into the CPU mesh's arrays where the cell
    // counts agree; false when a copy failed (every one is attempted)
    bool copy_arrays_to_cpu();
    // M1, values and flags, from the CPU mesh (after a CPU operation changed it)
    bool copy_moments_from_cpu();
    // the flags of M1 from the CPU mesh (periodic boundaries changed)
    bool copy_moment_flags_from_cpu();
    // Heff1 zero in every cell (the start of an evaluation without applied-field module)
    void zero_effective_field();
    // the module id list rebuilt from the CPU mesh's modules (at least one element)
    bool rebuild_module_ids();

    const std::vector<DBL4>& Get_Kt() const;
};
