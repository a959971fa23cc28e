// The saved-class schema as data, and the comparison of a registration with it.

#include "state/SavedSchema.h"

namespace saved_schema_detail {
namespace {

// Builds one class entry from runs of members of one kind, in file order.
struct ClassBuilder {
    // The entry under construction. put() in build_schema moves it out, so a builder is spent once
    // its entry has been stored.
    SavedClassSchema c;
    explicit ClassBuilder(std::string name) { c.name = std::move(name); }
    // Appends one run of members that share a kind. The order of the calls, and of the names
    // inside a call, is the member order that schema_mismatch compares position by position. For
    // StageDescriptor, add("int", {"stageSetting"}).add("string", {"unit"}) puts stageSetting at
    // position 1 and unit at position 2. Returning the builder lets runs of different kinds be
    // chained without breaking that order.
    ClassBuilder& add(const std::string& kind, std::initializer_list<const char*> names)
    {
        // The name goes first and the kind second. Both are strings, so swapping them would still
        // compile and every comparison would then fail.
        for (const char* n : names) c.members.push_back({n, kind});
        return *this;
    }
    // Lists the classes that the polymorphic lists of the entry may hold. The order counts here
    // too: schema_mismatch compares the whole list with the registered one, so the same names in
    // another order are reported as a difference.
    ClassBuilder& derived(std::initializer_list<const char*> names)
    {
        for (const char* n : names) c.derived_types.emplace_back(n);
        return *this;
    }
};

// Shorthand for the kinds that recur below. The text after "nested " is spelled like the name of
// that class's own entry further down, with no space after a comma. Kinds and names are plain
// text, so an altered spelling is a different kind or class as far as the comparisons are
// concerned.
constexpr const char* MATP_D = "nested MatP<double,double>";
constexpr const char* MATP_D2 = "nested MatP<VAL2<double>,double>";
constexpr const char* MATP_D3 = "nested MatP<VAL3<double>,VAL3<double>>";
constexpr const char* VECVC_D = "nested VEC_VC<double>";
constexpr const char* VECVC_D3 = "nested VEC_VC<VAL3<double>>";
constexpr const char* TEQ_1 = "nested TEquation<double>";
constexpr const char* TEQ_4 = "nested TEquation<double,double,double,double>";

// The nine int members that open every mesh but the dipole mesh (which has the first seven).
ClassBuilder& mesh_head(ClassBuilder& b, bool with_module_display)
{
    // These seven are common to every mesh entry. Inserting a name here shifts all later positions
    // in each of them.
    b.add("int", {"meshType", "meshIdCounter", "meshId", "displayedPhysicalQuantity", "displayedBackgroundPhysicalQuantity",
                  "vec3rep", "displayedParamVar"});
    // The two display members sit between the common seven and meshRect. With them meshRect is the
    // tenth member of the entry, without them the eighth.
    if (with_module_display) b.add("int", {"Module_Heff_Display", "Module_Energy_Display"});
    return b.add("Rect", {"meshRect"});
}

// Adds grid members whose kinds alternate, so a caller gives names only. Names must come in pairs:
// after an odd one out, the next name in the same call would take the wrong kind.
ClassBuilder& cells(ClassBuilder& b, std::initializer_list<const char*> pairs)
{
    // pairs of names: n-like (VAL3<size_t>), then h-like (VAL3<double>)
    bool first = true;
    // Each name is added as a run of its own because the kind flips at every step: {"n", "h",
    // "n_e", "h_e"} becomes VAL3<size_t>, VAL3<double>, VAL3<size_t>, VAL3<double>. The flag
    // starts afresh with each call, which lets SuperMesh place a Rect between two calls.
    for (const char* n : pairs) {
        b.add(first ? "VAL3<size_t>" : "VAL3<double>", {n});
        first = !first;
    }
    return b;
}

// The members of a magnetic mesh between its module list and its material parameters.
ClassBuilder& magnetic_middle(ClassBuilder& b)
{
    // The bool members are split over several runs because members of other kinds stand between
    // them. Merging the runs would change the positions. FMesh, AFMesh and Atom_Mesh_Cubic all
    // take this block, so an edit here alters the three together.
    b.add("bool", {"exclude_from_multiconvdemag", "move_mesh_trigger"});
    b.add("nested SkyrmionTrack", {"skyShift"});
    b.add("bool", {"exchange_couple_to_meshes"});
    b.add("double", {"mc_cone_angledeg", "mc_acceptance_rate"});
    b.add("bool", {"mc_parallel", "mc_disabled", "mc_constrain"});
    return b.add("VAL3<double>", {"cmc_n"});
}

// Describes one cell array class. The cell text is pasted into the kinds of the members that hold
// cell values: "VAL3<float>" gives "vector<VAL3<float>>" for quantity. The other kinds are fixed,
// so h and the robin members stay double even in the float entries.
ClassBuilder& vec_vc(ClassBuilder& b, const std::string& cell)
{
    b.add("VAL3<size_t>", {"n"}).add("VAL3<double>", {"h"}).add("Rect", {"rect"});
    b.add("vector<" + cell + ">", {"quantity"});
    b.add("vector<int>", {"ngbrFlags", "ngbrFlags2"});
    b.add("int", {"nonempty_cells"});
    // The direction order differs between the two groups: the dirichlet names run nx, px, while
    // the robin names below run px, nx. This is the registered order and must not be evened out on
    // one side only.
    b.add("vector<" + cell + ">", {"dirichlet_nx", "dirichlet_px", "dirichlet_ny", "dirichlet_py", "dirichlet_nz", "dirichlet_pz"});
    b.add("VAL2<double>", {"robin_px", "robin_nx", "robin_py", "robin_ny", "robin_pz", "robin_nz", "robin_v"});
    b.add("VAL3<double>", {"shift_debt"});
    return b.add("int", {"pbc_x", "pbc_y", "pbc_z"});
}

// Takes two kinds because the value and its spatial scaling need not have the same type:
// MatP<VAL2<double>,double> has VAL2<double> values but a VEC<double> s_scaling. The temperature
// scaling vectors are double in all three entries.
ClassBuilder& matp(ClassBuilder& b, const std::string& value_kind, const std::string& scaling_kind)
{
    b.add(value_kind, {"value_at_0K", "current_value"});
    b.add("vector<double>", {"t_scaling", "t_scaling_y", "t_scaling_z"});
    b.add(scaling_kind, {"s_scaling"});
    b.add("string", {"t_scaling_info"});
    b.add("int", {"s_scaling_type"});
    b.add("string", {"s_scaling_info"});
    // The two equations differ in kind: the temperature one is the single-argument TEquation, the
    // spatial one has four arguments.
    b.add(TEQ_1, {"Tscaling_eq"});
    return b.add(TEQ_4, {"Sscaling_eq"});
}

// Builds the whole table, one block per class or group of classes with a common layout. The order
// of members within an entry matters. The order of the entries does not, as lookup goes by name,
// provided that no name is entered twice: the first would hide the second.
std::vector<SavedClassSchema> build_schema()
{
    std::vector<SavedClassSchema> all;
    // Moves the finished entry into the table. It takes the builder by reference, so it needs a
    // named one; each block or loop pass makes its own and does not use it again after this call.
    auto put = [&all](ClassBuilder& b) { all.push_back(std::move(b.c)); };

    // The root and the schedule.
    {
        ClassBuilder b("Simulation");
        b.add("nested TavikDisplay", {"TD"});
        b.add("string", {"directory", "savedataFile", "imageSaveFileBase", "currentSimulationFile"});
        b.add("bool", {"appendToDataFile", "saveDataFlag", "saveImageFlag"});
        b.add("int", {"dataprecision", "savedata_diskbuffer_size"});
        // The element class is named inside the kind. A registration that reports just
        // "vector_lut<nested>" still agrees with this, by the rule in saved_kind_matches.
        b.add("vector_lut<nested DatumConfig>", {"saveDataList", "dataBoxList"});
        b.add("VAL2<int>", {"stage_step"});
        b.add("vector_lut<nested StageConfig>", {"simStages"});
        b.add("int", {"iterUpdate"});
        b.add("bool", {"autocomplete"});
        b.add("nested SuperMesh", {"SMesh"});
        b.add("bool", {"cudaEnabled"});
        b.add("int", {"cudaDeviceSelect"});
        b.add("bool", {"shape_change_individual", "static_transport_solver", "disabled_transport_solver"});
        b.add("VAL4<double>", {"image_cropping"});
        b.add("VAL2<double>", {"displayTransparency", "displayThresholds"});
        b.add("int", {"displayThresholdTrigger"});
        b.add("VAL3<double>", {"shape_rotation"});
        b.add("VAL3<int>", {"shape_repetitions"});
        b.add("VAL3<double>", {"shape_displacement"});
        b.add("string", {"shape_method"});
        b.add("vector_key<double>", {"userConstants"});
        b.add("vector<string>", {"command_buffer"});
        put(b);
    }
    {
        ClassBuilder b("StageConfig");
        // Each descriptor is followed directly by its value of kind Any, and meshName stands
        // between the second and third pairs. The chained calls keep that interleaving.
        b.add("nested StageDescriptor", {"stageDescriptor"}).add("Any", {"setValue"});
        b.add("nested StageStopDescriptor", {"stopDescriptor"}).add("Any", {"stopValue"});
        b.add("string", {"meshName"});
        b.add("nested DataSaveDescriptor", {"dataSaveDescriptor"}).add("Any", {"dsaveValue"});
        put(b);
    }
    {
        ClassBuilder b("StageDescriptor");
        b.add("int", {"stageSetting"}).add("string", {"unit"}).add("bool", {"meshless", "invisible"});
        put(b);
    }
    {
        ClassBuilder b("StageStopDescriptor");
        b.add("int", {"stopCondition"}).add("string", {"unit"});
        put(b);
    }
    {
        ClassBuilder b("DataSaveDescriptor");
        b.add("int", {"dataSaveType"}).add("string", {"unit"});
        put(b);
    }
    {
        ClassBuilder b("DatumConfig");
        b.add("int", {"datumId"}).add("string", {"meshName"}).add("Rect", {"rectangle"});
        put(b);
    }

    // The super-mesh and the solvers.
    {
        ClassBuilder b("SuperMesh");
        // An entry has a single list of derived classes, so this one covers both pMesh and pSMod:
        // mesh classes and super-mesh modules stand side by side.
        b.derived({"FMesh", "DipoleMesh", "MetalMesh", "InsulatorMesh", "AFMesh", "Atom_Mesh_Cubic", "SDemag", "StrayField",
                   "STransport", "Oersted", "SHeat"});
        b.add("int", {"displayedPhysicalQuantity", "vec3rep"});
        cells(b, {"n_fm", "h_fm"}).add("Rect", {"sMeshRect_fm"});
        cells(b, {"n_e", "h_e"}).add("Rect", {"sMeshRect_e"});
        b.add("nested ODECommon", {"odeSolver"}).add("nested Atom_ODECommon", {"atom_odeSolver"});
        b.add("vector_key<pointer>", {"pMesh"}).add("vector_lut<pointer>", {"pSMod"});
        b.add("string", {"activeMeshName", "superMeshHandle"});
        b.add("bool", {"scale_rects", "coupled_dipoles"});
        b.add("int", {"dwpos_component"});
        b.add("bool", {"kernel_initialize_on_gpu", "computefields_if_MC"});
        b.add("VAL2<double>", {"cone_angle_minmax"});
        put(b);
    }
    // Both solvers share the first 27 members. The three extra ones of ODECommon come last, so the
    // shared positions are the same in both entries. The name is turned into a std::string for the
    // test below because comparing two const char* would compare addresses, not text.
    for (const char* ode : {"ODECommon", "Atom_ODECommon"}) {
        ClassBuilder b(ode);
        b.add("int", {"iteration", "stageiteration"});
        b.add("double", {"time", "stagetime", "mxh", "dmdt"});
        b.add("int", {"setODE", "evalMethod"});
        b.add("double", {"dT", "dTstoch", "time_stoch"});
        b.add("bool", {"link_dTstoch"});
        b.add("double", {"dTspeedup", "time_speedup"});
        b.add("bool", {"link_dTspeedup"});
        b.add("double", {"err_high_fail", "err_high", "err_low", "dT_increase", "dT_min", "dT_max"});
        b.add("int", {"eval_method_order", "use_evaluation_speedup"});
        b.add("bool", {"moving_mesh", "moving_mesh_antisymmetric"});
        b.add("double", {"moving_mesh_threshold", "moving_mesh_dwshift"});
        // the monitors of the state measured at rest, which the micromagnetic solver keeps
        if (std::string(ode) == "ODECommon") b.add("double", {"mxh_at_rest", "dmdt_at_rest", "dT_at_rest"});
        put(b);
    }

    // The meshes. Besides the members every file has held, the parameters that a mesh type
    // offers are saved under their parameters' saved names: J1 and J2 of the antiferromagnetic
    // mesh, shc_e and G_e of the dipole mesh, grel and Js of the atomistic mesh.
    {
        ClassBuilder b("FMesh");
        // The classes that may stand in pMod. Each name also has an entry of its own below, even
        // where that class saves no members.
        b.derived({"Demag_N", "Demag", "SDemag_Demag", "Exch_6ngbr_Neu", "DMExchange", "iDMExchange", "viDMExchange",
                   "SurfExchange", "Zeeman", "MOptical", "MElastic", "Roughness", "Anisotropy_Uniaxial", "Anisotropy_Cubic",
                   "Anisotropy_Biaxial", "Anisotropy_Tensorial", "Transport", "Heat", "SOTField", "STField"});
        mesh_head(b, true);
        cells(b, {"n", "h", "n_e", "h_e", "n_t", "h_t", "n_m", "h_m", "n_s", "h_s"});
        b.add("bool", {"link_stochastic"});
        // The runs switch between vector and scalar arrays because the file order does: M, then V,
        // then E and S, then elC, Temp and Temp_l. Grouping them by kind would be shorter but
        // would move members.
        b.add(VECVC_D3, {"M"}).add(VECVC_D, {"V"}).add(VECVC_D3, {"E", "S"}).add(VECVC_D, {"elC", "Temp", "Temp_l"});
        b.add(VECVC_D3, {"u_disp", "strain_diag", "strain_odiag"});
        b.add("vector_lut<pointer>", {"pMod"});
        magnetic_middle(b);
        // From here to the end of the entry come mostly material parameters. The kind shows the
        // type of the value held: one number, a pair (Nxy) or a vector with vector scaling
        // (D_dir).
        b.add(MATP_D, {"grel", "alpha", "Ms"}).add(MATP_D2, {"Nxy"}).add(MATP_D, {"A", "D"}).add(MATP_D3, {"D_dir"});
        b.add(MATP_D, {"J1", "J2", "K1", "K2", "K3"}).add(MATP_D3, {"mcanis_ea1", "mcanis_ea2", "mcanis_ea3"});
        b.add("vector<VAL4<double>>", {"Kt"});
        b.add(MATP_D, {"susrel", "susprel", "cHA", "cHmo", "elecCond", "amrPercentage", "P", "beta", "De", "n_density", "SHA",
                       "flSOT"});
        b.add(MATP_D2, {"STq", "STa"}).add(MATP_D3, {"STp"});
        b.add(MATP_D, {"betaD", "l_sf", "l_ex", "l_ph"}).add(MATP_D2, {"Gi", "Gmix"});
        b.add(MATP_D, {"ts_eff", "tsi_eff", "pump_eff", "cpump_eff", "the_eff"});
        b.add("double", {"base_temperature"}).add(TEQ_1, {"T_equation"}).add("double", {"T_Curie"});
        b.add(MATP_D, {"T_Curie_material", "atomic_moment", "density"}).add(MATP_D2, {"MEc"});
        b.add(MATP_D, {"Ym", "Pr", "thermCond", "shc", "shc_e", "G_e", "cT", "Q", "lambda", "cTsig"});
        b.add(MATP_D3, {"dTsig"});
        put(b);
    }
    {
        ClassBuilder b("AFMesh");
        // Close to the FMesh list but not equal to it: SurfExchange_AFM takes the place of
        // SurfExchange, and MElastic and STField are absent. A module added to one mesh is not
        // thereby accepted by the other.
        b.derived({"Demag_N", "Demag", "SDemag_Demag", "Exch_6ngbr_Neu", "DMExchange", "iDMExchange", "viDMExchange",
                   "SurfExchange_AFM", "Zeeman", "MOptical", "Roughness", "Anisotropy_Uniaxial", "Anisotropy_Cubic",
                   "Anisotropy_Biaxial", "Anisotropy_Tensorial", "Transport", "Heat", "SOTField"});
        mesh_head(b, true);
        cells(b, {"n", "h", "n_e", "h_e", "n_t", "h_t", "n_m", "h_m", "n_s", "h_s"});
        b.add("bool", {"link_stochastic"});
        b.add(VECVC_D3, {"M", "M2"}).add(VECVC_D, {"V"}).add(VECVC_D3, {"E"}).add(VECVC_D, {"elC", "Temp", "Temp_l"});
        b.add("vector_lut<pointer>", {"pMod"});
        magnetic_middle(b);
        // Many parameters that are single numbers in FMesh are pairs here and have the suffix
        // _AFM, such as Ms against Ms_AFM. Others keep their name and kind, among them Nxy, J1 and
        // J2, so the kind has to be checked member by member.
        b.add(MATP_D2, {"grel_AFM", "alpha_AFM", "Ms_AFM", "Nxy", "A_AFM", "Ah", "Anh", "D_AFM"});
        b.add(MATP_D, {"Dh"}).add(MATP_D3, {"dh_dir", "D_dir"});
        b.add(MATP_D2, {"tau_ii", "tau_ij"});
        b.add(MATP_D, {"J1", "J2"});
        b.add(MATP_D2, {"K1_AFM", "K2_AFM", "K3_AFM"});
        b.add(MATP_D3, {"mcanis_ea1", "mcanis_ea2", "mcanis_ea3"});
        b.add("vector<VAL4<double>>", {"Kt", "Kt2"});
        b.add(MATP_D2, {"susrel_AFM"});
        b.add(MATP_D, {"cHA", "cHmo", "elecCond", "P", "beta", "SHA", "flSOT"}).add(MATP_D3, {"STp"});
        b.add("double", {"base_temperature"}).add(TEQ_1, {"T_equation"}).add("double", {"T_Curie"});
        b.add(MATP_D, {"T_Curie_material"}).add(MATP_D2, {"atomic_moment_AFM"});
        b.add(MATP_D, {"density", "thermCond", "shc", "shc_e", "G_e", "cT", "Q"});
        put(b);
    }
    {
        ClassBuilder b("DipoleMesh");
        b.derived({"Transport", "Heat"});
        // Without the two module display members, meshRect and everything after it stand two
        // positions earlier than in the other mesh entries. This entry also has neither
        // link_stochastic nor the magnetic_middle block.
        mesh_head(b, false);
        cells(b, {"n", "h", "n_e", "h_e", "n_t", "h_t"});
        b.add(VECVC_D3, {"M"}).add(VECVC_D, {"V"}).add(VECVC_D3, {"S"}).add(VECVC_D, {"elC", "Temp"});
        b.add("vector_lut<pointer>", {"pMod"});
        b.add(MATP_D, {"Ms", "elecCond", "amrPercentage", "P", "De", "n_density", "betaD", "l_sf", "l_ex", "l_ph"});
        b.add(MATP_D2, {"Gi", "Gmix"});
        b.add("double", {"base_temperature"}).add(TEQ_1, {"T_equation"}).add("double", {"T_Curie"});
        b.add(MATP_D, {"T_Curie_material", "thermCond", "density", "shc", "shc_e", "G_e", "cT", "Q"});
        put(b);
    }
    {
        ClassBuilder b("MetalMesh");
        b.derived({"Transport", "Heat"});
        mesh_head(b, true);
        // There is no n, h pair here: the grids start with n_e. The kinds still come out right,
        // since cells() looks only at the position of a name within the call.
        cells(b, {"n_e", "h_e", "n_t", "h_t", "n_m", "h_m"});
        b.add(VECVC_D, {"V"}).add(VECVC_D3, {"E", "S"}).add(VECVC_D, {"elC", "Temp", "Temp_l"});
        b.add("vector_lut<pointer>", {"pMod"});
        b.add(MATP_D, {"elecCond", "De", "n_density", "SHA", "iSHA", "l_sf"}).add(MATP_D2, {"Gi", "Gmix"});
        b.add("double", {"base_temperature"}).add(TEQ_1, {"T_equation"});
        b.add(MATP_D, {"thermCond", "density", "shc", "shc_e", "G_e", "cT", "Q"});
        put(b);
    }
    {
        ClassBuilder b("InsulatorMesh");
        b.derived({"Heat"});
        mesh_head(b, true);
        cells(b, {"n_t", "h_t", "n_m", "h_m"});
        b.add(VECVC_D, {"Temp"});
        b.add("vector_lut<pointer>", {"pMod"});
        // T_Curie does not follow T_equation here, nor in the MetalMesh and Atom_Mesh_Cubic
        // entries; FMesh, AFMesh and DipoleMesh have it.
        b.add("double", {"base_temperature"}).add(TEQ_1, {"T_equation"});
        b.add(MATP_D, {"thermCond", "density", "shc", "cT", "Q"});
        put(b);
    }
    {
        ClassBuilder b("Atom_Mesh_Cubic");
        b.derived({"Atom_Demag_N", "Atom_Demag", "Atom_DipoleDipole", "Atom_Zeeman", "Atom_MOptical", "Atom_Exchange",
                   "Atom_DMExchange", "Atom_iDMExchange", "Atom_viDMExchange", "Atom_SurfExchange", "Atom_Anisotropy_Uniaxial",
                   "Atom_Anisotropy_Cubic", "Atom_Anisotropy_Biaxial", "Atom_Anisotropy_Tensorial", "Atom_Heat"});
        mesh_head(b, true);
        // The last pair is n_dm, h_dm, where FMesh and AFMesh have n_s, h_s. The link_stochastic
        // member that follows the grids in those two is absent.
        cells(b, {"n", "h", "n_e", "h_e", "n_t", "h_t", "n_m", "h_m", "n_dm", "h_dm"});
        b.add(VECVC_D3, {"M1"}).add(VECVC_D, {"Temp", "Temp_l"});
        b.add("vector_lut<pointer>", {"pMod"});
        magnetic_middle(b);
        b.add(MATP_D, {"grel", "alpha", "mu_s"}).add(MATP_D2, {"Nxy"}).add(MATP_D, {"J", "D"}).add(MATP_D3, {"D_dir"});
        b.add(MATP_D, {"Js", "K1", "K2", "K3"}).add(MATP_D3, {"mcanis_ea1", "mcanis_ea2", "mcanis_ea3"});
        b.add("vector<VAL4<double>>", {"Kt"});
        b.add(MATP_D, {"cHA", "cHmo", "elecCond"});
        b.add("double", {"base_temperature"}).add(TEQ_1, {"T_equation"});
        b.add(MATP_D, {"density", "thermCond", "shc", "shc_e", "G_e", "cT", "Q"});
        put(b);
    }

    // Modules.
    for (const char* z : {"Zeeman", "Atom_Zeeman"}) {
        ClassBuilder b(z);
        // Havec is a plain VEC, whose kind does not contain the word "nested". It therefore has to
        // equal the registered kind exactly, while H_equation may be registered as just "nested".
        b.add("VAL3<double>", {"Ha"}).add(TEQ_4, {"H_equation"}).add("VEC<VAL3<double>>", {"Havec"});
        put(b);
    }
    for (const char* h : {"Heat", "Atom_Heat"}) {
        ClassBuilder b(h);
        b.add("int", {"tmtype"}).add("double", {"T_ambient", "alpha_boundary"});
        b.add("bool", {"insulate_px", "insulate_nx", "insulate_py", "insulate_ny", "insulate_pz", "insulate_nz"});
        b.add(TEQ_4, {"Q_equation"});
        put(b);
    }
    // One layout, three entries. A member that only one of these classes gains needs a block of
    // its own or a condition like the one for ODECommon; added here it would be expected of all
    // three.
    for (const char* d : {"Demag", "Atom_Demag", "Atom_DipoleDipole"}) {
        ClassBuilder b(d);
        b.add("VAL3<int>", {"demag_pbc_images"});
        put(b);
    }
    {
        ClassBuilder b("MElastic");
        b.add("VAL3<double>", {"Tsig"});
        put(b);
    }
    {
        ClassBuilder b("Roughness");
        b.add("VAL3<int>", {"refine"}).add(VECVC_D, {"Mshape_fine"});
        put(b);
    }
    {
        ClassBuilder b("SDemag");
        b.add("bool", {"use_multilayered_convolution"}).add("VAL3<size_t>", {"n_common"}).add("bool", {"use_default_n"});
        b.add("int", {"force_2d_convolution"}).add("VAL3<int>", {"demag_pbc_images"});
        put(b);
    }
    {
        ClassBuilder b("SDemag_Demag");
        // These n, h and meshRect belong to the module itself. They are separate from the members
        // of the same names in the mesh entries, as names need to be distinct only within one
        // class.
        b.add("VAL3<size_t>", {"n"}).add("VAL3<double>", {"h"}).add("Rect", {"meshRect"}).add("int", {"layer_number_2d"});
        put(b);
    }
    {
        ClassBuilder b("SHeat");
        b.add("double", {"heat_dT"});
        put(b);
    }
    {
        ClassBuilder b("STransport");
        // The rectangles and the potentials are two separate members with different container
        // kinds, a vector_lut and a plain vector.
        b.add("vector_lut<Rect>", {"electrode_rects"}).add("vector<double>", {"electrode_potentials"});
        b.add("int", {"ground_electrode_index"}).add("double", {"potential", "current", "net_current", "resistance"});
        b.add("bool", {"constant_current_source"}).add("double", {"errorMaxLaplace"}).add("int", {"maxLaplaceIterations"});
        b.add("double", {"s_errorMax"}).add("int", {"s_maxIterations"}).add("VAL2<double>", {"SOR_damping"});
        b.add(TEQ_1, {"V_equation", "I_equation"});
        put(b);
    }
    for (const char* empty :
         {"Anisotropy_Uniaxial", "Anisotropy_Biaxial", "Anisotropy_Cubic", "Anisotropy_Tensorial", "Atom_Anisotropy_Uniaxial",
          "Atom_Anisotropy_Biaxial", "Atom_Anisotropy_Cubic", "Atom_Anisotropy_Tensorial", "Atom_Demag_N", "Atom_DMExchange",
          "Atom_Exchange", "Atom_iDMExchange", "Atom_MOptical", "Atom_SurfExchange", "Atom_viDMExchange", "Demag_N", "DMExchange",
          "Exch_6ngbr_Neu", "iDMExchange", "MOptical", "Oersted", "SOTField", "STField", "StrayField", "SurfExchange",
          "SurfExchange_AFM", "Transport", "viDMExchange"}) {
        // An entry without members is still needed. With it, a class that registers nothing
        // compares as equal and yields an empty text; without it, schema_mismatch would report the
        // class as not in the schema.
        ClassBuilder b(empty);
        put(b);
    }

    // Material parameters, equations, cell arrays, tracking.
    {
        // The name has to be spelled exactly as the class asks for it, type arguments included,
        // since lookup compares whole strings.
        ClassBuilder b("MatP<double,double>");
        matp(b, "double", "VEC<double>");
        put(b);
    }
    {
        ClassBuilder b("MatP<VAL2<double>,double>");
        matp(b, "VAL2<double>", "VEC<double>");
        put(b);
    }
    {
        ClassBuilder b("MatP<VAL3<double>,VAL3<double>>");
        matp(b, "VAL3<double>", "VEC<VAL3<double>>");
        put(b);
    }
    // The number of arguments changes only the name of the entry: both forms save the same four
    // members.
    for (const char* t : {"TEquation<double>", "TEquation<double,double,double,double>"}) {
        ClassBuilder b(t);
        b.add("string", {"text_equation"}).add("vector<string>", {"variables", "userconstants"});
        b.add("vector<double>", {"userconstants_values"});
        put(b);
    }
    for (const char* cell : {"double", "VAL3<double>", "float", "VAL3<float>"}) {
        // Puts the cell type into the class name, so "VAL3<float>" gives "VEC_VC<VAL3<float>>".
        // The same text is passed to vec_vc for the member kinds, which keeps name and contents in
        // step.
        ClassBuilder b(std::string("VEC_VC<") + cell + ">");
        vec_vc(b, cell);
        put(b);
    }
    {
        ClassBuilder b("SkyrmionTrack");
        b.add("double", {"dia_mul"}).add("vector<VAL2<double>>", {"skyTrack_Id", "skyTrack_Shift", "skyTrack_ShiftLast"});
        b.add("vector<Rect>", {"skyTrack_rect"});
        put(b);
    }

    // Display.
    {
        ClassBuilder b("TavikDisplay");
        // The kind names the class pointed to. A registration that reports plain "pointer"
        // matches, because saved_kind_matches treats that word like "nested".
        b.add("pointer TavikGraphics", {"pTG"}).add("pointer TavikMeshWindow", {"ptMeshWin"});
        put(b);
    }
    {
        ClassBuilder b("TavikGraphics");
        b.add("float", {"camX", "camY", "camZ", "camDistance", "fovDeg", "camUx", "camUy", "camUz", "view_shiftX", "view_shiftY",
                        "view_shiftZ"});
        b.add("int", {"original_wndWidth", "original_wndHeight"});
        put(b);
    }
    {
        ClassBuilder b("TavikMeshWindow");
        b.add("nested PhysQRep", {"physQRep"}).add("VAL3<double>", {"meshPosition"});
        b.add("string", {"meshName", "typeName", "mouse_mesh_info_position", "mouse_mesh_info_value"});
        b.add("bool", {"displayMeshInfo"});
        put(b);
    }
    {
        ClassBuilder b("PhysQRep");
        b.add("double", {"m_to_l"}).add("Rect", {"focusRect"}).add("double", {"detail_level"});
        b.add("int", {"renderspeedup1_cells", "renderspeedup2_cells", "renderspeedup3_cells"});
        b.add("string", {"meshName_focused", "typeName_focused"}).add("VAL2<double>", {"minmax_focusedmeshValues"});
        // This physQRep is a vector of PhysQRepComponent, whereas the physQRep of TavikMeshWindow
        // above is one nested PhysQRep. The shared name causes no clash because each is looked up
        // within its own class.
        b.add("string", {"unit"}).add("vector<nested PhysQRepComponent>", {"physQRep"});
        put(b);
    }
    {
        ClassBuilder b("PhysQRepComponent");
        b.add("bool", {"scale_to_magnitude"}).add("double", {"exponent"}).add("int", {"obSelector"});
        b.add("bool", {"drawFrame"}).add("string", {"unit", "typeName", "meshName"});
        put(b);
    }
    return all;
}

}  // namespace
}  // namespace saved_schema_detail

