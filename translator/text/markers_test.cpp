// The marker names of markers.h against docs/dump-format.md: the documentation lists every
// marker the dump can show, by the byte and the name the tables give it, and no other.

#include "text/markers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>

namespace qf {
namespace {

// (bytes, name) with bytes "01 x" for a two-byte marker and "HH" for a single byte.
using NamedBytes = std::set<std::pair<std::string, std::string>>;

std::string hexByte(std::uint8_t byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[byte >> 4], kDigits[byte & 15]};
}

NamedBytes namesInTables() {
  NamedBytes names;
  for (const marker::MarkerName& row : marker::kLeadMarkerNames) {
    names.insert({"01 " + std::string(1, static_cast<char>(row.byte)), row.name});
  }
  for (const marker::MarkerName& row : marker::kSingleMarkerNames) {
    names.insert({hexByte(row.byte), row.name});
  }
  return names;
}

// The rows of the documentation's marker table that name a marker.
NamedBytes namesInDocumentation() {
  NamedBytes names;
  std::ifstream file(std::string(QF_SOURCE_DIR) + "/docs/dump-format.md");
  const std::regex leadRow(R"(^\| 01 `(.)`)");
  const std::regex singleRow(R"(^\| (?:a run of k bytes )?([0-9A-F]{2})\b)");
  const std::regex shownName(R"(`<([a-z][a-z0-9-]*))");
  const std::regex hexForm(R"(x[0-9A-F]{2})");
  std::string line;
  while (std::getline(file, line)) {
    std::smatch bytes;
    std::string key;
    if (std::regex_search(line, bytes, leadRow)) {
      key = "01 " + bytes[1].str();
    } else if (std::regex_search(line, bytes, singleRow)) {
      key = bytes[1].str();
    } else {
      continue;
    }
    // A byte shown by its value, <xHH>, is no marker's name.
    std::smatch name;
    if (std::regex_search(line, name, shownName) && !std::regex_match(name[1].str(), hexForm)) {
      names.insert({key, name[1].str()});
    }
  }
  return names;
}

TEST(MarkerNames, TheDocumentationListsEveryMarkerByItsName) {
  const NamedBytes tables = namesInTables();
  const NamedBytes documented = namesInDocumentation();
  for (const auto& [bytes, name] : tables) {
    EXPECT_TRUE(documented.count({bytes, name})) << bytes << " <" << name << "> is not documented";
  }
  for (const auto& [bytes, name] : documented) {
    EXPECT_TRUE(tables.count({bytes, name})) << bytes << " <" << name << "> is no marker";
  }
}

TEST(MarkerNames, EachByteHasOneName) {
  std::set<std::uint8_t> lead;
  for (const marker::MarkerName& row : marker::kLeadMarkerNames) {
    EXPECT_TRUE(lead.insert(row.byte).second) << row.name;
  }
  std::set<std::uint8_t> single;
  for (const marker::MarkerName& row : marker::kSingleMarkerNames) {
    EXPECT_TRUE(single.insert(row.byte).second) << row.name;
    EXPECT_FALSE(row.linked) << row.name;
  }
}

}  // namespace
}  // namespace qf
