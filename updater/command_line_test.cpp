#include "updater/command_line.h"

#include <gtest/gtest.h>

namespace qfu {
namespace {

TEST(SplitCommandLine, Tokens) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> tokens;
  } cases[] = {
      {L"", {}},
      {L" \t\r\n", {}},
      {L"QFupdate.exe", {L"QFupdate.exe"}},
      {L"\"C:\\Krell Tools\\QFupdate.exe\" /silent",
       {L"C:\\Krell Tools\\QFupdate.exe", L"/silent"}},
      {L"a\tb\vc\fd\re\nf", {L"a", L"b", L"c", L"d", L"e", L"f"}},
      // A quote that white space does not follow belongs to the quoted token.
      {L"\"a\"b\" c", {L"a\"b", L"c"}},
      // A quote inside an unquoted token is an ordinary character.
      {L"ab\"c d", {L"ab\"c", L"d"}},
      // An unclosed quote runs to the end.
      {L"\"a b", {L"a b"}},
      {L"\"\" x", {L"", L"x"}},
      {L"x \"\"", {L"x", L""}},
      {L"  prog   /ask  ", {L"prog", L"/ask"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(splitCommandLine(c.line), c.tokens);
  }
}

TEST(Paths, FolderAndParentFolder) {
  EXPECT_EQ(folderOf(L"C:\\Games\\Krell\\QFupdate.exe"), L"C:\\Games\\Krell\\");
  EXPECT_EQ(folderOf(L"QFupdate.exe"), L"");
  EXPECT_EQ(parentFolderOf(L"C:\\Games\\Krell\\"), L"C:\\Games\\");
  EXPECT_EQ(parentFolderOf(L"C:\\Krell\\"), L"C:\\");
  // A package folder at a drive's root has no parent.
  EXPECT_EQ(parentFolderOf(L"C:\\"), L"");
}

}  // namespace
}  // namespace qfu
