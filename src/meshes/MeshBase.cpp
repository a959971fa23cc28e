/*
 * Holds the parts every mesh kind shares: identity, the owned module list, and the temperature,
 * parameter, Monte Carlo and profile helpers. Modules live in pMod under their ids; an update
 * first applies the temperature equation, then walks the list, adding up energies on the CPU or
 * driving each module's GPU twin. Queries by module type go through exclusiveModules, where the
 * first set member of a group answers for that group. Stage time, cone limits and the mesh name
 * come from the owner pSMesh, with fallbacks when it is null. Creation failures gather in
 * error_on_create.
 */
#include "meshes/MeshBase.h"
#include "meshes/ModulesCUDA.h"

#include "meshes/SimulationSharedData.h"
#include "services/OVF2.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include <omp.h>

namespace {

// the 32-bit millisecond tick that seeds the per-thread generators
std::uint32_t tick_count()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The tolerance is absolute, so it suits comparing coordinates but does not scale with the size of
// the numbers.
bool near(double a, double b) { return std::fabs(a - b) < TOLERANCE_D; }

// The id of a new mesh: the counter's next value. Ids never wrap: at the largest int no further
// id exists and the mesh gets 0, which no mesh holds, with a creation error.
int take_next_mesh_id(int& counter, ErrorRecord& error)
{
    // A negative counter restarts at zero, so the id handed out is 1 and 0 stays free to mean no
    // id.
    if (counter < 0) counter = 0;
    if (counter == std::numeric_limits<int>::max()) {
        error.set_error(ERRCODE_FAILED);
        return 0;
    }
    return ++counter;
}

}  // namespace

// The initialiser of meshId writes to error_on_create, which works because the header declares
// error_on_create first and members are constructed in declaration order. Moving that declaration
// below meshId would write to an unconstructed record.
MeshBase::MeshBase(int meshType_, MeshOwner* pSMesh_)
    : SimulationSharedData(false), meshType(meshType_), meshId(take_next_mesh_id(meshIdCounter, error_on_create)),
      pSMesh(pSMesh_)
{
    OmpThreads = std::max(1, omp_get_num_procs());
    const std::uint32_t tick = tick_count();
    prng_seeds.resize(OmpThreads);
    // Each thread gets its own multiple of the tick: a tick of 1000 gives 1000, 2000, 3000 and so
    // on. The product is taken in unsigned arithmetic, where overflow wraps instead of being
    // undefined.
    for (int i = 0; i < OmpThreads; i++)
        prng_seeds[i] = static_cast<int>(static_cast<std::uint32_t>(i + 1) * tick);
}

MeshBase::~MeshBase()
{
    // the mesh kinds delete their modules and GPU twin first; anything left goes here
    pMod.clear_delete();
}

const std::vector<std::string>& schema_module_classes(std::string_view mesh_class_name)
{
    // Static, because the function returns a reference and the empty result must outlive the call.
    static const std::vector<std::string> none;
    const SavedClassSchema* c = find_saved_class_schema(mesh_class_name);
    return c ? c->derived_types : none;
}

const std::vector<std::string>& MeshBase::saved_module_classes() const { return schema_module_classes(saved_class_name()); }

std::string MeshBase::GetMeshName() const { return pSMesh ? pSMesh->GetMeshNameFromId(meshId) : std::string(); }

bool MeshBase::is_whole_mesh(const Rect& rel_rect) const
{
    // The comparison is in relative coordinates. For a mesh lying from 20 nm to 120 nm along x, a
    // rectangle from 0 to 100 nm matches on that axis, while one from 20 nm to 120 nm does not.
    if (rel_rect.is_null()) return true;
    DBL3 size = meshRect.size();
    return near(rel_rect.s.x, 0.0) && near(rel_rect.s.y, 0.0) && near(rel_rect.s.z, 0.0) && near(rel_rect.e.x, size.x) &&
           near(rel_rect.e.y, size.y) && near(rel_rect.e.z, size.z);
}

