// "(listfile)": the names of the archive's files as text, because the hash table keeps only
// hashes. Readers accept CR, LF and ';' between names; we write one name per CR LF line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qf::mpq {

inline constexpr const char* kListfileName = "(listfile)";

// Splits a listfile into names, in order, skipping empty entries and repeats (compared
// case-insensitively with '/' equal to '\', as names are hashed).
std::vector<std::string> parseListfile(const std::vector<std::uint8_t>& bytes);

std::vector<std::uint8_t> buildListfile(const std::vector<std::string>& names);

}  // namespace qf::mpq
