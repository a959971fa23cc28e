#pragma once

// Text helpers of the command interpreter that need no simulation: cutting a file name from a
// trailing list of numbers, choosing a free name, moving a name to the front of the argument
// fields, the command-list file and the block a script client receives.

#include <functional>
#include <string>
#include <vector>

#include "commands/CommandSpec.h"
#include "core/ErrorRecord.h"
#include "core/vector_lut.h"

// Cuts a text into pieces at its groups of numbers. Number characters are "0123456789eE-+.";
// a group starts at the first character or after a single space, runs over number characters
// and spaces, and counts only when it holds a space or reaches the end of the text. The text
// before each group, the group itself and the text after the last group become pieces, each
// without trailing spaces; a text without a group is one piece. An empty text gives no piece.
//   "my file.txt 0 1 2"  ->  "my file.txt", "0 1 2"
//   "run 5 data.txt 0 1" ->  "run", "5", "data.txt", "0 1"
std::vector<std::string> SplitTextAndNumbers(const std::string& text);

// The name itself when taken(name) is false; otherwise the name with a numeric suffix: "_1"
// appended, or a trailing "_<digits>" counted up ("a_1" -> "a_2", "a_09" -> "a_10"), until
// taken() is false.
std::string MakeUniqueName(std::string name, const std::function<bool(const std::string&)>& taken);

// Moves the first field for which is_name is true to the front (the others keep their order) and
// gives true; when none is, puts fallback in front (also into empty fields) and gives false.
bool MoveNameFirst(std::vector<std::string>& fields, const std::function<bool(const std::string&)>& is_name,
                   const std::string& fallback);

// The help of every command for the command-list file: the names sorted as byte strings (the
// empty entry 0 first), each as name, usage, description and script-return text, with the colour
// tags of the help and the bold and italic tags removed.
std::string MakeCommandListText(const vector_key<CommandSpec>& commandTable);

// What a script client receives for a command: a tab before each returned text; a lone tab when
// nothing is returned.
std::string ScriptReturnBlock(const std::vector<std::string>& returnData);

// The names nearest to a word that is none of them, by edit distance with case ignored (within a
// quarter of the word's length, at least 1 and at most 3 edits), nearest first and at most three;
// names equally near keep their order.
std::vector<std::string> SimilarNames(const std::vector<std::string>& names, const std::string& word);

// The command names nearest to a name that is no command (SimilarNames over the table).
std::vector<std::string> SimilarCommandNames(const vector_key<CommandSpec>& commandTable, const std::string& name);

// The Info of the error for a name that is no command: the nearest names, the help of the first
// (?name) and the manual; empty for an empty name.
//   "setfeld" is no command; did you mean setfield? ?setfield shows its help, manual lists every command.
std::string UnknownCommandText(const vector_key<CommandSpec>& commandTable, const std::string& name);

// The Info of the error for a word that names none of the names of a kind (a module, a stage
// type): the nearest names and the command that lists them.
//   "anuni" is no module; did you mean aniuni? modules lists them.
std::string UnknownNameText(const std::string& word, const std::string& kind, const std::vector<std::string>& names,
                            const std::string& listing);

// The context texts of a command's error as its line shows them: the names of the operations that
// failed ("Simulation::SaveSimulation") are left out where another text says what was refused and
// why; a record that holds nothing else keeps them.
void KeepReasonsOnly(ErrorRecord& error);

// Why a folder cannot take files: "no such folder: \"<folder>\"", "\"<folder>\" is a file, not a
// folder", or "no file can be made in \"<folder>\"".
std::string FolderRefusalText(const std::string& folder);

// Why a file cannot be read or written, from what the path names now: "cannot read \"<path>\": no
// such file", "cannot write \"<path>\": no such folder: \"<folder>/\"", "...: it is a folder", or
// the system's text of cause (an errno value) where the path itself looks usable.
std::string FileRefusalText(const std::string& path, bool writing, int cause = 0);
// why no save writes the command file being read (platform::set_command_file)
inline constexpr const char* COMMAND_FILE_REFUSAL = "it is the command file being run";

// Why no file can be written at path as it stands (FileRefusalText), or empty when its folder
// takes one.
std::string FileWriteRefusal(const std::string& path);