// An id with no set replacement comes back unchanged, whether or not its own module is set, so the
// -1 and 0 that mean nothing is shown pass straight through.
int MeshBase::shown_module(int moduleID) const
{
    if (moduleID == MOD_EXCHANGE) {
        for (int variant : {MOD_DMEXCHANGE, MOD_IDMEXCHANGE, MOD_VIDMEXCHANGE})
            if (IsModuleSet(variant)) return variant;
    }
    else if (moduleID == MOD_DEMAG && IsModuleSet(MOD_SDEMAG_DEMAG)) {
        return MOD_SDEMAG_DEMAG;
    }
    return moduleID;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Module list

void MeshBase::delete_module_at(int index)
{
    if (index < 0 || index >= pMod.size()) return;
    delete pMod[index];
    // The module is still listed while its destructor runs; clearing the slot afterwards keeps a
    // dangling pointer out of the list during the erase.
    pMod[index] = nullptr;
    // erase frees the id slot, moves the later items down and trims the id's free slots
    pMod.erase(index);
}

void MeshBase::DelModule(int moduleID)
{
    while (IsModuleSet(moduleID)) delete_module_at(pMod.get_index_from_id(LUTId(moduleID, 0)));
    // items added with force_add sit at higher minor ids
    for (int i = pMod.size() - 1; i >= 0; i--)
        if (pMod.get_id_from_index(i).x == moduleID) delete_module_at(i);
}

void MeshBase::DelModuleObject(Modules* pModule)
{
    for (int i = 0; i < pMod.size(); i++)
        if (pMod[i] == pModule) {
            // The erase shifts the later items down, so the loop must end here and not go on with
            // the old index. A pointer that is not in the list leaves everything as it was.
            delete_module_at(i);
            return;
        }
}

void MeshBase::check_loaded_id_counter()
{
    constexpr int largest = std::numeric_limits<int>::max();
    // Equality is accepted because this mesh may hold the last id handed out. With id 5, a counter
    // of 5 or 7 passes, while 3 is refused and becomes 5, so the next mesh gets 6.
    if (meshId > 0 && meshIdCounter >= meshId && meshIdCounter < largest) return;
    error_on_create += ErrorRecord("MeshBase::check_loaded_id_counter").set_error(ERRCODE_FILE_LOAD);
    // An id that is itself unusable cannot serve as the counter, so counting restarts from 0.
    meshIdCounter = meshId > 0 && meshId < largest ? meshId : 0;
}

ErrorRecord MeshBase::CollectCreationErrors()
{
    // An error already in the mesh's record stops the loop before any module is looked at. A
    // module's warning is taken but does not stop the search, so a later warning or error replaces
    // it.
    for (int i = 0; i < pMod.size() && !error_on_create.error_code; i++) {
        if (pMod[i] && (pMod[i]->error_on_create.error_code || pMod[i]->error_on_create.warning_code))
            error_on_create = pMod[i]->error_on_create;
    }
    return error_on_create;
}

ErrorRecord MeshBase::InitializeAllModules()
{
    ErrorRecord error("MeshBase(" + GetMeshName() + ")");
    for (int i = 0; i < pMod.size(); i++) {
        if (!pMod[i]) continue;
        error = pMod[i]->Initialize();
        // Modules after the failing one are not initialised by this call.
        if (error.error_code) return error;
    }
    return error;
}

ErrorRecord MeshBase::InitializeAllModules_CUDA()
{
    ErrorRecord error("MeshBase(" + GetMeshName() + ")");
    for (int i = 0; i < pMod.size(); i++) {
        // Modules without a GPU twin are passed over, not treated as errors.
        if (!pMod[i] || !pMod[i]->pModuleCUDA) continue;
        error = pMod[i]->pModuleCUDA->Initialize();
        if (error.error_code) return error;
    }
    return error;
}

double MeshBase::UpdateModules()
{
    // The temperature is set before any module runs, so that all of them compute their fields at
    // the same stage temperature. The false argument is clear_equation: with its default of true,
    // setting a value would drop the equation being evaluated.
    if (T_equation.is_set()) SetBaseTemperature(T_equation.evaluate(GetStageTime()), false);
    double energy = 0.0;
    for (int i = 0; i < pMod.size(); i++)
        if (pMod[i]) energy += pMod[i]->UpdateField();
    return energy;
}

void MeshBase::UpdateModules_CUDA()
{
    // Same order as in UpdateModules, but no energy is summed or returned here.
    if (T_equation.is_set()) SetBaseTemperature(T_equation.evaluate(GetStageTime()), false);
    for (int i = 0; i < pMod.size(); i++) {
        if (pMod[i] && pMod[i]->pModuleCUDA) pMod[i]->pModuleCUDA->UpdateField();
    }
}

double MeshBase::GetEnergyDensity(int moduleType, Rect& rel_rect)
{
    const bool whole = is_whole_mesh(rel_rect);
    // The whole mesh is answered from the module's GetEnergy; only a partial rectangle asks for an
    // evaluation over that region.
    auto density = [&](Modules* m) { return whole ? m->GetEnergy() : m->GetEnergyDensity(rel_rect); };

    if (moduleType == MOD_ALL) {
        double sum = 0.0;
        for (int i = 0; i < pMod.size(); i++)
            if (pMod[i]) sum += density(pMod[i]);
        return sum;
    }
    // The id selects a group, not one module: if another member of the group is set, its energy
    // density is returned. An id in no group and a group with nothing set both give 0.
    int g = module_group_index_of(moduleType);
    if (g < 0) return 0.0;
    for (int id : exclusiveModules[g])
        if (IsModuleSet(id)) return density(pMod.get_by_major_id(id));
    return 0.0;
}

DBL3 MeshBase::GetModuleTorque(int moduleType, Rect& rel_rect)
{
    // rel_rect is the caller's object, so a null rectangle passed in holds the whole mesh's
    // rectangle on return.
    if (rel_rect.is_null()) rel_rect = whole_mesh_rect();
    // MOD_ALL yields -1 here, so the torque is zero; unlike the energy density, torques are not
    // summed over modules.
    const int id = GetModuleOfGroup(moduleType);
    return id >= 0 ? pMod.get_by_major_id(id)->GetTorque(rel_rect) : DBL3();
}

int MeshBase::GetModuleOfGroup(int moduleType) const
{
    if (moduleType == MOD_ALL) return -1;
    const int g = module_group_index_of(moduleType);
    if (g < 0) return -1;
    for (int id : exclusiveModules[g])
        if (IsModuleSet(id)) return id;
    return -1;
}

int MeshBase::module_group_index_of(int moduleID) const
{
    for (size_t g = 0; g < exclusiveModules.size(); g++)
        for (int id : exclusiveModules[g])
            if (id == moduleID) return (int)g;
    return -1;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Temperature and parameters

ErrorRecord MeshBase::SetBaseTemperatureEquation(std::string equation_text, int step)
{
    ErrorRecord error("Atom_Mesh");
    // With an equation already set, a non-zero step only updates the constant Ss and ignores
    // equation_text. Step 0 parses the text anew, with Ss starting at 0.
    if (T_equation.is_set() && step != 0) {
        T_equation.set_constant("Ss", step, true);
        UpdateTEquationUserConstants();
        return error;
    }
    UpdateTEquationUserConstants();
    if (!T_equation.make_from_string(equation_text, {{"Ss", 0.0}})) error.set_error(ERRCODE_INCORRECTSTRING);
    return error;
}

void MeshBase::UpdateTEquationUserConstants()
{
    if (userConstants.empty()) return;
    T_equation.set_userconstants(userconstant_pairs());
    T_equation.recompile();
}

bool MeshBase::UpdateParamsEquationConstants()
{
    bool ok = true;
    const DBL3 dims = meshRect.size();
    for (int i = 0; i < get_num_meshparams(); i++)
        ok &= update_meshparam_equations(get_meshparam_id_from_index(i), userConstants, dims);
    return ok;
}

bool MeshBase::update_meshparam_var()
{
    bool ok = true;
    for (int i = 0; i < get_num_meshparams(); i++) {
        int id = get_meshparam_id_from_index(i);
        // The qualified call selects the base class overload that works on one parameter. Each
        // parameter is given the cell size of the grid it belongs to.
        ok &= MeshParamsBase::update_meshparam_var(id, get_paramtype_cellsize(id), meshRect);
    }
    return ok;
}

DBL3 MeshBase::get_paramtype_cellsize(int paramID) const
{
    const MeshParamDescriptor* d = get_meshparam_descriptor(paramID);
    // An unknown id falls back to the magnetic cell size, as do the parameter types without a case
    // below.
    if (!d) return h;
    switch (d->paramType) {
    case PARAMTYPE_ELECTRIC: return h_e;
    case PARAMTYPE_THERMAL: return h_t;
    case PARAMTYPE_MECHANICAL: return h_m;
    default: return h;
    }
}

ErrorRecord MeshBase::set_meshparam_var(int paramID, int generatorID, std::string generatorArgs, BitmapLoader bitmap_loader)
{
    ErrorRecord error("MeshBase::set_meshparam_var");
    error = MeshParamsBase::set_meshparam_var(paramID, generatorID, get_paramtype_cellsize(paramID), meshRect, generatorArgs,
                                              bitmap_loader);
    return error;
}

ErrorRecord MeshBase::set_meshparam_shape(int paramID, std::vector<ShapeSpec> shapes, std::string scaling_value)
{
    ErrorRecord error("MeshBase::set_meshparam_shape");
    error = MeshParamsBase::set_meshparam_shape(paramID, get_paramtype_cellsize(paramID), meshRect, shapes, scaling_value);
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Monte Carlo

void MeshBase::Set_MonteCarlo_Constrained(DBL3 cmc_n_)
{
    // A direction with all components below the tolerance means no constraint. It switches the
    // flag off and leaves cmc_n at its last direction.
    if (std::fabs(cmc_n_.x) >= TOLERANCE_D || std::fabs(cmc_n_.y) >= TOLERANCE_D || std::fabs(cmc_n_.z) >= TOLERANCE_D) {
        mc_constrain = true;
        cmc_n = cmc_n_;
    }
    else {
        mc_constrain = false;
    }
    // The twin is notified last, so the override reads the new flag and direction.
    if (pMeshBaseCUDA) cmc_n_changed();
}

// Clamps the mesh's own angle, whereas MonteCarlo_AdaptiveConeAngle changes the angle its caller
// passes in. Without an owner the limits are 1 to 180 degrees.
void MeshBase::MonteCarlo_ConeAngleInLimits()
{
    const DBL2 limits = pSMesh ? pSMesh->Get_MonteCarlo_ConeAngleLimits() : DBL2(1.0, 180.0);
    if (mc_cone_angledeg < limits.x) mc_cone_angledeg = limits.x;
    if (mc_cone_angledeg > limits.y) mc_cone_angledeg = limits.y;
}

void MeshBase::MonteCarlo_AdaptiveConeAngle(double& cone_angle, double target_acceptance)
{
    // Written as a negated range test so that NaN, which fails every comparison, also falls back
    // to 0.5.
    if (!(target_acceptance >= 0.0 && target_acceptance <= 1.0)) target_acceptance = 0.5;
    const DBL2 limits = pSMesh ? pSMesh->Get_MonteCarlo_ConeAngleLimits() : DBL2(1.0, 180.0);
    // Smaller trial rotations tend to be accepted more often, so a low rate narrows the cone. With
    // a target of 0.5 and a rate of 0.3, 30 degrees becomes 29; a rate equal to the target leaves
    // the angle alone.
    if (mc_acceptance_rate < target_acceptance) {
        cone_angle -= 1.0;
        if (cone_angle < limits.x) cone_angle = limits.x;
    }
    else if (mc_acceptance_rate > target_acceptance) {
        cone_angle += 1.0;
        if (cone_angle > limits.y) cone_angle = limits.y;
    }
}

void MeshBase::display_array_profile(VEC<DBL3>* vec, VEC<double>* sca, bool copied, DBL3 start, DBL3 end, double step,
                                     DBL3 stencil, std::vector<DBL3>*& pprofile_dbl3, std::vector<double>*& pprofile_dbl,
                                     bool do_average, bool read_average)
{
    // The profile is copied into a member of the mesh, so the returned pointer does not depend on
    // the array it was extracted from. The averaging flags play no part in this branch.
    if (copied) {
        if (vec) {
            profile_average_vec = vec->extract_profile(start, end, step, stencil);
            pprofile_dbl3 = &profile_average_vec;
        }
        else if (sca) {
            profile_average_sca = sca->extract_profile(start, end, step, stencil);
            pprofile_dbl = &profile_average_sca;
        }
        return;
    }

    if (vec) {
        if (read_average) {
            pprofile_dbl3 = &profile_average_vec;
            return;
        }
        std::vector<DBL3>& profile = vec->extract_profile(start, end, step, stencil);
        // Averaging leaves the output pointer untouched; a later call with read_average fetches
        // the result. After two profiles averaging 4 at a point, a third value of 7 gives (4 * 2 +
        // 7) / 3 = 5.
        if (do_average) average_mesh_profile(profile, profile_average_vec);
        else pprofile_dbl3 = &profile;
    }
    else if (sca) {
        if (read_average) {
            pprofile_dbl = &profile_average_sca;
            return;
        }
        std::vector<double>& profile = sca->extract_profile(start, end, step, stencil);
        if (do_average) average_mesh_profile(profile, profile_average_sca);
        else pprofile_dbl = &profile;
    }
}

ErrorRecord MeshBase::save_display_array(VEC<DBL3>* vec, VEC<double>* sca, const std::string& fileName,
                                         const std::string& ovf2_dataType)
{
    const std::string label = shared_tables::display_handle_of(displayedPhysicalQuantity);
    const std::string unit = shared_tables::display_unit_of(displayedPhysicalQuantity);
    OVF2 ovf2;
    if (vec) return ovf2.Write_OVF2_VEC(fileName, *vec, ovf2_dataType, 1.0, label, unit);
    // Reached when vec is null, so sca must then be non-null because it is dereferenced without a
    // check.
    return ovf2.Write_OVF2_SCA(fileName, *sca, ovf2_dataType, label, unit);
}
