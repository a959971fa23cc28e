#pragma once

// SHeatCUDA: the GPU twin of the super-mesh heat module. After each completed solver time step
// it integrates the heat equation of every heat mesh on the device over that interval, in steps
// of the CPU module's heat_dT plus a final remainder, meshes in contact conducting heat as one
// body as on the CPU (HeatContacts.h): at each step the contact rate of every contact cell from
// the temperatures before the step (the flux of each contact face formed in double from the
// compensated temperatures of both sides), each mesh's own step, then the rates added. The
// contacts themselves, the step and the interval are the CPU module's.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/ErrorRecord.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "meshes/ModulesCUDA.h"
#include "transport/HeatContactCell.h"
#include "transport/HeatCUDA_CMBND.h"

class SHeat;
class MeshOwner;
class HeatBaseCUDA;

// What the contact kernels read of one heat mesh: its device temperature, the remainders of its
// compensated sums (null: the float values alone) and the conductivity at its contact cells
struct HeatContactMeshCUDA {
    cuVEC_VC<float>* T;
    double* remainder;
    float* K;
};
static_assert(std::is_trivially_copyable_v<HeatContactMeshCUDA>);

class SHeatCUDA : public ModulesCUDA {
public:
    SHeat* pSHeat;
    MeshOwner* pSMesh;
    // the heat twin and the device temperature of every heat mesh, in the CPU module's order
    std::vector<HeatBaseCUDA*> heat_modules_gpu;
    std::vector<cu_obj<cuVEC_VC<float>>*> temperature_arrays_gpu;

    SHeatCUDA(MeshOwner* pSMesh_, SHeat* pSHeat_);
    ~SHeatCUDA() override = default;

    // The CPU module's run start (its refusal first), then the flags of its temperatures given to
    // the device temperatures (code 8 when a copy fails) and the contacts taken over (code 6 when
    // their device arrays cannot be had).
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    // the heat clock of the CPU module, with the device temperatures
    void UpdateField() override;

    // advances every heat mesh over an interval (s) in heat steps of the CPU module's heat_dT
    // (as floats) and the remainder, the heat of the contacts in each
    void advance(double interval);

    // The device temperatures of every heat mesh (Temp, Temp_l and the remainders of their
    // compensated sums) kept before an advance, and put back; false when they could not be kept.
    bool keep_temperatures();
    void put_back_temperatures();

private:
    // per heat mesh, the temperatures kept (same order)
    struct KeptDeviceTemperature {
        cu_arr<float> T, T_l;
        cu_arr<double> remainder, lattice_remainder;
    };
    std::vector<std::unique_ptr<KeptDeviceTemperature>> kept;

    // per heat mesh, its contact cells on the device (the CPU module's contacts): the cells, the
    // offsets of their faces, the faces, the covered part of each face of their boxes, and per
    // step K, rho c and the contact rate
    struct DeviceContacts {
        std::size_t count = 0;
        cu_arr<int> cells, offsets;
        cu_arr<heat_contact::Link> links;
        cu_arr<double> covered;
        cu_arr<float> K, rho_c;
        cu_arr<double> rate;
    };
    std::vector<std::unique_ptr<DeviceContacts>> device_contacts;
    // what the contact kernels read of every heat mesh (HeatContactMeshCUDA), and its host copy
    cu_arr<HeatContactMeshCUDA> contact_meshes;
    std::vector<HeatContactMeshCUDA> contact_meshes_host;

    void build_lists();
    // the CPU module's contacts taken to the device; false when memory failed
    bool upload_contacts();
    // the device records of the meshes written again where an array moved (a remainder resized)
    bool refresh_contact_meshes();
    // the contact rates from the temperatures before a step, and the rates added after it
    void contact_rates();
    void add_contact_rates(float dT);
};

// the contact kernels' launchers (SHeatCUDA.cu): K and rho c at the contact cells of one mesh
// (through its contact record), the contact rate of each of them, and T += dT rate there
void HeatCUDA_ContactParameters(std::size_t count, cu_ptr<HeatCUDA_CMBND> record, cu_ptr<int> cells, cu_ptr<float> K, cu_ptr<float> rho_c,
                                bool two_temperature);
void HeatCUDA_ContactRates(std::size_t count, cu_ptr<HeatContactMeshCUDA> meshes, int mesh, cu_ptr<int> cells, cu_ptr<int> offsets,
                           cu_ptr<heat_contact::Link> links, cu_ptr<double> covered, cu_ptr<float> rho_c, cu_ptr<double> rate);
void HeatCUDA_AddContactRates(std::size_t count, cu_ptr<cuVEC_VC<float>> Temp, cu_ptr<double> remainder, cu_ptr<int> cells, cu_ptr<double> rate,
                              float dT);
