// Shape commands: the four shape modifiers (shape_rotation, shape_repetitions, shape_displacement,
// shape_method), the shape generators (shape_disk ... shape_torus) and the composite shape commands
// (shape_set, shape_get, shape_setangle, shape_setparam). The families of rectangles, masks and
// grains (Commands_Masks.cpp), of the moving mesh (Commands_MovingMesh.cpp) and of roughness
// (Commands_Roughness.cpp) are entered from here too.
//
// A generator returns to a script client its shape as 17 values (kind name, dimensions, centre,
// rotation in degrees, repetitions, displacement, method), the form the composite commands read.

#include <numbers>

#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Commands_PhysicsSetupFamilies.h"
#include "simulation/GuardedCall.h"
#include "simulation/Simulation.h"

void add_mask_commands(CommandHandlers& handlers);         // Commands_Masks.cpp
void add_moving_mesh_commands(CommandHandlers& handlers);  // Commands_MovingMesh.cpp
void add_roughness_commands(CommandHandlers& handlers);    // Commands_Roughness.cpp

namespace {

constexpr double DEG_TO_RAD = std::numbers::pi / 180.0;

// Number of fields of one shape definition.
constexpr size_t SHAPE_FIELDS = 17;


// shape_rotation, shape_repetitions, shape_displacement: one VAL3 member.
template <typename T>
void set_modifier(Simulation& sim, CommandCall& call, T& member)
{
    T value = member;
    if (!call.parse(value)) {
        member = value;
        command_hooks::update_display(sim);
    }
    else if (call.print) sim.ListShapeModifiers();
    call.return_values(member);
}

void shape_rotation(Simulation& sim, CommandCall& call) { set_modifier(sim, call, sim.shape_rotation); }
void shape_repetitions(Simulation& sim, CommandCall& call) { set_modifier(sim, call, sim.shape_repetitions); }
void shape_displacement(Simulation& sim, CommandCall& call) { set_modifier(sim, call, sim.shape_displacement); }

void shape_method(Simulation& sim, CommandCall& call)
{
    std::string method;
    if (!call.parse(method)) {
        if (ShapeSpec().set_method(method) == SHAPEMETHOD_NONE) call.fail(ERRCODE_INCORRECTSTRING, method);
        else {
            sim.shape_method = method;
            command_hooks::update_display(sim);
        }
    }
    else if (call.print) sim.ListShapeModifiers();
    call.return_values(sim.shape_method);
}

// The record of a generator: the kind with the modifiers set beforehand.
ShapeSpec modified_shape(const Simulation& sim, int kind, DBL3 size, DBL3 centre)
{
    ShapeSpec shape(kind, size, centre, sim.shape_rotation * DEG_TO_RAD, sim.shape_repetitions, sim.shape_displacement,
                    SHAPEMETHOD_NONE);
    shape.set_method(sim.shape_method);
    return shape;
}

void return_shape(const Simulation& sim, CommandCall& call, int kind, DBL3 size, DBL3 centre)
{
    call.return_values(shape_kind_name(kind), size, centre, sim.shape_rotation, sim.shape_repetitions,
                       sim.shape_displacement, sim.shape_method);
}

using MeshShapeOperation = ErrorRecord (MeshBase::*)(ShapeSpec);

// Applies a generator's record to the named mesh; the display follows a success.
void apply_shape(Simulation& sim, CommandCall& call, const std::string& meshName, MeshShapeOperation operation,
                 const ShapeSpec& shape)
{
    MeshBase* mesh = sim.SMesh[meshName];
    if (!mesh) return call.fail(ERRCODE_INCORRECTNAME, meshName);
    command_hooks::stop_run(sim);
    if (!call_plain(call.error, operation, *mesh, shape)) command_hooks::update_display(sim);
}

// shape_disk, shape_rect, shape_triangle: dimensions and centre in the xy plane and a z range,
// the whole thickness of the mesh when no z range is given. Only missing fields fall back to the
// short form: a z range out of bounds is refused.
template <int Kind>
void flat_shape(Simulation& sim, CommandCall& call, MeshShapeOperation operation)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    DBL2 dimensions, centre, zRange;
    if (call.parse_ran_out(meshName, dimensions, centre, zRange)) {
        call.error.reset_codes();
        if (!call.parse(meshName, dimensions, centre)) {
            MeshBase* mesh = sim.SMesh[meshName];
            zRange = DBL2(0.0, mesh ? mesh->GetMeshDimensions().z : 0.0);
        }
    }
    if (call.error) {
        print_help(sim, call);
        return return_shape(sim, call, Kind, DBL3(), DBL3());
    }

