#pragma once

// SHeatCUDA: the GPU twin of the super-mesh heat module. After each completed solver time step
// it integrates the heat equation of every heat mesh on the device over that interval, in steps
// of the CPU module's heat_dT plus a final remainder, and after every step sets the temperature
// of the cells at contacts between meshes from continuity of temperature and heat flux (one
// kernel per contact). The contacts themselves, the step and the interval are the CPU module's.

#include <cstddef>
#include <memory>
#include <vector>

#include "core/ErrorRecord.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "meshes/ModulesCUDA.h"
#include "transport/HeatCUDA_CMBND.h"
#include "transport/TransportCUDA.h"

class SHeat;
class MeshOwner;
class HeatBaseCUDA;

class SHeatCUDA : public ModulesCUDA {
public:
    SHeat* pSHeat;
    MeshOwner* pSMesh;
    // per heat mesh, its contacts (as primary) in single precision, in the CPU module's order
    std::vector<std::vector<TransportContactCUDA>> contacts_host;
    // the heat twin and the device temperature of every heat mesh, in the CPU module's order
    std::vector<HeatBaseCUDA*> heat_modules_gpu;
    std::vector<cu_obj<cuVEC_VC<float>>*> temperature_arrays_gpu;

    SHeatCUDA(MeshOwner* pSMesh_, SHeat* pSHeat_);
    ~SHeatCUDA() override = default;

    // The CPU module's run start (its refusal first), then the composite-media flags it set
    // given to the device temperatures (code 8 when a copy fails) and the contacts taken over.
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    // the heat clock of the CPU module, with the device temperatures
    void UpdateField() override;

    // advances every heat mesh over an interval (s) in heat steps of the CPU module's heat_dT
    // (as floats) and the remainder, contacts set after each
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

    void build_lists();
    // the continuity step of every contact
    void set_cmbnd(float stage_time);
};

// The continuity step of one contact: the primary's contact cells of Tpri set from the
// secondary's Tsec and the callbacks of both sides, both temperatures read with the remainders
// of their compensated sums and the primary's contact cells given theirs (a null remainder: the
// float values alone) (SHeatCUDA.cu)
void HeatCUDA_SetCMBND(cu_ptr<cuVEC_VC<float>> Tsec, cu_ptr<cuVEC_VC<float>> Tpri, cu_ptr<HeatCUDA_CMBND> sec, cu_ptr<HeatCUDA_CMBND> pri,
                       const TransportContactCUDA& contact, cu_ptr<double> remainder_sec, cu_ptr<double> remainder_pri, float stage_time);
