/*
 * Mirrors the one-cell magnetisation of the CPU dipole on the GPU. The CPU mesh stays the source
 * of Ms, the geometry and the stray-field flag, which is reached through a pointer into that mesh,
 * so the twin must not be used after the mesh is gone. Changes of length are made on the device,
 * while changes of direction pass through the CPU array and are copied over.
 */
#include "meshes/DipoleMeshCUDA.h"

#include <cmath>

#include "meshes/DipoleMesh.h"

DipoleMeshCUDA::DipoleMeshCUDA(DipoleMesh* pMesh_)
    : MeshCUDA(pMesh_), pMesh(pMesh_), precalculate_strayfield(&pMesh_->recalculate_strayfield)
{
    // The copy comes first so that UpdateConfiguration finds a filled array and resizes it, which
    // keeps the direction the CPU mesh had.
    if (M.is_null() || !cuVEC_VC<cuReal3>::set_from_cpu(M.dev(), pMesh->M)) creation_failed();
    const ErrorRecord configured = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    if (configured.error_code) error_on_create.error_code = configured.error_code;
}

ErrorRecord DipoleMeshCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    ErrorRecord error(std::string("DipoleMeshCUDA"));
    if (M.is_null()) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    using VC = cuVEC_VC<cuReal3>;
    const cuReal3 h(pMesh->h);
    const cuRect rect(pMesh->meshRect);
    if (VC::get_n(M.dev()).dim() != 0) {
        if (!VC::resize(M.dev(), h, rect)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    else {
        using Mirror = decltype(Ms)::Mirror;
        // Reached when the device array has no cells; the length then comes from the device's own
        // copy of Ms, or is 0 without one.
        const float Ms_value = Ms.is_null() ? 0.0f : get_gpu_value(Ms.dev().member(&Mirror::current_value));
        if (!VC::assign(M.dev(), h, rect, cuReal3(-Ms_value, 0.0f, 0.0f))) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    RenormalizeDipole();
    return error;
}

float DipoleMeshCUDA::CheckMoveMesh(bool /*antisymmetric*/, double /*threshold*/) { return 0.0f; }

void DipoleMeshCUDA::RenormalizeDipole()
{
    float value = static_cast<float>(pMesh->Ms.current_value);
    // The average is taken over the device temperatures, but Ms is evaluated at it by the CPU
    // parameter.
    if (pMesh->Temp.linear_size() && !Temp.is_null())
        value = static_cast<float>(pMesh->Ms.get(cuVEC_VC<float>::average_nonempty(Temp.dev(), cuRect())));
    if (!M.is_null()) cuVEC_VC<cuReal3>::renormalize(M.dev(), value);
    *precalculate_strayfield = true;
}

void DipoleMeshCUDA::SetMagAngle(float polar, float azimuth)
{
    if (!pMesh->M.linear_size()) return;
    const float Ms_value = static_cast<float>(pMesh->Ms.current_value);
    const double t = polar * 0.017453292519943295, p = azimuth * 0.017453292519943295;
    // Each component is narrowed to float before it is stored, so the CPU and device arrays hold
    // the same numbers.
    pMesh->M[0] = DBL3(static_cast<float>(std::sin(t) * std::cos(p) * Ms_value), static_cast<float>(std::sin(t) * std::sin(p) * Ms_value),
                       static_cast<float>(std::cos(t) * Ms_value));
    if (!M.is_null()) cuVEC_VC<cuReal3>::set_from_cpu(M.dev(), pMesh->M);
    *precalculate_strayfield = true;
}
