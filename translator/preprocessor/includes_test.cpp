// Include paths and the limits of included files. The golden cases under tests/golden/preprocess
// cover what included text becomes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/path_limits.h"
#include "preprocessor/guard_list.h"
#include "preprocessor/include_path.h"
#include "preprocessor/messages.h"
#include "preprocessor/scanner.h"
#include "preprocessor/test_support.h"

namespace qf {
namespace {

using test_support::FakeIncludeReader;
using test_support::preprocess;
using test_support::PreprocessOptions;

// The folder is used as given, already ending in its separator; each backslash in the name becomes
// the separator, so with '/' the name "sub\x.j" turns into "sub/x.j", while with '\\' the
// backslashes stay. An empty folder leaves only the converted name.
TEST(IncludePath, BackslashIsAFolderSeparatorWhereTheSeparatorIsSlash) {
  EXPECT_EQ(preprocessor::joinIncludePath("lib/", "sub\\x.j", '/'), "lib/sub/x.j");
  EXPECT_EQ(preprocessor::joinIncludePath("C:\\lib\\", "sub\\x.j", '\\'), "C:\\lib\\sub\\x.j");
  EXPECT_EQ(preprocessor::joinIncludePath("", "a\\b\\c.j", '/'), "a/b/c.j");
}

// Candidates come in a fixed order: library folder, map folder, then the name as written. Clearing
// the map folder drops its candidate, so the count falls from 3 to 2 and the bare name moves to
// index 1.
TEST(IncludePath, CandidatesInOrderSkippingEmptyFolders) {
  ParseEnvironment environment;
  environment.libraryFolder = "/q/lib/";
  environment.mapFolder = "/maps/";
  environment.separator = '/';
  const auto all = preprocessor::includeCandidates(environment, "x.j");
  ASSERT_EQ(all.count, 3);
  EXPECT_EQ(all.paths[0], "/q/lib/x.j");
  EXPECT_EQ(all.paths[1], "/maps/x.j");
  EXPECT_EQ(all.paths[2], "x.j");
  EXPECT_FALSE(all.tooLong);

  environment.mapFolder.clear();
  const auto noMap = preprocessor::includeCandidates(environment, "x.j");
  ASSERT_EQ(noMap.count, 2);
  EXPECT_EQ(noMap.paths[1], "x.j");
}

// Every candidate puts the name behind a 4-byte folder ("lib/" or "map/"). A name of kLongestPath
// - 4 bytes gives candidates exactly kLongestPath long, which still fit. One byte more gives
// kLongestPath + 1 and sets tooLong.
TEST(IncludePath, PathsOf511CharactersFitAnd512DoNot) {
  ParseEnvironment environment;
  environment.libraryFolder = "lib/";
  environment.mapFolder = "map/";
  const std::string fits(kLongestPath - 4, 'n');
  EXPECT_FALSE(preprocessor::includeCandidates(environment, fits).tooLong);
  const std::string tooLong(kLongestPath - 3, 'n');
  EXPECT_TRUE(preprocessor::includeCandidates(environment, tooLong).tooLong);
}

// Only the bare name exists, so the reader records the library and map candidates as attempts
// before "x.j" opens; the attempts show the folders the test setup gives.
TEST(Includes, PlacesAreTriedInOrderUntilOneOpens) {
  FakeIncludeReader reader;
  reader.add("x.j", "from cwd");
  PreprocessOptions options;
  options.includes = &reader;
  const auto run = preprocess("include \"x.j\"", options);
  ASSERT_TRUE(run);
  ASSERT_FALSE(run->failed);
  EXPECT_EQ(reader.attempts, (std::vector<std::string>{"lib/x.j", "map/x.j", "x.j"}));
  EXPECT_EQ(run->text(), "from cwd\r\n");  // the end of a file takes a line end
}

// A folder, device or pipe under the included name is passed over like a place without the
// name; when no place has a file, error [50] says why, on the include line as [02] does.
TEST(Includes, ANameThatIsNoFile) {
  // One scenario: the names registered as non-files, the names registered as files, and the
  // expected message.
  struct Case {
    const char* what;
    std::vector<std::string> notFiles;
    std::vector<std::string> files;
    const char* message;  // null: the file is read
  };
  // A non-file at one place only moves the search on, and a file at a later place still wins. [50]
  // comes when some place held a non-file and none held a file; [02] comes only when no place held
  // anything.
  const Case cases[] = {
      {"a folder or pipe as written", {"x.j"}, {}, kMessageIncludedNameNotAFile},
      {"no file at any place", {"lib/x.j", "map/x.j", "x.j"}, {}, kMessageIncludedNameNotAFile},
      {"a folder in the library, nothing else", {"lib/x.j"}, {}, kMessageIncludedNameNotAFile},
      {"a folder in the library, a file in the map folder", {"lib/x.j"}, {"map/x.j"}, nullptr},
      {"a file in the library, a folder in the map folder", {"map/x.j"}, {"lib/x.j"}, nullptr},
      {"nothing anywhere", {}, {}, kMessageCannotOpenIncludedFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeIncludeReader reader;
    for (const std::string& path : c.notFiles) reader.addNotAFile(path);
    for (const std::string& path : c.files) reader.add(path, "included");
    PreprocessOptions options;
    options.includes = &reader;
    // Leading blanks and a trailing line comment test the span: it starts at the line start,
    // blanks included, and ends at the closing quote, leaving " // rest" out.
    const auto run = preprocess("  include \"x.j\" // rest\r\nafter\r\n", options);
    ASSERT_TRUE(run);
    if (!c.message) {
      ASSERT_FALSE(run->failed) << run->error.entries[0].message;
      // The included content comes first in text 1, so its first 8 bytes are the file's text.
      EXPECT_EQ(run->text().substr(0, 8), "included");
      continue;
    }
    ASSERT_TRUE(run->failed);
    EXPECT_STREQ(run->error.entries[0].message, c.message);
    EXPECT_EQ(run->spanText(), "  include \"x.j\"");
    // Even when the library candidate is a non-file, all three places are asked before the include
    // fails.
    EXPECT_EQ(reader.attempts, (std::vector<std::string>{"lib/x.j", "map/x.j", "x.j"}));
  }
}

// Without options.includes nothing can be opened, which gives the plain cannot-open message [02]
// rather than [50]; the span is the whole include line.
TEST(Includes, NoReaderMeansNoFileOpens) {
  const auto run = preprocess("include \"x.j\"");
  ASSERT_TRUE(run && run->failed);
  EXPECT_STREQ(run->error.entries[0].message, kMessageCannotOpenIncludedFile);
  EXPECT_EQ(run->spanText(), "include \"x.j\"");
}

// A 600-byte name makes every candidate longer than the limit. The include is refused with [22]
// before the reader is asked for anything, so attempts stays empty. The span ends at the closing
// quote, without " rest".
TEST(Includes, TooLongPathIsRefusedNotCut) {
  FakeIncludeReader reader;
  PreprocessOptions options;
  options.includes = &reader;
  const std::string line = "include \"" + std::string(600, 'n') + "\"";
  const auto run = preprocess(line + " rest", options);
  ASSERT_TRUE(run && run->failed);
  EXPECT_STREQ(run->error.entries[0].message, kMessageIncludePathTooLong);
  EXPECT_EQ(run->spanText(), line);
  EXPECT_TRUE(reader.attempts.empty());
}

// A chain f0 -> f1 -> ... of distinct files: as deep as the limit is fine, one more is not.
TEST(Includes, NestingLimit) {
  // chain(n) gives n files lib/f0.j to lib/f(n-1).j. File i writes "x" and i, then includes
  // f(i+1); the last includes nothing. For chain(3), f0 includes f1, f1 includes f2, and f2 holds
  // only "x2".
  const auto chain = [](std::size_t files) {
    auto reader = std::make_unique<FakeIncludeReader>();
    for (std::size_t i = 0; i < files; ++i) {
      const std::string next =
          i + 1 < files ? "include \"f" + std::to_string(i + 1) + ".j\"\r\n" : std::string();
      reader->add("lib/f" + std::to_string(i) + ".j", "x" + std::to_string(i) + "\r\n" + next);
    }
    return reader;
  };
  // The script's include of f0 plus the chain's includes nest exactly kIncludeDepthLimit files
  // deep, which is accepted.
  const auto deepest = chain(preprocessor::kIncludeDepthLimit);
  PreprocessOptions options;
  options.includes = deepest.get();
  const auto fits = preprocess("include \"f0.j\"", options);
  ASSERT_TRUE(fits);
  EXPECT_FALSE(fits->failed);

  // With one file more, the include of f<limit> inside f<limit-1> is the one that goes too deep,
  // so the span shows that line.
  const auto tooDeep = chain(preprocessor::kIncludeDepthLimit + 1);
  options.includes = tooDeep.get();
  const auto refused = preprocess("include \"f0.j\"", options);
  ASSERT_TRUE(refused && refused->failed);
  EXPECT_STREQ(refused->error.entries[0].message, kMessageIncludesNestedTooDeeply);
  EXPECT_EQ(refused->spanText(),
            "include \"f" + std::to_string(preprocessor::kIncludeDepthLimit) + ".j\"");
}

// a.j and b.j include each other; the cycle is reported as [23] rather than running on to the
// depth limit.
TEST(Includes, TwoFilesIncludingEachOther) {
  FakeIncludeReader reader;
  reader.add("lib/a.j", "a\r\ninclude \"b.j\"\r\n");
  reader.add("lib/b.j", "b\r\ninclude \"a.j\"\r\n");
  PreprocessOptions options;
  options.includes = &reader;
  const auto run = preprocess("include \"a.j\"", options);
  ASSERT_TRUE(run && run->failed);
  EXPECT_STREQ(run->error.entries[0].message, kMessageFileIncludesItself);
}

TEST(Includes, GuardListFullIsACriticalError) {
  // Names of 99 characters take 100 bytes each; the area keeps one byte for the list's end.
  const std::size_t fitting = (preprocessor::GuardList::kAreaSize - 1) / 100;
  // The loop runs through i == fitting, one name more than the area holds, so the last #guard
  // fails. Name i is "G" and its digits padded with '_' to 99 bytes; for i = 12 that is "G12" and
  // 96 underscores.
  std::string script;
  for (std::size_t i = 0; i <= fitting; ++i) {
    std::string name = "G" + std::to_string(i);
    name.resize(99, '_');
    script += "#guard " + name + "\r\n";
  }
  const auto run = preprocess(script);
  ASSERT_TRUE(run && run->failed);
  EXPECT_STREQ(run->error.entries[0].message, kMessageGuardListFull);
  // The span begins with "#guard " (7 bytes), then "G" and the failing index. Comparing 8 + digits
  // bytes identifies which name overflowed.
  EXPECT_EQ(run->spanText().substr(0, 7 + 1 + std::to_string(fitting).size()),
            "#guard G" + std::to_string(fitting));
}

// contains compares whole stored names. "A" (a prefix of "AB"), "ABC" (an extension of "AB") and
// "CD" (an extension of "C") are all absent, and an empty list holds nothing.
TEST(GuardList, MatchesWholeNamesOnly) {
  preprocessor::GuardList guards;
  const auto bytes = [](const char* text) { return reinterpret_cast<const std::uint8_t*>(text); };
  EXPECT_FALSE(guards.contains(bytes("AB"), 2));
  ASSERT_TRUE(guards.add(bytes("AB"), 2));
  ASSERT_TRUE(guards.add(bytes("C"), 1));
  EXPECT_TRUE(guards.contains(bytes("AB"), 2));
  EXPECT_TRUE(guards.contains(bytes("C"), 1));
  EXPECT_FALSE(guards.contains(bytes("A"), 1));
  EXPECT_FALSE(guards.contains(bytes("ABC"), 3));
  EXPECT_FALSE(guards.contains(bytes("CD"), 2));
}

TEST(GuardList, FillsItsAreaExactly) {
  preprocessor::GuardList guards;
  const std::string name(1000, 'n');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  std::size_t used = 0;
  // Each name takes its bytes and a NUL; one byte stays for the empty name ending the list.
  while (used + 1001 + 1 <= preprocessor::GuardList::kAreaSize) {
    ASSERT_TRUE(guards.add(bytes, 1000));
    used += 1001;
  }
  // left is below 1002 here. A name of left - 1 bytes needs left bytes plus the end byte, one too
  // many, so it is refused. A name of left - 2 bytes fills the area exactly; after that even a
  // 1-byte name, needing 2 bytes, does not fit. With left = 500, 499 is refused and 498 accepted.
  const std::size_t left = preprocessor::GuardList::kAreaSize - used;
  EXPECT_FALSE(guards.add(bytes, left - 1));
  EXPECT_TRUE(guards.add(bytes, left - 2));
  EXPECT_FALSE(guards.add(bytes, 1));
}

}  // namespace
}  // namespace qf