const std::vector<SavedClassSchema>& saved_class_schema()
{
    // Built on the first call and kept until the program ends. The language makes other threads
    // wait while the first one builds it. As the vector is const afterwards, references and
    // pointers into it stay valid.
    static const std::vector<SavedClassSchema> schema = saved_schema_detail::build_schema();
    return schema;
}

// Returns the entry with exactly this name, or null when there is none, so callers must test the
// result. The pointer refers to the static table and must not be deleted.
const SavedClassSchema* find_saved_class_schema(std::string_view class_name)
{
    for (const auto& c : saved_class_schema())
        if (c.name == class_name) return &c;
    return nullptr;
}

// Decides whether a registered kind agrees with the schema's. The relation is one-sided: the
// schema text may name a class where the runtime text has only the form. The class name itself is
// not compared, so "nested SuperMesh" and "nested ODECommon" both match a runtime kind of
// "nested".
bool saved_kind_matches(std::string_view schema_kind, std::string_view runtime_kind)
{
    // Settles the plain kinds such as "double" or "vector<int>", and those like
    // "vector_lut<pointer>" that the schema also writes without a class.
    if (schema_kind == runtime_kind) return true;
    // "nested X" against "nested", "vector<nested X>" against "vector<nested>", and so on: the
    // runtime kind names the form, the schema also the class held.
    auto open = runtime_kind.find("nested");
    if (open == std::string_view::npos) open = runtime_kind.find("pointer");
    // Without a form word there is nothing the schema could add, so differing texts are different
    // kinds: "float" against "double" ends here.
    if (open == std::string_view::npos) return false;
    // Splits the runtime kind just after the form word. "vector<nested>" gives the head
    // "vector<nested" and the tail ">". Plain "nested" has no ">", so the head is the whole text
    // and the tail is empty.
    size_t word_end = runtime_kind.find_first_of(">", open);
    std::string_view head = runtime_kind.substr(0, word_end == std::string_view::npos ? runtime_kind.size() : word_end);
    std::string_view tail = word_end == std::string_view::npos ? std::string_view() : runtime_kind.substr(word_end);
    // The schema text must have room for the head, a space, at least one character of class name,
    // and the tail. "nested " against "nested" has 7 characters and is rejected. The test also
    // guarantees that the index and the substr offsets below are in range.
    if (schema_kind.size() <= head.size() + tail.size() + 1) return false;
    // For "vector<nested PhysQRepComponent>" the head fills positions 0 to 12 and position 13 must
    // be the space. Requiring it rejects a longer word that merely begins with the head.
    if (schema_kind.substr(0, head.size()) != head || schema_kind[head.size()] != ' ') return false;
    // What remains must close the same way, here with ">". An empty tail matches any ending.
    return schema_kind.substr(schema_kind.size() - tail.size()) == tail;
}

