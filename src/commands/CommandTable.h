#pragma once

// The command table: one entry per console command, at the index of its code, keyed by the
// command's name. Index 0 holds an empty entry (code 0, empty texts, no bounds, empty key), so a
// name that is not in the table looks up an entry whose code matches no command.
//
// The rows are data (commands/CommandTable.inc); BuildCommandTable turns each into a CommandSpec.
// The texts carry the console markup of the help:
//   usage         "[tc0,0.5,0,1/tc]USAGE : <b>" name "</b>", then " <i>" arguments "</i>" when the
//                 command takes arguments
//   description   "[tc0,0.5,0.5,1/tc]" description
//   returnValues  "[tc0,0.5,0,1/tc]Script return values: " text; empty when nothing is returned

#include "commands/CommandSpec.h"
#include "core/vector_lut.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The command codes.
enum CMDCODE_ : int {
    CMDCODE_NONE = 0,
#define COMMAND(id, code, ...) CMDCODE_##id = code,
#define COMMAND_BARE_USAGE(id, code, ...) CMDCODE_##id = code,
#include "commands/CommandTable.inc"
#undef COMMAND
#undef COMMAND_BARE_USAGE
};

// Entries of the table: the empty entry and the commands 1 to CMDCODE_TEST.
inline constexpr int COMMAND_TABLE_SIZE = CMDCODE_TEST + 1;

inline constexpr const char* USAGE_PREFIX = "[tc0,0.5,0,1/tc]USAGE : ";
inline constexpr const char* DESCRIPTION_PREFIX = "[tc0,0.5,0.5,1/tc]";
inline constexpr const char* RETURN_VALUES_PREFIX = "[tc0,0.5,0,1/tc]Script return values: ";

// Replaces the contents of commandTable with the COMMAND_TABLE_SIZE entries. The maximum of the
// thread count's bound is the bound of a run's team (default_thread_count: the processors of the
// affinity mask, or OMP_NUM_THREADS when fewer) at the time of the call.
// Throws std::invalid_argument, naming the command, only when a row's bounds break the notation -
// a fault of the table file that the command table test rules out.
void BuildCommandTable(vector_key<CommandSpec>& commandTable);

// The bound pairs written in the notation of the table rows (see commands/CommandTable.inc);
// processors is the value of the word "processors". Throws std::invalid_argument, naming the
// fault, for a text that does not follow the notation.
std::vector<std::pair<Any, Any>> ParseLimitsNotation(const std::string& notation, int processors);

// The command line of a menu line: the command code in decimal, optionally followed by a blank and
// the arguments. Gives the command's name, followed by a blank and the arguments joined by single
// blanks when there are any; an empty text when the code names no command.
std::string RunMenuCommand(const vector_key<CommandSpec>& commandTable, const std::string& menuLine);

// Completion of the command name typed in the console input line, after a character was typed:
//   - a line holding a blank is left alone (only the first word is completed);
//   - a leading "?" (help) stays in front of the completed name;
//   - exactly one name begins with the word: the line becomes that name;
//   - none does: the last character is removed again when the shorter word still begins a name;
//   - otherwise (several names, or nothing matches either way) the line is left alone.
// Gives the new input line, or no value when the line is to be left as it is.
std::optional<std::string> CompleteCommandName(const vector_key<CommandSpec>& commandTable, const std::string& inputLine);
