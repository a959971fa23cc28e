#pragma once

// The applied field's energy change at one moment on the device, by the rule of the CPU module's
// GetEnergyChange in single precision: the field array the applied-field twin publishes in the
// mesh record where the field comes from an equation or an array (its values hold cHa already),
// else the uniform field Ha times cHa (nothing for a uniform field below 1e-12 or without the
// twin). Included by ManagedAtom_MeshCUDA_EnergyChange.h, where the record is complete.

#if defined(TAVIK_DEVICE_CODE)

namespace atom_zeeman_cuda {

__device__ inline float energy_change(const ManagedAtom_MeshCUDA& mesh, int idx, const cuReal3& Mnew, const cuReal3* Ha)
{
    const cuVEC<cuReal3>* Havec = mesh.pHavec;
    if (!Havec) return mesh.Get_Atomistic_EnergyChange_SC_ZeemanCUDA(idx, Mnew, Ha);
    const cuVEC_VC<cuReal3>& M1 = *mesh.pM1;
    if (!(M1.ngbrFlags[idx] & NGBR_NOTEMPTY) || Havec->n.dim() != M1.n.dim()) return 0.0f;
    const cuReal3 H = Havec->quantity[idx];
    return managed_atom_mesh_detail::moment_change(M1.quantity[idx], Mnew,
                                                   [&H](const cuReal3& m) { return -atom_module::muB_mu0<float> * (m * H); });
}

} // namespace atom_zeeman_cuda

#endif
