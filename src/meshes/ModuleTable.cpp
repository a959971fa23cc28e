/*
 * Maps module ids, handles and class names to one another and creates modules through registered
 * factories. One table, built at first use and guarded by a mutex, starts with a fixed set of
 * classes that have no factory; register_module fills these in or adds rows. Modules are then
 * created by id and mesh kind, or by class name when a file is loaded. The handle and
 * exclusive-group lookups read constant data and take no lock.
 */
#include "meshes/ModuleTable.h"

#include <mutex>

namespace {

struct ModuleIdInfo {
    int id;
    const char* handle;
};

// handles of the module ids (19, the per-mesh part of the super-mesh demag, has none)
const ModuleIdInfo module_ids[] = {
    {MOD_DEMAG_N, "demag_N"},       {MOD_DEMAG, "demag"},           {MOD_SDEMAG, "sdemag"},
    {MOD_EXCHANGE, "exchange"},     {MOD_DMEXCHANGE, "DMexchange"}, {MOD_IDMEXCHANGE, "iDMexchange"},
    {MOD_SURFEXCHANGE, "surfexchange"}, {MOD_ZEEMAN, "Zeeman"},     {MOD_ANIUNI, "aniuni"},
    {MOD_ANICUBI, "anicubi"},       {MOD_TRANSPORT, "transport"},   {MOD_STRANSPORT, "stransport"},
    {MOD_OERSTED, "Oersted"},       {MOD_STRAYFIELD, "strayfield"}, {MOD_HEAT, "heat"},
    {MOD_SHEAT, "sheat"},           {MOD_SOTFIELD, "SOTfield"},     {MOD_ROUGHNESS, "roughness"},
    {MOD_SDEMAG_DEMAG, ""},         {MOD_MELASTIC, "melastic"},     {MOD_MOPTICAL, "moptical"},
    {MOD_DIPOLEDIPOLE, "dipoledipole"}, {MOD_STFIELD, "STfield"},   {MOD_ANIBI, "anibi"},
    {MOD_ANITENS, "anitens"},       {MOD_VIDMEXCHANGE, "viDMexchange"},
};

// An empty list does not mean no mesh: row_serves reads it as each kind except the atomistic cubic
// mesh and the super-mesh.
const std::vector<int> MICROMAGNETIC = {};
const std::vector<int> ATOMISTIC = {MESHTYPE_ATOMCUBIC};
const std::vector<int> SUPERMESH = {MESHTYPE_SUPERMESH};

std::vector<ModuleClassRow> static_rows()
{
    // An id may have several rows, told apart by mesh kind: MOD_SURFEXCHANGE gives SurfExchange on
    // a ferromagnetic mesh, SurfExchange_AFM on an antiferromagnetic one and no row on a metal
    // mesh. The last field is the factory, empty until registration.
    return {
        {MOD_DEMAG_N, "Demag_N", MICROMAGNETIC, {}},
        {MOD_DEMAG, "Demag", MICROMAGNETIC, {}},
        {MOD_SDEMAG_DEMAG, "SDemag_Demag", MICROMAGNETIC, {}},
        {MOD_EXCHANGE, "Exch_6ngbr_Neu", MICROMAGNETIC, {}},
        {MOD_DMEXCHANGE, "DMExchange", MICROMAGNETIC, {}},
        {MOD_IDMEXCHANGE, "iDMExchange", MICROMAGNETIC, {}},
        {MOD_VIDMEXCHANGE, "viDMExchange", MICROMAGNETIC, {}},
        {MOD_SURFEXCHANGE, "SurfExchange", {MESHTYPE_FERROMAGNETIC}, {}},
        {MOD_SURFEXCHANGE, "SurfExchange_AFM", {MESHTYPE_ANTIFERROMAGNETIC}, {}},
        {MOD_ZEEMAN, "Zeeman", MICROMAGNETIC, {}},
        {MOD_MOPTICAL, "MOptical", MICROMAGNETIC, {}},
        {MOD_MELASTIC, "MElastic", MICROMAGNETIC, {}},
        {MOD_ROUGHNESS, "Roughness", MICROMAGNETIC, {}},
        {MOD_ANIUNI, "Anisotropy_Uniaxial", MICROMAGNETIC, {}},
        {MOD_ANICUBI, "Anisotropy_Cubic", MICROMAGNETIC, {}},
        {MOD_ANIBI, "Anisotropy_Biaxial", MICROMAGNETIC, {}},
        {MOD_ANITENS, "Anisotropy_Tensorial", MICROMAGNETIC, {}},
        {MOD_TRANSPORT, "Transport", MICROMAGNETIC, {}},
        {MOD_HEAT, "Heat", MICROMAGNETIC, {}},
        {MOD_SOTFIELD, "SOTField", MICROMAGNETIC, {}},
        {MOD_STFIELD, "STField", MICROMAGNETIC, {}},
        // the atomistic mesh's classes
        {MOD_DEMAG_N, "Atom_Demag_N", ATOMISTIC, {}},
        {MOD_DEMAG, "Atom_Demag", ATOMISTIC, {}},
        {MOD_DIPOLEDIPOLE, "Atom_DipoleDipole", ATOMISTIC, {}},
        {MOD_ZEEMAN, "Atom_Zeeman", ATOMISTIC, {}},
        {MOD_MOPTICAL, "Atom_MOptical", ATOMISTIC, {}},
        {MOD_EXCHANGE, "Atom_Exchange", ATOMISTIC, {}},
        {MOD_DMEXCHANGE, "Atom_DMExchange", ATOMISTIC, {}},
        {MOD_IDMEXCHANGE, "Atom_iDMExchange", ATOMISTIC, {}},
        {MOD_VIDMEXCHANGE, "Atom_viDMExchange", ATOMISTIC, {}},
        {MOD_SURFEXCHANGE, "Atom_SurfExchange", ATOMISTIC, {}},
        {MOD_ANIUNI, "Atom_Anisotropy_Uniaxial", ATOMISTIC, {}},
        {MOD_ANICUBI, "Atom_Anisotropy_Cubic", ATOMISTIC, {}},
        {MOD_ANIBI, "Atom_Anisotropy_Biaxial", ATOMISTIC, {}},
        {MOD_ANITENS, "Atom_Anisotropy_Tensorial", ATOMISTIC, {}},
        {MOD_HEAT, "Atom_Heat", ATOMISTIC, {}},
        // the super-mesh's own modules
        {MOD_SDEMAG, "SDemag", SUPERMESH, {}},
        {MOD_STRAYFIELD, "StrayField", SUPERMESH, {}},
        {MOD_STRANSPORT, "STransport", SUPERMESH, {}},
        {MOD_OERSTED, "Oersted", SUPERMESH, {}},
        {MOD_SHEAT, "SHeat", SUPERMESH, {}},
    };
}

struct Table {
    std::mutex mutex;
    std::vector<ModuleClassRow> rows = static_rows();
    // Must stay declared after rows: members are initialised in declaration order, and this counts
    // the fixed rows.
    size_t static_count = rows.size();
};

Table& table()
{
    static Table t;
    return t;
}

bool row_serves(const ModuleClassRow& row, int meshType)
{
    if (row.meshTypes.empty())
        return meshType != MESHTYPE_ATOMCUBIC && meshType != MESHTYPE_SUPERMESH;
    for (int t : row.meshTypes)
        if (t == meshType) return true;
    return false;
}

// the row of an id on a mesh kind (call with the table locked); null when none
const ModuleClassRow* find_row(const Table& t, int moduleID, int meshType)
{
    // The first match wins, and added rows stand behind the fixed ones: a new class registered for
    // MOD_HEAT does not displace Heat on a metal mesh. The result points into the vector, where a
    // later push_back may invalidate it, so it is used only under the lock.
    for (const auto& row : t.rows)
        if (row.moduleID == moduleID && row_serves(row, meshType)) return &row;
    return nullptr;
}

}  // namespace

