/*
 * Builds a tree of saveable objects: a Container holds meshes and spanning modules, a mesh holds
 * its own modules, and a FieldModule holds an Equation. On construction the saved classes hand
 * their ProgramState base the addresses and saved names of their members. The helpers at the end
 * then work on the root: save_to_text turns a filled Container into text, and load_from_text reads
 * such text into another one. Container, MeshLike and Display own the objects behind their raw
 * pointers. The hook log is shared by the whole program and grows until a test clears it.
 */
#pragma once

// Small saved classes that cover every member form of the simulation file, for the writer and
// loader tests. Every hook appends its object's label to hook_log, so tests can see the order.

#include <sstream>
#include <string>
#include <vector>

#include "state/ProgramState.h"

// Being inline with a local static, this gives all including sources the same vector, created at
// the first call. It returns a reference, so a test can clear the log before a load and read it
// afterwards.
inline std::vector<std::string>& hook_log()
{
    static std::vector<std::string> log;
    return log;
}

// A text equation as the program saves it: four members.
struct Equation : public ProgramState<Equation, std::tuple<std::string, std::vector<std::string>, std::vector<std::string>, std::vector<double>>,
                                      std::tuple<>> {
    std::string text_equation;
    std::vector<std::string> variables{"x", "y", "z", "t"};
    std::vector<std::string> userconstants;
    std::vector<double> userconstants_values;
    // Not in the member list below, so it is not saved; its value comes from this default, from
    // the owner or from assignment.
    std::string label = "Equation";

    // The base is constructed before the members, so at this point their addresses may be taken
    // but their values may not be read. The entries stand in the same order as the types in the
    // tuple above, and the quoted names are independent of the C++ names.
    Equation()
        : ProgramState(this, {SavedMember<std::string>(&text_equation, "text_equation"),
                              SavedMember<std::vector<std::string>>(&variables, "variables"),
                              SavedMember<std::vector<std::string>>(&userconstants, "userconstants"),
                              SavedMember<std::vector<double>>(&userconstants_values, "userconstants_values")})
    {}
    // Runs the default constructor first, so that the base of the new object is given the
    // addresses of its own members, and only then copies the values. A defaulted copy would also
    // copy the base of the source.
    Equation(const Equation& o) : Equation() { *this = o; }
    // Copies the values only and leaves the base alone, since this object's registration already
    // points at its own members. A new member has to be added here too, or copies will lose it.
    Equation& operator=(const Equation& o)
    {
        text_equation = o.text_equation;
        variables = o.variables;
        userconstants = o.userconstants;
        userconstants_values = o.userconstants_values;
        label = o.label;
        return *this;
    }
    // Logs the label rather than the class name, so the equation inside a FieldModule shows up as
    // "H_equation".
    void after_load() override { hook_log().push_back(label); }
};

// An element of keyed object lists and object lists.
struct Datum : public ProgramState<Datum, std::tuple<int, std::string, Rect>, std::tuple<>> {
    int datumId = 0;
    std::string meshName;
    Rect rectangle;

    Datum() : ProgramState(this, {SavedMember<int>(&datumId, "datumId"), SavedMember<std::string>(&meshName, "meshName"),
                                  SavedMember<Rect>(&rectangle, "rectangle")})
    {}
    // Same pattern as in Equation: register own members first, then take over the values. Lists of
    // Datum depend on this when they copy elements.
    Datum(const Datum& o) : Datum() { *this = o; }
    Datum& operator=(const Datum& o)
    {
        datumId = o.datumId;
        meshName = o.meshName;
        rectangle = o.rectangle;
        return *this;
    }
    // The id is read when the hook runs, so an element whose datumId is 11 by then logs "Datum
    // 11", which tells list elements apart.
    void after_load() override { hook_log().push_back("Datum " + std::to_string(datumId)); }
};

// The polymorphic base of modules (not itself saved) and of meshes.
struct ModuleBase {
    // Must be virtual, because modules are held and deleted as ModuleBase pointers.
    virtual ~ModuleBase() = default;
};
struct MeshLikeBase {
    // Must be virtual: Container deletes its meshes through this type, and the modules of a mesh
    // are freed only if ~MeshLike runs.
    virtual ~MeshLikeBase() = default;
};

// The modules take a MeshLike pointer in their constructors, while MeshLike needs both module
// classes complete for its tuple, so the name is declared ahead.
struct MeshLike;

// A module without saved members.
struct EmptyModule : public ModuleBase, public ProgramState<EmptyModule, std::tuple<>, std::tuple<>> {
    // The mesh pointer is ignored; taking it gives both mesh modules the same constructor form.
    explicit EmptyModule(MeshLike*) : ProgramState(this, {}) {}
    void after_load() override { hook_log().push_back("EmptyModule"); }
};

