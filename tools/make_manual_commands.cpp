// Writes the generated parts of the user's manual from the program itself, so that they never
// fall behind it:
//   commands.ms  the chapter of the commands: every entry of the command table, sorted by name as
//                the command-list file sorts them, with its usage, description, unit and script
//                return values (the console's help texts, their colour, bold and italic markup
//                turned into the manual's fonts)
//   version.ms   the program's version (string TV), read from the program's main file
//
//   make_manual_commands <output folder> <main.cpp>
//
// Both files are groff input for the -ms macros; the first line of every text line is escaped, so
// no help text can become a request.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/CommandTable.h"

namespace make_manual_commands {

// Text for groff: backslashes escaped, and a leading "\&" so that a line starting with "." or "'"
// stays text.
std::string groff_text(const std::string& text)
{
    std::string out = "\\&";
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else out += c;
    }
    return out;
}

// Replaces every occurrence of what in text.
std::string replace_all(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// A help text without its colour tag (the prefix of the table's texts), with the bold and italic
// tags of the console turned into the manual's fonts: bold is the constant-width bold of command
// names, italic is italic. Other angle brackets ("<double>") stay as they stand.
std::string help_to_groff(std::string text, const std::string& prefix)
{
    if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    text = groff_text(text);
    text = replace_all(text, "<b>", "\\f(CB");
    text = replace_all(text, "<i>", "\\fI");
    text = replace_all(text, "</b>", "\\fP");
    text = replace_all(text, "</i>", "\\fP");
    return text;
}

bool read_version(const std::string& mainFile, std::string& version)
{
    std::ifstream is(mainFile, std::ios::binary);
    std::stringstream ss;
    ss << is.rdbuf();
    std::smatch match;
    const std::string text = ss.str();
    if (!std::regex_search(text, match, std::regex("PROGRAM_VERSION = ([0-9]+);"))) return false;
    version = match[1];
    return true;
}

bool write_file(const std::string& path, const std::string& text)
{
    std::ofstream os(path, std::ios::binary | std::ios::trunc);
    os << text;
    os.close();
    return bool(os);
}

std::string commands_chapter(const vector_key<CommandSpec>& table)
{
    std::vector<std::string> names;
    for (int i = 0; i < table.size(); i++)
        if (!table.get_key_from_index(i).empty()) names.push_back(table.get_key_from_index(i));
    std::sort(names.begin(), names.end());

    std::string out;
    out += ".\\\" Written by make_manual_commands from the command table: edit the table, not this file.\n";
    out += ".NH 1\nCommands\n.XS\nCommands\n.XE\n";
    out += ".LP\nThis chapter is written from the program's command table when the program is built. It holds every one "
           "of the " + std::to_string(names.size()) +
           " commands, sorted by name, with the help that the console shows for\n.CW ?name\n"
           "(the texts are the same; the colours are left out).\n"
           "A parameter in parentheses may be left out.\n"
           "Where a unit is given, the command's numbers are in that unit; an SI prefix written directly before the unit "
           "scales a number (for example\n.CW 40nm\nor\n.CW \"40 nm\"\nfor 4e-8 m).\n"
           "Script return values are what a script client receives for the command (see the chapter on the script server).\n";
    // no hyphenation: names and usages stay whole words, as typed
    out += ".nr HY 0\n.nh\n";
    for (const std::string& name : names) {
        const CommandSpec& command = table[name];
        out += ".SH 2\n.ne 5v\n\\&\\f(CB" + groff_text(name).substr(2) + "\\fP\n";
        out += ".IP \"\" 2n\n";
        const std::string usage = help_to_groff(command.usage, USAGE_PREFIX);
        // (a row without name and arguments in its usage text shows the name alone)
        out += "\\&Usage: " + (usage == "\\&" ? "\\f(CB" + groff_text(name).substr(2) + "\\fP" : usage.substr(2)) + "\n.br\n";
        out += help_to_groff(command.description, DESCRIPTION_PREFIX) + "\n";
        if (!command.unit.empty()) out += ".br\n\\&Unit: " + groff_text(command.unit).substr(2) + "\n";
        if (!command.returnValues.empty())
            out += ".br\n\\&Script return values: " + help_to_groff(command.returnValues, RETURN_VALUES_PREFIX).substr(2) + "\n";
    }
    return out;
}

} // namespace make_manual_commands

int main(int argc, char** argv)
{
    using namespace make_manual_commands;
    if (argc != 3) {
        std::cerr << "usage: make_manual_commands <output folder> <main.cpp>\n";
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    std::string version;
    if (!read_version(argv[2], version)) {
        std::cerr << "make_manual_commands: no PROGRAM_VERSION in " << argv[2] << "\n";
        return 1;
    }

    vector_key<CommandSpec> table;
    BuildCommandTable(table);

    const std::string versionText = ".\\\" Written by make_manual_commands: the program's version.\n.ds TV " + version + "\n";
    if (!write_file(folder + "version.ms", versionText) || !write_file(folder + "commands.ms", commands_chapter(table))) {
        std::cerr << "make_manual_commands: cannot write into " << folder << "\n";
        return 1;
    }
    return 0;
}
