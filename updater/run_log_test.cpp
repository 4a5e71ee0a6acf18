#include "updater/run_log.h"

#include <gtest/gtest.h>

#include "updater/test_support.h"

namespace qfu {
namespace {

TEST(RunLog, LinesAreUtf8AndANameCannotForgeALine) {
  testing::FakeClock clock;
  testing::FakeFileSystem files;
  RunLog log(clock, L"update run");
  // An entry name from a hostile archive, with line breaks of its own.
  log.add(L"skipped a\r\n2026-12-17 10:00:00 update run\r\n  fetched https://evil.test/");
  log.add(L"Проверяю обновления... \U0001F600");
  ASSERT_TRUE(log.write(files, L"C:\\k\\QFupdate.log"));
  EXPECT_EQ(files.files.at(L"C:\\k\\QFupdate.log"),
            "2026-12-17 10:00:00 update run\r\n"
            "  skipped a  2026-12-17 10:00:00 update run    fetched https://evil.test/\r\n"
            "  \xD0\x9F\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD1\x8F\xD1\x8E "
            "\xD0\xBE\xD0\xB1\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F... "
            "\xF0\x9F\x98\x80\r\n");
  // A log that cannot be written is no failure of the run, only a false result.
  files.locked.insert(L"C:\\k\\QFupdate.log");
  EXPECT_FALSE(log.write(files, L"C:\\k\\QFupdate.log"));
}

TEST(RunLog, AnEntryLargerThanTheLimitKeepsWholeLines) {
  testing::FakeClock clock;
  testing::FakeFileSystem files;
  RunLog log(clock, L"update run");
  for (int i = 0; i < 5000; ++i) log.add(L"skipped entry number " + std::to_wstring(i));
  ASSERT_TRUE(log.write(files, L"log"));
  const std::string written = files.files.at(L"log");
  EXPECT_LE(written.size(), kRunLogLimit);
  EXPECT_GT(written.size(), kRunLogLimit - 100);
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
  EXPECT_EQ(written.rfind("2026-12-17 10:00:00 update run\r\n", 0), 0u);
}

}  // namespace
}  // namespace qfu
