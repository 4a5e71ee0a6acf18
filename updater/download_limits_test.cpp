/*
 * Checks DownloadPace::onTime against a table of cases. The cases run from the default pace, a 10
 * s grace at 4096 bytes a second, to extreme graces, rates and times that reach the overflow
 * guards. Each row carries a description, which is printed when it fails.
 */
#include "updater/download_limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "updater/platform.h"

namespace qfu {
namespace {

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

struct PaceCase {
  const char* what;
  DownloadPace pace;
  std::uint64_t elapsedMilliseconds;
  std::uint64_t bytes;
  bool onTime;
};

// The time the largest file may take at the least pace: the grace and 4 KiB a second.
constexpr std::uint64_t kLargestFileMilliseconds =
    kDownloadGraceMilliseconds + kFileDownloadLimit / kLeastBytesPerSecond * 1000;

// The bytes due are counted from the first millisecond past the grace, rounded up. At 10001 ms
// with the default pace, (1 × 4096 + 999) / 1000 = 5 bytes are due, so 5 passes and 4 fails. At
// the largest rate, 1 ms gives (4294967295 + 999) / 1000 = 4294968. With kMost milliseconds at the
// default rate, the whole seconds exceed kMost / 4096, so onTime answers false before multiplying.
// A grace of kMost is never passed.
const PaceCase kPaceCases[] = {
    {"nothing received by the end of the grace", DownloadPace(), 10000, 0, true},
    {"nothing received a moment after the grace", DownloadPace(), 10001, 0, false},
    {"a millisecond past the grace, 4.096 bytes due, 5 received", DownloadPace(), 10001, 5, true},
    {"a millisecond past the grace, 4.096 bytes due, 4 received", DownloadPace(), 10001, 4, false},
    {"the index received within the grace", DownloadPace(), 9000, 96, true},
    {"one byte every 20 s, at the second read", DownloadPace(), 20000, 2, false},
    {"one byte every 3 s, at the fourth read past the grace", DownloadPace(), 12000, 5, false},
    {"exactly the least pace, 10 s past the grace", DownloadPace(), 20000, 40960, true},
    {"a byte short of the least pace, 10 s past the grace", DownloadPace(), 20000, 40959, false},
    {"8 KiB, a stall: on time until 2 s past the grace", DownloadPace(), 12000, 8192, true},
    {"8 KiB, a stall: late a millisecond later", DownloadPace(), 12001, 8192, false},
    {"the largest file at the least pace, in time", DownloadPace(), kLargestFileMilliseconds,
     kFileDownloadLimit, true},
    {"the largest file at the least pace, a millisecond late", DownloadPace(),
     kLargestFileMilliseconds + 1, kFileDownloadLimit, false},
    {"more time than any count of bytes could make up", DownloadPace(), kMost, kMost, false},
    {"no least rate: never late", DownloadPace(0, 0), kMost, 0, true},
    {"no grace: late at once", DownloadPace(0, 1000), 1, 0, false},
    {"no grace: one byte due after a millisecond", DownloadPace(0, 1000), 1, 1, true},
    {"the largest rate, a millisecond: 4,294,968 bytes due", DownloadPace(0, 0xFFFFFFFF), 1,
     4294968, true},
    {"the largest rate, a millisecond: a byte short", DownloadPace(0, 0xFFFFFFFF), 1, 4294967,
     false},
    {"the largest rate and time: more than any count", DownloadPace(0, 0xFFFFFFFF), kMost, kMost,
     false},
    {"a grace as long as any time", DownloadPace(kMost, 4096), kMost, 0, true},
};

// The streamed description names the row that failed.
TEST(DownloadPaceTest, SaysWhetherADownloadIsOnTime) {
  for (const PaceCase& c : kPaceCases) {
    EXPECT_EQ(c.pace.onTime(c.elapsedMilliseconds, c.bytes), c.onTime) << c.what;
  }
}

}  // namespace
}  // namespace qfu