std::string module_handle(int moduleID)
{
    for (const auto& m : module_ids)
        if (m.id == moduleID) return m.handle;
    return std::string();
}

int module_id_from_handle(const std::string& handle)
{
    // Refused before the search, since one entry has no handle and must not be found by its
    // absence.
    if (handle.empty()) return -1;
    for (const auto& m : module_ids)
        if (handle == m.handle) return m.id;
    return -1;
}

const std::vector<std::vector<int>>& module_exclusive_groups()
{
    // A group's number is its position here, so reordering changes what module_group_index
    // returns. Super-mesh modules such as MOD_STRAYFIELD are in no group.
    static const std::vector<std::vector<int>> groups = {
        {MOD_DEMAG_N, MOD_DEMAG, MOD_SDEMAG_DEMAG, MOD_DIPOLEDIPOLE},
        {MOD_EXCHANGE, MOD_DMEXCHANGE, MOD_IDMEXCHANGE, MOD_VIDMEXCHANGE},
        {MOD_SURFEXCHANGE},
        {MOD_ANIUNI, MOD_ANICUBI, MOD_ANIBI, MOD_ANITENS},
        {MOD_MELASTIC},
        {MOD_ZEEMAN},
        {MOD_MOPTICAL},
        {MOD_TRANSPORT},
        {MOD_HEAT},
        {MOD_SOTFIELD},
        {MOD_STFIELD},
        {MOD_ROUGHNESS},
    };
    return groups;
}