    const DBL3 size(dimensions.x, dimensions.y, zRange.y - zRange.x);
    const DBL3 position(centre.x, centre.y, (zRange.x + zRange.y) / 2);
    apply_shape(sim, call, meshName, operation, modified_shape(sim, Kind, size, position));
    return_shape(sim, call, Kind, size, position);
}

// shape_ellipsoid ... shape_torus: dimensions and centre in space.
template <int Kind>
void solid_shape(Simulation& sim, CommandCall& call, MeshShapeOperation operation)
{
    sim.EnsureMeshNameFirst(call, false);
    std::string meshName;
    DBL3 dimensions, centre;
    if (call.parse(meshName, dimensions, centre)) print_help(sim, call);
    else apply_shape(sim, call, meshName, operation, modified_shape(sim, Kind, dimensions, centre));
    return_shape(sim, call, Kind, dimensions, centre);
}

void shape_disk(Simulation& sim, CommandCall& call) { flat_shape<SHAPEKIND_DISK>(sim, call, &MeshBase::shape_disk); }
void shape_rect(Simulation& sim, CommandCall& call) { flat_shape<SHAPEKIND_RECT>(sim, call, &MeshBase::shape_rect); }
void shape_triangle(Simulation& sim, CommandCall& call)
{
    flat_shape<SHAPEKIND_TRIANGLE>(sim, call, &MeshBase::shape_triangle);
}
void shape_ellipsoid(Simulation& sim, CommandCall& call)
{
    solid_shape<SHAPEKIND_ELLIPSOID>(sim, call, &MeshBase::shape_ellipsoid);
}
void shape_pyramid(Simulation& sim, CommandCall& call) { solid_shape<SHAPEKIND_PYRAMID>(sim, call, &MeshBase::shape_pyramid); }
void shape_tetrahedron(Simulation& sim, CommandCall& call)
{
    solid_shape<SHAPEKIND_TETRAHEDRON>(sim, call, &MeshBase::shape_tetrahedron);
}
void shape_cone(Simulation& sim, CommandCall& call) { solid_shape<SHAPEKIND_CONE>(sim, call, &MeshBase::shape_cone); }
void shape_torus(Simulation& sim, CommandCall& call) { solid_shape<SHAPEKIND_TORUS>(sim, call, &MeshBase::shape_torus); }

// The fields of a composite shape command after the mesh name: `before` fields ahead of the
// definitions, the definitions, and the fields behind them.
struct CompositeFields {
    std::vector<std::string> before, after;
    std::vector<std::vector<std::string>> definitions;
};

