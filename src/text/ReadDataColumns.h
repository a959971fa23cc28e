#pragma once

// Plain-text files of numbers in rows and columns.
//
// Reading: a line (a carriage return before its line feed dropped, any length; a UTF-8 byte-order
// mark in front of the first line passed over) is a data line when it is not empty, not made of
// blanks only, and each of its fields, the pieces between separators, holds only the number
// characters "0123456789eE-+." and blanks. Any other line (a header of names and units, a
// comment, a line holding a comma in a tab-separated file) is skipped whole, as an empty line or
// a line of blanks is. A field of number characters gives its number, the blanks around it
// passed over (0 when none can be read from it, as for an empty field); a field of blanks only is
// an absent value, as written for an array that has ended, and adds nothing to its column.
// Columns are counted from 0 in each data line; a column that a line lacks gets nothing from it,
// so columns may end up of different lengths.
//
// A data line is refused, with its number, where it cannot be read as the numbers it was meant
// to hold: blanks between the characters of one field ("1 000", "7 8 9" in a tab-separated
// file: numbers written with another separator), and, for tables of physical values, a value
// that is not a finite number ("nan", "inf", "1e999"). A caller that refuses the file for it
// changes nothing.
//
// Writing: numbers in the 6-significant-digit general format of a text stream, one separator
// character between columns, a line feed after each row.

#include <string>
#include <vector>

// What a reading of columns found.
struct DataColumnsReading {
    // the file could be opened
    bool opened = false;
    // the number of values in the first output column
    int rows = 0;
    // the number (from 1) of the first data line that lacks a requested column, or holds it
    // blank, which a later data line holds, so that the column's later values would stand in rows
    // they were not written in; 0 when there is none. (A column may end early, in short lines or
    // in blank fields, the place of an array that ended: such fields are skipped.)
    int short_line = 0;
    // the number (from 1) of the first data line that cannot be read (see above), and why, as
    // "line 3 of \"name\": ..."; 0 and empty when every data line reads
    int refused_line = 0;
    std::string refusal;
};

// Reads the columns of the given indexes (in that order) of the file into columns, one output
// column per index. With finite_only, a data line holding a value that is not a finite number
// ("nan", "inf", or a number beyond the range of a double) is refused; else such a line is read
// as before: a word skips it as text, a number too large reads as the largest double.
DataColumnsReading ReadDataTable(const std::string& fileName, const std::string& separator,
                                 std::vector<std::vector<double>>& columns, const std::vector<int>& column_indexes,
                                 bool finite_only);

// The text of a refusal for a data line that lacks a value later lines hold.
std::string ShortLineRefusalText(const std::string& fileName, int line);

// Writes arrays[indexes[k]] as column k, rows while any of them has an element; an array that has
// ended writes a single blank in its place. With append the file is extended, else replaced.
// False when the file cannot be opened, or a write or the closing fails (whatever reached the
// file stays there).
bool WriteDataColumns(const std::string& fileName, char separator, const std::vector<std::vector<double>>& arrays,
                      const std::vector<int>& indexes, bool append);

// Writes the array as one row: every element followed by the separator, then a line feed.
// False as for WriteDataColumns.
bool WriteDataRow(const std::string& fileName, char separator, const std::vector<double>& values, bool append);

// Whether the regular file's last line lacks its line end (a write killed part-way, an edit by
// hand): text appended to it must begin with one, so that it starts on a line of its own. False
// for an empty file, or a name that gives no regular file.
bool LastLineLacksLineEnd(const std::string& fileName);
