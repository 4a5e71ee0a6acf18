// The ordinals the program binds against the export table of our stand-in SFmpq.dll: the
// stand-in is what the Windows tests load, so a number that differs there would bind the wrong
// operation. The table is read as a file; the translator includes nothing from mpq/.

#include "driver/win32/sfmpq_ordinals.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace qf::win32 {
namespace {

// Export name to ordinal, from lines such as "  Name = Name@12 @16".
std::map<std::string, int> definitionOrdinals(const std::string& path) {
  std::map<std::string, int> ordinals;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t at = line.rfind(" @");
    const std::size_t equals = line.find('=');
    if (at == std::string::npos || equals == std::string::npos || line[0] == ';') continue;
    std::istringstream name(line.substr(0, equals));
    std::string exportName;
    name >> exportName;
    ordinals[exportName] = std::stoi(line.substr(at + 2));
  }
  return ordinals;
}

struct BoundOperation {
  SfmpqOrdinal ordinal;
  const char* exportName;  // in mpq/SFmpq.def
};

constexpr BoundOperation kBoundOperations[] = {
    {kOrdinalOpenArchiveForUpdate, "QfMpqOpenArchiveForUpdate"},
    {kOrdinalCloseUpdatedArchive, "QfMpqCloseUpdatedArchive"},
    {kOrdinalDeleteFile, "QfMpqDeleteFile"},
    {kOrdinalCompactArchive, "QfMpqCompactArchive"},
    {kOrdinalAddFileWithCompression, "QfMpqAddFileWithCompression"},
    {kOrdinalGetFileSize, "QfMpqGetFileSize"},
    {kOrdinalOpenFileInArchive, "QfMpqOpenFileInArchive"},
    {kOrdinalReadFile, "QfMpqReadFile"},
};

TEST(SfmpqOrdinals, MatchTheStandInsExportTable) {
  const auto ordinals = definitionOrdinals(std::string(QF_SOURCE_DIR) + "/mpq/SFmpq.def");
  ASSERT_EQ(ordinals.size(), std::size(kBoundOperations));
  for (const BoundOperation& operation : kBoundOperations) {
    const auto found = ordinals.find(operation.exportName);
    ASSERT_NE(found, ordinals.end()) << operation.exportName;
    EXPECT_EQ(found->second, operation.ordinal) << operation.exportName;
  }
}

}  // namespace
}  // namespace qf::win32
