#pragma once

// Small text helpers shared by the whole program: splitting, joining, replacing and erasing
// texts, slicing lists of texts, and taking file names and paths apart.

#include <string>
#include <vector>

// Fields of a text between separators. At each position the nearest separator wins; on a tie the
// one listed first. Adjacent separators give an empty field, a separator at the very end adds no
// field, an empty text gives no field, and an empty separator list gives the whole text as one field.
std::vector<std::string> SplitText(const std::string& text, const std::vector<std::string>& separators);
std::vector<std::string> SplitText(const std::string& text, const std::string& separator);
std::vector<std::string> SplitText(const std::string& text, const char* separator);
std::vector<std::string> SplitText(const std::string& text, const char* separator1, const char* separator2);

// The words of a text: each run of blanks and tabs separates two words, as one separator;
// blanks and tabs at either end separate nothing. No word is empty.
std::vector<std::string> SplitWords(const std::string& text);

// Replaces every occurrence of search, resuming after each inserted replacement; true when at least
// one replacement was made. An empty search text replaces nothing.
bool ReplaceAll(std::string& text, const std::string& search, const std::string& replacement);

// The text without its blanks (character 32); tabs and other white space stay.
std::string RemoveSpaces(std::string text);

// The fields in order with the separator between neighbours.
std::string JoinText(const std::vector<std::string>& fields, const std::string& separator);

// Erases every occurrence of each search text in turn; after an erase the search resumes at the
// erase point, so text that closes up there is searched again.
std::string EraseAll(std::string text, const std::string& search);
std::string EraseAll(std::string text, const std::string& search1, const std::string& search2);
std::string EraseAll(std::string text, const std::string& search1, const std::string& search2, const std::string& search3);

// The text before / after the first occurrence of search; empty when search does not occur.
// substring_before of an empty search is empty, substring_after of an empty search is the whole text.
std::string substring_before(const std::string& text, const std::string& search);
std::string substring_after(const std::string& text, const std::string& search);

// Elements with indices start <= i < end; a negative end means up to the end of the list. Indices
// outside the list are clamped to it.
std::vector<std::string> GetSubVector(const std::vector<std::string>& list, int start, int end);

// Index of the first element equal to text, -1 when none is.
int find_string_index(const std::vector<std::string>& list, const std::string& text);

bool VectorContains(const std::vector<int>& list, int value);

std::vector<std::string> make_string_vector(const std::string& first, const std::string& second);

// Every "\" becomes "/", then every run of two or more "/" followed by another character becomes
// one "/"; a run of "/" at the very end stays as it is.
std::string NormalizePathSeparators(std::string path);

// Splits a path into its folder (returned, normalised, ending in its separator) and its bare file
// name (left in path). A path without "/" or "\" gives an empty folder and stays unchanged.
std::string GetDirectory(std::string& path);

// The part of a text from its last "." to the end, dot included; empty when there is no dot.
std::string GetFileExtension(const std::string& text);

// The part of a text up to and including its last "/" or "\", normalised; empty when there is none.
std::string GetFileDirectory(const std::string& text);
