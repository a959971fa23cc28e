#pragma once

// Plain-text files of numbers in rows and columns.
//
// Reading: a line (a carriage return before its line feed dropped, any length) is a data line when
// it is not empty and each of its fields, the pieces between separators, holds only the number
// characters "0123456789eE-+.", or only blanks. Any other line (a header of names and units, a
// comment, numbers separated by blanks in a tab-separated file) is skipped whole. A field of
// number characters gives its number (0 when none can be read from it, as for an empty field); a
// field of blanks only is an absent value, as written for an array that has ended, and adds
// nothing to its column. Columns are counted from 0 in each data line; a column that a line lacks
// gets nothing from it, so columns may end up of different lengths.
//
// Writing: numbers in the 6-significant-digit general format of a text stream, one separator
// character between columns, a line feed after each row.

#include <string>
#include <vector>

// Reads the columns of the given indexes (in that order) of the file into columns, one output
// column per index. Gives the number of values in the first output column: 0 when the file
// cannot be opened (the output then holds the empty columns).
// With short_line given, it receives the number (from 1) of the first data line that lacks a
// requested column, or holds it blank, which a later data line holds, so that the column's later
// values would stand in rows they were not written in; 0 when there is none. (A column may end
// early, in short lines or in blank fields, the place of an array that ended: such fields are
// skipped.)
int ReadDataColumns(const std::string& fileName, const std::string& separator, std::vector<std::vector<double>>& columns,
                    const std::vector<int>& column_indexes, int* short_line = nullptr);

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
