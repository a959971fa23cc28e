#pragma once

// The state of one command call and the table of command handlers.
//
// Simulation::ExecuteCommand takes a command line apart into a CommandCall and hands it to the
// handler of the command's code. Each family of commands has its handlers in a file of its own
// (Commands_<Family>.cpp) and enters them into the table with its add_..._commands function.
//
// Inside a handler:
//   - parse the arguments with call.parse(...) (the result lands in call.error; a retry with a
//     shorter form first clears the codes: call.error.reset_codes());
//   - on a failed parse with the print flag set, print the help (sim.PrintCommandHelp(call.name));
//   - leave every error in call.error: the frame shows it once after the handler and returns its
//     text to a script client;
//   - give values to a script client with call.return_values(...), which does nothing unless the
//     return flag is set.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "commands/CommandParams.h"
#include "commands/CommandSpec.h"
#include "commands/CommandTable.h"
#include "commands/ScriptReturn.h"
#include "core/ErrorRecord.h"

class Simulation;

struct CommandCall {
    // the command name, without prefix characters
    std::string name;
    // the arguments: the fields of the line after the command word
    std::vector<std::string> fields;
    // a copy of the command's table entry (code, help texts, unit, bounds)
    CommandSpec spec;
    // results and errors go to the console
    bool print = true;
    // results or the error text go to the script client
    bool returns = false;
    // the outcome of the command: parse results and the records of the operations it called
    ErrorRecord error;

    // the script client's return list; null for commands from other sources, which never touch it
    std::vector<std::string>* returnData = nullptr;
    // the command put values into the return list
    bool values_returned = false;
    // the line holds nothing after the command word
    bool bare = false;
    // the command printed its help (print_help)
    mutable bool help_shown = false;
    // the field the last failed parse refused, and why (empty after a parse that succeeded)
    ParseRefusal refusal;
    // no field named a mesh, and the focused mesh's name was put in front of the fields
    // (Simulation::EnsureMeshNameFirst)
    bool meshNameSupplied = false;

    // Parses the fields into the outputs (commands/CommandParams.h) and stores the result in error.
    template <typename... Outputs>
    ErrorRecord& parse(Outputs&... outputs)
    {
        ParseRefusal refused;
        error = ParseParametersNoting(&refused, spec, fields, outputs...);
        refusal = error.error_code ? refused : ParseRefusal();
        return error;
    }

    // Parses as parse does; true when that failed only because the fields ran out before every
    // output was read (code 15 without a refused field), where a command takes a shorter form or
    // its defaults. A word where a number belongs, or a field too many, is no such case: the
    // error stays for the caller to show.
    template <typename... Outputs>
    bool parse_ran_out(Outputs&... outputs)
    {
        return parse(outputs...) == ERRCODE_PARAMMISMATCH_SILENT && !refusal;
    }

    // Stores a failure of the command itself: the code with one context text.
    void fail(int code, const std::string& context)
    {
        ErrorRecord failure(context);
        error = failure.set_error(code);
    }

    // Replaces the return list by the values when the return flag is set.
    template <typename... Values>
    void return_values(const Values&... values)
    {
        if (!returns) return;
        values_returned = true;
        if (returnData) *returnData = MakeScriptReturnValues(values...);
    }
};

using CommandHandler = void (*)(Simulation& sim, CommandCall& call);
using CommandHandlers = std::array<CommandHandler, COMMAND_TABLE_SIZE>;

// Prints the command's help when the print flag is set.
void print_help(Simulation& sim, const CommandCall& call);

// For a command that takes a mesh name alone (after Simulation::EnsureMeshNameFirst): a word after
// it fails the line (code 15), named as no mesh's name where the focused mesh stood in for one.
bool refuse_words_after_mesh_name(Simulation& sim, CommandCall& call);

// Where the focused mesh stood in for a mesh name, and the first field given is no value the
// command takes there while the next one is, the first was meant as a mesh name: the line fails
// with the code and the Info no mesh named "<word>".
bool refuse_misspelt_mesh_name(Simulation& sim, CommandCall& call, int code, const std::function<bool(const std::string&)>& takes);

// For a command that read the GPU's arrays (a save, an image, a profile, an average, a
// histogram): while the simulation is on the GPU and a device fault is recorded, met by those
// reads or before them, what it read is not the simulation's data. The line then fails with the
// code and the reason; true when it did.
bool refuse_unread_gpu_data(Simulation& sim, CommandCall& call, int code);

// The handlers by command code, built once; every command of the table has one.
const CommandHandlers& command_handlers();

// Each family enters its handlers.
void add_run_commands(CommandHandlers& handlers);       // Commands_Run.cpp
void add_settings_commands(CommandHandlers& handlers);  // Commands_Settings.cpp
void add_data_commands(CommandHandlers& handlers);      // Commands_Data.cpp
void add_stage_commands(CommandHandlers& handlers);     // Commands_Stages.cpp
void add_buffer_commands(CommandHandlers& handlers);    // Commands_Buffer.cpp
void add_export_commands(CommandHandlers& handlers);    // Commands_Export.cpp
void add_mesh_setup_commands(CommandHandlers& handlers);  // Commands_MeshSetup.cpp
void add_physics_setup_commands(CommandHandlers& handlers);  // Commands_PhysicsSetup.cpp
void add_shape_commands(CommandHandlers& handlers);  // Commands_Shapes.cpp
void add_variation_commands(CommandHandlers& handlers);  // Commands_Variation.cpp
void add_server_commands(CommandHandlers& handlers);  // Commands_Server.cpp
void add_dataproc_commands(CommandHandlers& handlers);      // Commands_DataProcessing.cpp
void add_dataproc_fit_commands(CommandHandlers& handlers);  // Commands_DataProcessingFits.cpp
void add_update_commands(CommandHandlers& handlers);        // Commands_Updates.cpp
void add_materialsdb_commands(CommandHandlers& handlers);   // Commands_MaterialsDB.cpp