// A module with a vector, a nested equation and a cell array.
struct FieldModule : public ModuleBase, public ProgramState<FieldModule, std::tuple<DBL3, Equation, VEC<DBL3>>, std::tuple<>> {
    DBL3 Ha;
    Equation H_equation;
    VEC<DBL3> Havec;
    // Back pointer to the mesh, neither owned nor saved; it is set from the constructor argument.
    MeshLike* pMesh = nullptr;

    explicit FieldModule(MeshLike* mesh)
        : ProgramState(this, {SavedMember<DBL3>(&Ha, "Ha"), SavedMember<Equation>(&H_equation, "H_equation"),
                              SavedMember<VEC<DBL3>>(&Havec, "Havec")}),
          pMesh(mesh)
    {
        // Set in the body, when H_equation already exists with its default label.
        H_equation.label = "H_equation";
    }
    void after_load() override { hook_log().push_back("FieldModule"); }
};

// A mesh holding a polymorphic module list, a cell array with flags and a plain array.
struct MeshLike : public MeshLikeBase,
                  public ProgramState<MeshLike, std::tuple<Rect, SZ3, VEC_VC<DBL3>, vector_lut<ModuleBase*>, std::vector<DBL4>>,
                                      std::tuple<EmptyModule, FieldModule>> {
    Rect meshRect;
    SZ3 n;
    VEC_VC<DBL3> M;
    // Owns its modules, which must therefore come from new and sit in one list only.
    vector_lut<ModuleBase*> pMod;
    std::vector<DBL4> Kt;

    // Accepts a pointer to any owner type and ignores it, so that a Container, which is defined
    // further down, can be passed. The last list pairs the two module classes, in tuple order,
    // with the names "Demag_N" and "Zeeman", which differ from the class names.
    template <typename Any_>
    explicit MeshLike(Any_*)
        : ProgramState(this,
                       {SavedMember<Rect>(&meshRect, "meshRect"), SavedMember<SZ3>(&n, "n"), SavedMember<VEC_VC<DBL3>>(&M, "M"),
                        SavedMember<vector_lut<ModuleBase*>>(&pMod, "pMod"), SavedMember<std::vector<DBL4>>(&Kt, "Kt")},
                       {DerivedType<EmptyModule>("Demag_N"), DerivedType<FieldModule>("Zeeman")})
    {}
    // The cast is needed because a bare nullptr has no pointee type from which Any_ could be
    // deduced.
    MeshLike() : MeshLike(static_cast<void*>(nullptr)) {}
    ~MeshLike() override { pMod.clear_delete(); }
    void after_load() override { hook_log().push_back("MeshLike"); }
};

// A spanning module of the container below.
struct SpanModule : public ModuleBase, public ProgramState<SpanModule, std::tuple<double>, std::tuple<>> {
    double heat_dT = 1e-15;
    // A template for the same reason as the MeshLike constructor: the owner is defined later and
    // its pointer is not used.
    template <typename O>
    explicit SpanModule(O*) : ProgramState(this, {SavedMember<double>(&heat_dT, "heat_dT")})
    {}
    void after_load() override { hook_log().push_back("SpanModule"); }
};

// A pointee held by a keep-object pointer.
struct Camera final : public ProgramState<Camera, std::tuple<float, int>, std::tuple<>> {
    float camX = 0;
    int width = 0;
    // The width is saved under "original_wndWidth", so renaming the member does not affect files
    // but changing the string does.
    Camera() : ProgramState(this, {SavedMember<float>(&camX, "camX"), SavedMember<int>(&width, "original_wndWidth")}) {}
    void after_load() override { hook_log().push_back("Camera"); }
};

struct Container;

// A display-like object: two pointer members, one kept, one not.
struct Display : public ProgramState<Display, std::tuple<Camera*, Camera*>, std::tuple<>> {
    Camera* pTG = nullptr;
    Camera* pOther = nullptr;
    // Only pTG passes true, the keep-object flag. What is registered is the address of each
    // pointer variable, so the base sees the camera that the body assigns afterwards. After
    // construction pTG is set and pOther is null.
    Display()
        : ProgramState(this, {SavedMember<Camera*>(&pTG, "pTG", true), SavedMember<Camera*>(&pOther, "pOther")})
    {
        pTG = new Camera();
    }
    // A copy would share both cameras and delete them a second time.
    Display(const Display&) = delete;
    // Deleting a null pointer does nothing, so pOther needs no test.
    ~Display()
    {
        delete pTG;
        delete pOther;
    }
    void after_load() override { hook_log().push_back("Display"); }
};