// Returns an empty string when the registration agrees with the schema, otherwise a readable list
// of differences. Names and kinds come as two vectors that are read by the same index, so they
// must be in the same order.
std::string schema_mismatch(std::string_view class_name, const std::vector<std::string>& member_names,
                            const std::vector<std::string>& member_kinds, const std::vector<std::string>& derived_names)
{
    const SavedClassSchema* c = find_saved_class_schema(class_name);
    // An unknown class gives a non-empty text as well, so a caller testing for an empty result
    // sees it as a failure. Returning here also keeps the null pointer from being used below.
    if (!c) return "class " + std::string(class_name) + " is not in the saved-class schema";
    std::string diff;
    // Runs over the longer of the two lists, so surplus members on either side are reported, with
    // "nothing" shown for the side that has ended.
    size_t n = std::max(c->members.size(), member_names.size());
    for (size_t i = 0; i < n; i++) {
        std::string want = i < c->members.size() ? c->members[i].name + " (" + c->members[i].kind + ")" : "nothing";
        // The question mark stands in for a kind when fewer kinds than names were passed. Such a
        // member never counts as the same, even if its name agrees.
        std::string have = i < member_names.size()
                               ? member_names[i] + " (" + (i < member_kinds.size() ? member_kinds[i] : std::string("?")) + ")"
                               : "nothing";
        // The range tests come first in the chain, so no index is used past the end of its vector.
        // Comparison is by position, without realignment: if the schema has a, b, c and the class
        // registers a, c, then positions 2 and 3 are both reported. The first line of the result
        // therefore points to the cause.
        bool same = i < c->members.size() && i < member_names.size() && c->members[i].name == member_names[i] &&
                    i < member_kinds.size() && saved_kind_matches(c->members[i].kind, member_kinds[i]);
        // Positions are shown counting from 1, so index 0 appears as "member 1".
        if (!same) diff += "member " + std::to_string(i + 1) + ": schema has " + want + ", class registers " + have + "\n";
    }
    // Any difference in names, count or order prints both lists in full, rather than only the
    // names that differ.
    if (c->derived_types != derived_names) {
        diff += "derived types differ: schema has";
        for (const auto& d : c->derived_types) diff += " " + d;
        diff += "; class registers";
        for (const auto& d : derived_names) diff += " " + d;
        diff += "\n";
    }
    return diff;
}