// Reads every definition into shapes, each parsed with the fields before and after it; the parse
// outputs after the definition's seven (angles, value text) are filled by the last parse. A name
// outside the vocabulary gives code 18, a bad value the parse's code; then nothing is kept.
template <typename... Extra>
bool read_shapes(CommandCall& call, const CompositeFields& parts, std::vector<ShapeSpec>& shapes, std::string* before,
                 Extra&... extra)
{
    for (const std::vector<std::string>& definition : parts.definitions) {
        std::vector<std::string> group = parts.before;
        group.insert(group.end(), definition.begin(), definition.end());
        group.insert(group.end(), parts.after.begin(), parts.after.end());
        call.fields = group;

        std::string kindName, method;
        DBL3 dimensions, position, rotation, displacement;
        INT3 repetitions(1, 1, 1);
        if (before) call.parse(*before, kindName, dimensions, position, rotation, repetitions, displacement, method, extra...);
        else call.parse(kindName, dimensions, position, rotation, repetitions, displacement, method, extra...);

        // the names are checked before the parse's bound test
        ShapeSpec shape(shape_kind_from_name(kindName), dimensions, position, rotation * DEG_TO_RAD, repetitions,
                        displacement, SHAPEMETHOD_NONE);
        if (shape.kind == SHAPEKIND_NONE || shape.set_method(method) == SHAPEMETHOD_NONE) {
            call.fail(ERRCODE_INCORRECTNAME, shape.kind == SHAPEKIND_NONE ? kindName : method);
            shapes.clear();
            return false;
        }
        if (call.error) {
            shapes.clear();
            return false;
        }
        shapes.push_back(shape);
    }
    return true;
}

// Splits the fields after the mesh name into beforeCount fields, the definitions and afterCount
// fields behind them (with valueBehind: every field after the definitions); false (help) when no
// whole definition is there or, with valueBehind, no value field behind it.
bool split_composite(Simulation& sim, CommandCall& call, size_t beforeCount, size_t afterCount, bool valueBehind,
                     CompositeFields& parts)
{
    const std::vector<std::string> fields(call.fields.begin() + 1, call.fields.end());
    const size_t fixed = beforeCount + (valueBehind ? 0 : afterCount);
    const size_t count = fields.size() >= fixed ? (fields.size() - fixed) / SHAPE_FIELDS : 0;
    const size_t tail = count ? fields.size() - beforeCount - count * SHAPE_FIELDS : 0;
    if (!count || (valueBehind && tail < 1)) {
        call.error = ErrorRecord(ERRCODE_PARAMMISMATCH_SILENT);
        print_help(sim, call);
        return false;
    }
    parts.before.assign(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(beforeCount));
    for (size_t i = 0; i < count; i++) {
        auto first = fields.begin() + static_cast<std::ptrdiff_t>(beforeCount + i * SHAPE_FIELDS);
        parts.definitions.emplace_back(first, first + static_cast<std::ptrdiff_t>(SHAPE_FIELDS));
    }
    // shape_set and shape_get ignore the surplus; the angles are the last two fields
    if (valueBehind) parts.after.assign(fields.end() - static_cast<std::ptrdiff_t>(tail), fields.end());
    else if (afterCount) parts.after.assign(fields.end() - static_cast<std::ptrdiff_t>(afterCount), fields.end());
    return true;
}

// The mesh name and the composite shape: false when either could not be had. The run goes on: a
// caller stops it once what it checks has passed.
template <typename... Extra>
bool composite_shape(Simulation& sim, CommandCall& call, std::string& meshName, std::vector<ShapeSpec>& shapes,
                     size_t afterCount, Extra&... extra)
{
    sim.EnsureMeshNameFirst(call, false);
    meshName = call.fields.front();
    CompositeFields parts;
    if (!split_composite(sim, call, 0, afterCount, false, parts)) return false;
    if (read_shapes(call, parts, shapes, nullptr, extra...)) return true;
    print_help(sim, call);
    return false;
}

void shape_set(Simulation& sim, CommandCall& call)
{
    std::string meshName;
    std::vector<ShapeSpec> shapes;
    if (!composite_shape(sim, call, meshName, shapes, 0)) return;
    MeshBase* mesh = sim.SMesh[meshName];
    if (!mesh) return call.fail(ERRCODE_INCORRECTNAME, meshName);
    command_hooks::stop_run(sim);
    if (!call_plain(call.error, &MeshBase::shape_set, *mesh, shapes)) command_hooks::update_display(sim);
}