// The root: one member of every form.
struct Container
    : public ProgramState<Container,
                          std::tuple<Display, int, bool, float, double, std::string, INT2, DBL2, INT3, DBL3, SZ3, DBL4, Rect, Any,
                                     VEC<double>, std::vector<int>, std::vector<double>, std::vector<DBL2>, std::vector<DBL3>,
                                     std::vector<Rect>, std::vector<std::string>, std::vector<Datum>, vector_lut<Rect>,
                                     vector_lut<Datum>, vector_key<MeshLikeBase*>, vector_lut<ModuleBase*>, vector_key<double>,
                                     VEC_VC<double>>,
                          std::tuple<MeshLike, SpanModule>> {
    Display TD;
    int iterUpdate = 100;
    bool saveDataFlag = true;
    float fovDeg = 0.1f;
    double time = 0.0;
    std::string directory = "/tmp/x/";
    INT2 stage_step;
    DBL2 displayThresholds;
    INT3 shape_repetitions;
    DBL3 shape_rotation;
    SZ3 n_fm;
    DBL4 image_cropping;
    Rect sMeshRect;
    Any setValue;
    VEC<double> s_scaling;
    // Saved as "ngbrFlags"; dirichlet below likewise has a saved name of its own, "dirichlet_nx".
    std::vector<int> flags;
    std::vector<double> t_scaling;
    std::vector<DBL2> skyTrack_Id;
    std::vector<DBL3> dirichlet;
    std::vector<Rect> skyTrack_rect;
    std::vector<std::string> command_buffer;
    std::vector<Datum> physQRep;
    vector_lut<Rect> electrode_rects;
    vector_lut<Datum> saveDataList;
    // Owns its meshes. An entry may be null, as the "empty" one in fill_container is.
    vector_key<MeshLikeBase*> pMesh;
    vector_lut<ModuleBase*> pSMod;
    vector_key<double> userConstants;
    VEC_VC<double> Temp;

    // The entries match the type tuple one for one and in order, so a new member needs a field, a
    // tuple type and an entry at the same position. The two DerivedType entries follow the second
    // tuple in the same way.
    Container()
        : ProgramState(this,
                       {SavedMember<Display>(&TD, "TD"), SavedMember<int>(&iterUpdate, "iterUpdate"),
                        SavedMember<bool>(&saveDataFlag, "saveDataFlag"), SavedMember<float>(&fovDeg, "fovDeg"),
                        SavedMember<double>(&time, "time"), SavedMember<std::string>(&directory, "directory"),
                        SavedMember<INT2>(&stage_step, "stage_step"), SavedMember<DBL2>(&displayThresholds, "displayThresholds"),
                        SavedMember<INT3>(&shape_repetitions, "shape_repetitions"),
                        SavedMember<DBL3>(&shape_rotation, "shape_rotation"), SavedMember<SZ3>(&n_fm, "n_fm"),
                        SavedMember<DBL4>(&image_cropping, "image_cropping"), SavedMember<Rect>(&sMeshRect, "sMeshRect"),
                        SavedMember<Any>(&setValue, "setValue"), SavedMember<VEC<double>>(&s_scaling, "s_scaling"),
                        SavedMember<std::vector<int>>(&flags, "ngbrFlags"), SavedMember<std::vector<double>>(&t_scaling, "t_scaling"),
                        SavedMember<std::vector<DBL2>>(&skyTrack_Id, "skyTrack_Id"),
                        SavedMember<std::vector<DBL3>>(&dirichlet, "dirichlet_nx"),
                        SavedMember<std::vector<Rect>>(&skyTrack_rect, "skyTrack_rect"),
                        SavedMember<std::vector<std::string>>(&command_buffer, "command_buffer"),
                        SavedMember<std::vector<Datum>>(&physQRep, "physQRep"),
                        SavedMember<vector_lut<Rect>>(&electrode_rects, "electrode_rects"),
                        SavedMember<vector_lut<Datum>>(&saveDataList, "saveDataList"),
                        SavedMember<vector_key<MeshLikeBase*>>(&pMesh, "pMesh"),
                        SavedMember<vector_lut<ModuleBase*>>(&pSMod, "pSMod"),
                        SavedMember<vector_key<double>>(&userConstants, "userConstants"),
                        SavedMember<VEC_VC<double>>(&Temp, "Temp")},
                       {DerivedType<MeshLike>("FMesh"), DerivedType<SpanModule>("SHeat")})
    {}
    Container(const Container&) = delete;
    ~Container()
    {
        // Null entries are harmless to delete. Each real mesh takes its own modules with it
        // through its virtual destructor.
        for (int i = 0; i < pMesh.size(); i++) delete pMesh[i];
        pSMod.clear_delete();
    }
    void after_load() override { hook_log().push_back("Container"); }
};

// Fills a container with values of every form, nested objects and lists included.
void fill_container(Container& c);

inline std::string save_to_text(const Container& c)
{
    std::ostringstream os(std::ios::out | std::ios::binary);
    c.save_state(os);
    // The closing line is added here, after everything save_state has written for the root.
    os << "end type\n";
    return os.str();
}

// Loads a file body into a fresh container; the result of the load.
inline bool load_from_text(Container& c, const std::string& text)
{
    // The container is filled in place through the reference, since Container cannot be copied.
    std::istringstream is(text, std::ios::in | std::ios::binary);
    return c.load_state(is);
}
