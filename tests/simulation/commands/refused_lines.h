#pragma once

// Lines of a command file that a new user gets wrong, each with the texts its error must hold:
// the refused word, the unit the field takes, the file, or the system's reason. The simulation's
// tests run them in the interpreter (the state is unchanged after each), the program's tests in a
// command file (the file ends there with status 1, the reason on standard error).

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace refused_lines {

struct RefusedLine {
    // a line run before, which must succeed (empty: none)
    std::string setup;
    std::string line;
    // texts the error holds
    std::vector<std::string> said;
};

// A folder that exists but in which no file can be made: a folder of dir without write access,
// or, where the user may write anywhere (root), a folder of the process file system.
inline std::string unwritable_folder(const std::filesystem::path& dir)
{
    const std::filesystem::path locked = dir / "locked";
    std::filesystem::create_directories(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    return ::access(locked.c_str(), W_OK) == 0 ? std::string("/proc/self") : locked.string();
}

// The lines; locked is a folder that cannot hold files (unwritable_folder).
inline std::vector<RefusedLine> lines(const std::string& locked)
{
    // a command word alone: its usage, and the fields it needs
    auto bare = [](const std::string& command, const std::string& fields) {
        return RefusedLine{"", command, {command + " needs its fields: " + fields}};
    };
    return {
        // the word refused and the parameter's unit
        {"", "setparam permalloy A 13pJ", {"\"13pJ\" is no value of A", "J/m"}},
        // files and folders: the path and why
        {"", "saveovf2mag " + locked + "/m.ovf", {"cannot write \"" + locked + "/m.ovf\""}},
        {"", "savesim " + locked + "/s", {"cannot write \"" + locked + "/s.tvm\""}},
        {"", "savemeshimage " + locked + "/m.png", {"cannot write \"" + locked + "/m.png\""}},
        {"", "chdir " + locked, {"no file can be made in \"" + locked + "/\""}},
        {"", "dp_load nofile.txt 0", {"nofile.txt\": no such file"}},
        {"", "loadsim nofile", {"nofile.tvm", "No such file"}},
        // values out of bounds: as they were read, and the bounds in their own units
        {"", "setfield 90 0 19894", {"azimuthal angle 19894\u00B0", "Max : 10GA/m, 360\u00B0, 360\u00B0"}},
        {"", "setmesh film 500 125 3", {"read as 0m, 0m, 0m; 500m, 125m, 3m", "numbers in m"}},
        // what the equation takes, the unit of the stage's value
        {"", "setode LLG RK45", {"\"RK45\" is no evaluation method", "RKF45"}},
        {"addstage Hxyz", "editstagevalue 1 -24.6mT 4.3mT 0mT", {"\"-24.6mT 4.3mT 0mT\" is no value of stage 1", "in A/m"}},
        // a unit after a blank that is not the field's
        {"", "editstagestop 0 time 1 nm", {"\"1 nm\" is no stop value"}},
        bare("cellsize", "(meshname) value"),
        bare("setfield", "(meshname) magnitude polar azimuthal"),
        bare("setangle", "(meshname) polar azimuthal"),
        bare("setode", "equation evaluation"),
        bare("setmesh", "name rectangle"),
        bare("setparam", "(meshname) paramname (value)"),
        // fields too few, with no word to name: what the command takes and what it was given
        {"", "setangle 90", {"Info : setangle takes the fields: (meshname) polar azimuthal; it was given \"90\""}},
        // no device, and how the emulation is had
        {"", "cuda 1", {"no GPU device was found", "TAVIK_GPU_EMULATION=1"}},
        // names that are no command: the nearest, the help and the manual
        {"", "setfeild 1e5 90 0", {"\"setfeild\" is no command; did you mean setfield?", "manual"}},
        {"", "SetAngle 90 0", {"did you mean setangle?"}},
        {"", "help", {"\"help\" is no command", "manual lists every command"}},
        {"", "?", {"?setfield shows the help of setfield", "manual"}},
        {"", "?setfeild", {"did you mean setfield?"}},
        // meshes, modules and components the line names wrong: what was wrong, not where it was found
        {"", "delmesh nosuch", {"Info : no mesh named \"nosuch\" (the mesh is permalloy)"}},
        {"", "renamemesh nosuch x", {"Info : no mesh named \"nosuch\" (the mesh is permalloy)"}},
        {"", "delmodule nosuch demag", {"Info : no mesh named \"nosuch\" (the mesh is permalloy)"}},
        {"", "delmesh permalloy", {"Info : the mesh permalloy is the only one, and the set-up keeps a mesh"}},
        {"", "addmesh permalloy 0 0 0 10e-9 10e-9 10e-9", {"Info : the name \"permalloy\" is taken: a mesh has it"}},
        {"", "renamemesh permalloy supermesh", {"Info : the name \"supermesh\" is taken: it names the super-mesh"}},
        {"addameshcubic atom 100e-9 0 0 120e-9 20e-9 5e-9", "atomicmoment atom 2",
         {"Info : the mesh atom is atomistic: this value is set on micromagnetic meshes only"}},
        {"", "cellsize permalloy (4 nm, 4 nm,, 5 nm)", {"Info : a component is missing in \"(4nm, 4nm,, 5nm)\""}},
        {"", "setparamvar permalloy damping jagged 0.1 0.1 5e-9 2.5", {"Info : \"2.5\" is not a whole number"}},
        // entries of the materials database and settings that are not there: what is missing
        {"", "addmaterial Nosuch 0 0 0 10nm 10nm 10nm", {"Info : no entry named \"Nosuch\" in the materials database"}},
        {"", "delmdbentry Nosuch", {"Info : no entry named \"Nosuch\" in the materials database"}},
        {"", "pbc permalloy q 2", {"Info : \"q\" names no direction: the flag is x, y or z"}},
        // an install or rollback that cannot be carried out
        {"", "versionupdate install", {"nothing was installed"}},
        {"", "versionupdate rollback 330", {"Could not start the patch program"}},
    };
}

} // namespace refused_lines