void shape_get(Simulation& sim, CommandCall& call)
{
    std::string meshName;
    std::vector<ShapeSpec> shapes;
    if (!composite_shape(sim, call, meshName, shapes, 0)) return;
    command_hooks::stop_run(sim);
    const Any average = sim.SMesh.GetAverageDisplayedMeshValue(meshName, Rect(), shapes);
    if (refuse_unread_gpu_data(sim, call, ERRCODE_GPU_CRIT)) return;
    auto holds = [&](auto sample) { return average.is_type(GetTypeName<decltype(sample)>()); };
    if (holds(double()) || holds(float())) call.return_values(average.convert_to<double>());
    else if (holds(DBL2()) || holds(FLT2())) call.return_values(average.convert_to<DBL2>());
    else if (holds(DBL3()) || holds(FLT3())) call.return_values(average.convert_to<DBL3>());
}

void shape_setangle(Simulation& sim, CommandCall& call)
{
    std::string meshName;
    std::vector<ShapeSpec> shapes;
    DBL2 angles;
    if (!composite_shape(sim, call, meshName, shapes, 2, angles)) return;
    command_hooks::stop_run(sim);
    if (!call_plain(call.error, &SuperMesh::SetMagAngle_Shape, sim.SMesh, meshName, angles.x, angles.y, shapes))
        command_hooks::update_display(sim);
}

void shape_setparam(Simulation& sim, CommandCall& call)
{
    sim.EnsureMeshNameFirst(call, false);
    const std::string meshName = call.fields.front();
    CompositeFields parts;
    if (!split_composite(sim, call, 1, 0, true, parts)) return;
    std::string paramName, value;
    std::vector<ShapeSpec> shapes;
    if (!read_shapes(call, parts, shapes, &paramName, value)) return print_help(sim, call);
    // a parameter the mesh does not hold is named, and stops no run
    if (!sim.SMesh.contains(meshName)) return call.fail(ERRCODE_INCORRECTNAME, sim.no_mesh_named(meshName));
    if (refuse_parameter_name(sim, call, meshName, paramName, std::string())) return;
    command_hooks::stop_run(sim);

    call.error = sim.SMesh.set_meshparam_shape(meshName, paramName, shapes, value);
    if (!call.error) (void)sim.SMesh.set_meshparamvar_display(meshName, paramName);
    command_hooks::update_display(sim);
}

} // namespace

void add_shape_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_SHAPE_ROTATION] = shape_rotation;
    handlers[CMDCODE_SHAPE_REPETITIONS] = shape_repetitions;
    handlers[CMDCODE_SHAPE_DISPLACEMENT] = shape_displacement;
    handlers[CMDCODE_SHAPE_METHOD] = shape_method;
    handlers[CMDCODE_SHAPE_DISK] = shape_disk;
    handlers[CMDCODE_SHAPE_RECT] = shape_rect;
    handlers[CMDCODE_SHAPE_TRIANGLE] = shape_triangle;
    handlers[CMDCODE_SHAPE_ELLIPSOID] = shape_ellipsoid;
    handlers[CMDCODE_SHAPE_PYRAMID] = shape_pyramid;
    handlers[CMDCODE_SHAPE_TETRAHEDRON] = shape_tetrahedron;
    handlers[CMDCODE_SHAPE_CONE] = shape_cone;
    handlers[CMDCODE_SHAPE_TORUS] = shape_torus;
    handlers[CMDCODE_SHAPE_SET] = shape_set;
    handlers[CMDCODE_SHAPE_GET] = shape_get;
    handlers[CMDCODE_SHAPE_SETANGLE] = shape_setangle;
    handlers[CMDCODE_SHAPE_SETPARAM] = shape_setparam;

    add_mask_commands(handlers);
    add_moving_mesh_commands(handlers);
    add_roughness_commands(handlers);
}