int module_group_index(int moduleID)
{
    const auto& groups = module_exclusive_groups();
    // MOD_ANIBI gives 3, being in the fourth group; MOD_SHEAT gives -1, which must be tested
    // before use as an index.
    for (size_t g = 0; g < groups.size(); g++)
        for (int id : groups[g])
            if (id == moduleID) return (int)g;
    return -1;
}

std::string module_class_name(int moduleID, int meshType)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const ModuleClassRow* row = find_row(t, moduleID, meshType);
    // The name is copied out under the lock, and is given even when the class has no factory yet.
    return row ? row->className : std::string();
}

void register_module(int moduleID, const std::string& className, ModuleFactory factory)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto& row : t.rows)
        if (row.className == className) {
            // A known class keeps its id and mesh kinds; only the factory is replaced, and the id
            // passed in is ignored.
            row.factory = std::move(factory);
            return;
        }
    // The empty kind list opens a new class to the same kinds as MICROMAGNETIC.
    t.rows.push_back({moduleID, className, {}, std::move(factory)});
}

void clear_module_registrations()
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Rows past the fixed ones came from register_module and are dropped; the fixed ones lose only
    // their factory, so their ids and names still resolve.
    t.rows.resize(t.static_count);
    for (auto& row : t.rows) row.factory = nullptr;
}

bool is_module_class_registered(const std::string& className)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const auto& row : t.rows)
        if (row.className == className) return (bool)row.factory;
    return false;
}

Modules* create_module(int moduleID, int meshType, MeshBase* pMesh)
{
    ModuleFactory factory;
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        const ModuleClassRow* row = find_row(t, moduleID, meshType);
        if (!row || !row->factory) return nullptr;
        // The factory is copied so that it can run after the lock is released: one that used this
        // table under the lock would lock a std::mutex twice on one thread.
        factory = row->factory;
    }
    return factory(pMesh);
}

Modules* create_module_by_class(const std::string& className, MeshBase* pMesh, int* moduleID)
{
    ModuleFactory factory;
    int id = -1;
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (const auto& row : t.rows)
            if (row.className == className) {
                id = row.moduleID;
                factory = row.factory;
                break;
            }
    }
    // The id is reported even when creation fails: a known class without a factory gives its id
    // and null, an unknown one -1 and null. ModuleStateProxy then skips the saved data.
    if (moduleID) *moduleID = id;
    if (!factory) return nullptr;
    return factory(pMesh);
}

int module_id_of_class(const std::string& className)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const auto& row : t.rows)
        if (row.className == className) return row.moduleID;
    return -1;
}
