// The whole parse pass over every real map script of the corpus. A map script is plain JASS,
// which the parse pass must carry through without error and without changing what it means.
// The check: optimizing text 3 gives the same script as optimizing the original, token for
// token, once the differences that the two passes make on purpose are set aside:
// - phase 1 writes a rawcode literal as a hexadecimal number ('A000' becomes 0x41303030), so
//   integer literals are compared by value, whatever their notation;
// - phase 1 drops `debug` lines (the debug setting is off), so they are taken out of the
//   original before it is optimized;
// - compaction drops an empty string and its plus only in the spaced forms `"" +` and `+ ""`,
//   and phase 1 has already removed those blanks, so the pairs are dropped from both sides;
// - for the same reason compaction joins two string literals only in the spaced form
//   `"ab" + "cd"`, so literals joined by a plus are joined on both sides;
// - phase 1 writes a line break inside a string literal (CR LF, a lone LF or a lone CR) as the
//   two characters \n, so that the string stays on one line; in a literal's key every raw line
//   break is written that way;
// - phase 1 writes a `$` number as a 0x one ($FF becomes 0xFF), and the removal of unused code
//   takes the letters of $A for a use of a global named A (and so keeps it), so the original's
//   `$` numbers are written as phase 1 writes them before it is optimized.
// Tokens are compared rather than text, since the blank between two words depends on the
// notation: "return'A000'" compacts without one, "return 0x41303030" keeps it. The compacted
// texts are compared the same way, so that code which the removal drops is checked too.
//
// The vJass libraries of the corpus go through the pass too: each must pass, and no text-macro
// parameter (`$NAME$`, in a string literal or not) and no `optional` of a
// `runtextmacro optional` may be left in text 3.
//
// With QF_CORPUS_DUMP naming a folder, every script's text 3 and both sides' compacted and
// optimized texts are written there, for a look at a difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "corpus_support.h"
#include "defines/test_support.h"
#include "golden_cases.h"
#include "parse/parse_pass.h"
#include "preprocessor/test_support.h"
#include "syntax/syntax_sweep.h"
#include "text/char_class.h"
#include "text/dump.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using corpus::optimize;
using corpus::Optimized;
using golden::readWholeFile;

// --- Running the parse pass ------------------------------------------------------------------

// Phases 1 to 4 with the default settings (debug off), as a run of the parse pass makes them.
void parseScript(const std::string& script, std::string& text3) {
  const auto run = defines_test::runDefines(script);
  ASSERT_TRUE(run) << "cannot allocate the working buffer";
  ASSERT_FALSE(run->failed) << "phase " << static_cast<int>(run->failedIn) << ": "
                            << run->error.entries[0].message << " at text 1 +"
                            << run->error.entries[0].start - run->text1Start << ": "
                            << run->spanText();
  test_support::RecordingStatus status;
  try {
    const Text3 text = runSyntaxTranslation(
        run->buffer, ExpandedText{run->text2Start, run->text2End}, run->regions, status);
    text3.assign(reinterpret_cast<const char*>(run->buffer.at(text.start)), text.end - text.start);
  } catch (const CriticalError& error) {
    const ErrorEntry& entry = error.record().entries[0];
    FAIL() << "phase 4: " << entry.message << " at text 3 +"
           << entry.start - error.record().displayStart << ": "
           << dumpWorkingText(run->buffer, entry.start, entry.end);
  }
  ASSERT_EQ(text3.find('\0'), std::string::npos) << "a zero byte inside text 3";
}

// --- Normalising both sides ------------------------------------------------------------------

// The original with every line whose first word is `debug` emptied, as phase 1 drops it.
std::string withoutDebugLines(const std::string& script) {
  std::string kept;
  kept.reserve(script.size());
  std::size_t at = 0;
  while (at < script.size()) {
    std::size_t end = script.find_first_of("\r\n", at);
    if (end == std::string::npos) end = script.size();
    std::size_t word = at;
    while (word < end && (script[word] == ' ' || script[word] == '\t')) ++word;
    const bool debugLine =
        script.compare(word, 5, "debug") == 0 &&
        (word + 5 == script.size() || static_cast<std::uint8_t>(script[word + 5]) <= 0x20);
    if (!debugLine) kept.append(script, at, end - at);
    std::size_t next = end;
    while (next < script.size() && (script[next] == '\r' || script[next] == '\n')) ++next;
    kept.append(script, end, next - end);
    at = next;
  }
  return kept;
}

bool isHexDigit(char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') ||
         (byte >= 'A' && byte <= 'F');
}

// The original with each `$` that starts a number written as 0x. String literals, rawcodes and
// comments are copied as they are.
std::string withHexPrefixesAsPhaseOneWritesThem(const std::string& script) {
  std::string written;
  written.reserve(script.size() + script.size() / 64);
  for (std::size_t at = 0; at < script.size(); ++at) {
    const char byte = script[at];
    if (byte == '"' || byte == '\'') {
      written += byte;
      for (++at; at < script.size() && script[at] != byte; ++at) {
        if (script[at] == '\\' && at + 1 < script.size()) written += script[at++];
        written += script[at];
      }
      if (at < script.size()) written += byte;
    } else if (byte == '/' && at + 1 < script.size() && script[at + 1] == '/') {
      const std::size_t end = std::min(script.find_first_of("\r\n", at), script.size());
      written.append(script, at, end - at);
      at = end - 1;
    } else if (byte == '$' && at + 1 < script.size() && isHexDigit(script[at + 1])) {
      written += "0x";
    } else {
      written += byte;
    }
  }
  return written;
}

// A token of an optimized text. Two tokens are alike when both are integer literals of one
// value, or neither is and their keys are equal.
struct Token {
  std::string_view key;   // the bytes compared, in the text or in Tokens::ownedKeys
  std::string_view text;  // as it stands in the optimized text
  std::uint64_t value;    // an integer literal's value
  bool integer;
  std::uint32_t line;  // 1-based line of the optimized text
};

bool alike(const Token& one, const Token& other) {
  return one.integer == other.integer &&
         (one.integer ? one.value == other.value : one.key == other.key);
}

struct Tokens {
  std::vector<Token> list;
  std::deque<std::string> ownedKeys;  // keys that are not bytes of the text; they never move
};

std::uint64_t hexValue(std::string_view digits) {
  std::uint64_t value = 0;
  for (const char digit : digits) {
    const int nibble = digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10;
    value = value << 4 | static_cast<std::uint64_t>(nibble);
  }
  return value;
}

// A rawcode's value: its characters as the bytes of a big-endian number. A backslash takes the
// next character as it is.
std::uint64_t rawcodeValue(std::string_view inside) {
  std::uint64_t value = 0;
  for (std::size_t at = 0; at < inside.size(); ++at) {
    if (inside[at] == '\\' && at + 1 < inside.size()) ++at;
    value = value << 8 | static_cast<std::uint8_t>(inside[at]);
  }
  return value;
}

// The value of an integer literal: a rawcode, a 0x, 0X or $ hexadecimal number, an octal number
// with a leading zero (as the game reads it) or a decimal one. False for a real and anything
// else.
bool integerValue(std::string_view literal, std::uint64_t& value) {
  if (literal.size() >= 2 && literal.front() == '\'') {
    value = rawcodeValue(literal.substr(1, literal.size() - 2));
    return true;
  }
  std::string_view digits = literal;
  bool hex = false;
  if (!digits.empty() && digits.front() == '$') {
    digits.remove_prefix(1);
    hex = true;
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    hex = true;
  }
  if (digits.empty() || digits.size() > 16) return false;
  value = 0;
  if (hex) {
    for (const char digit : digits)
      if (!isHexDigit(digit)) return false;
    value = hexValue(digits);
    return true;
  }
  const unsigned base = digits.size() > 1 && digits[0] == '0' ? 8 : 10;
  for (const char digit : digits) {
    if (digit < '0' || digit >= static_cast<char>('0' + base)) return false;
    value = value * base + static_cast<std::uint64_t>(digit - '0');
  }
  return true;
}

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

// Splits an optimized text into words, literals, line ends and single other bytes; blanks only
// separate.
void tokenize(std::string_view text, Tokens& tokens) {
  tokens.list.reserve(text.size() / 3);
  std::uint32_t line = 1;
  std::size_t at = 0;
  auto add = [&](std::size_t start, std::string_view key) {
    const std::string_view bytes = text.substr(start, at - start);
    Token token{key.empty() ? bytes : key, bytes, 0, false, line};
    token.integer = integerValue(bytes, token.value);
    tokens.list.push_back(token);
  };
  while (at < text.size()) {
    const char byte = text[at];
    const std::size_t start = at;
    if (byte == ' ' || byte == '\t') {
      ++at;
    } else if (byte == '\n' || byte == '\r') {
      ++at;
      add(start, "\n");
      ++line;
    } else if (byte == '"') {
      const std::uint32_t firstLine = line;
      std::string* written = nullptr;  // the key, once a line break makes it differ
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\r' || text[at] == '\n') {
          if (!written) written = &tokens.ownedKeys.emplace_back(text.substr(start, at - start));
          if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
          if (text[at] == '\n') ++line;
          *written += "\\n";
          continue;
        }
        const std::size_t from = at;
        if (text[at] == '\\' && at + 1 < text.size()) ++at;
        if (written) written->append(text.substr(from, at + 1 - from));
      }
      at = std::min(at + 1, text.size());
      if (written) *written += '"';
      tokens.list.push_back(
          Token{written ? std::string_view(*written) : text.substr(start, at - start),
                text.substr(start, at - start), 0, false, firstLine});
    } else if (byte == '\'') {
      for (++at; at < text.size() && text[at] != '\''; ++at)
        if (text[at] == '\\') ++at;
      at = std::min(at + 1, text.size());
      add(start, {});
    } else if (isDigit(byte) || (byte == '.' && at + 1 < text.size() && isDigit(text[at + 1])) ||
               (byte == '$' && at + 1 < text.size() && isHexDigit(text[at + 1]))) {
      ++at;
      while (at < text.size() &&
             (isIdentifierChar(static_cast<std::uint8_t>(text[at])) || text[at] == '.'))
        ++at;
      add(start, {});
    } else if (isIdentifierChar(static_cast<std::uint8_t>(byte))) {
      while (at < text.size() && isIdentifierChar(static_cast<std::uint8_t>(text[at]))) ++at;
      add(start, {});
    } else {
      ++at;
      add(start, {});
    }
  }
}

bool isPlus(const Token& token) { return !token.integer && token.key == "+"; }
bool isEmptyString(const Token& token) { return token.key == "\"\""; }
bool isStringLiteral(const Token& token) { return !token.integer && token.key.front() == '"'; }

// The tokens of an optimized text, without each empty string literal and the plus before or
// after it, and with string literals that a plus joins written as one.
Tokens normalisedTokens(std::string_view optimized) {
  Tokens tokens;
  tokenize(optimized, tokens);
  std::vector<Token>& list = tokens.list;
  std::size_t kept = 0;
  for (std::size_t at = 0; at < list.size(); ++at) {
    if (at + 1 < list.size() && ((isEmptyString(list[at]) && isPlus(list[at + 1])) ||
                                 (isPlus(list[at]) && isEmptyString(list[at + 1])))) {
      ++at;
      continue;
    }
    if (kept > 0 && isStringLiteral(list[kept - 1]) && isPlus(list[at]) && at + 1 < list.size() &&
        isStringLiteral(list[at + 1])) {
      Token& literal = list[kept - 1];
      const Token& next = list[at + 1];
      std::string& joined =
          tokens.ownedKeys.emplace_back(literal.key.substr(0, literal.key.size() - 1));
      joined.append(next.key.substr(1));
      literal.key = joined;
      literal.text = std::string_view(
          literal.text.data(),
          static_cast<std::size_t>(next.text.data() + next.text.size() - literal.text.data()));
      ++at;
      continue;
    }
    list[kept++] = list[at];
  }
  list.resize(kept);
  return tokens;
}

// --- Reporting a difference ------------------------------------------------------------------

std::string shownContext(const std::vector<Token>& tokens, std::size_t at) {
  constexpr std::size_t kAround = 8;
  std::ostringstream shown;
  const std::size_t from = at > kAround ? at - kAround : 0;
  const std::size_t to = std::min(tokens.size(), at + kAround + 1);
  for (std::size_t index = from; index < to; ++index) {
    if (index == at) shown << ">>>";
    shown << (tokens[index].key == "\n" ? std::string_view("\\n") : tokens[index].text);
    if (index == at) shown << "<<<";
    shown << ' ';
  }
  if (at < tokens.size()) shown << " (line " << tokens[at].line << ")";
  return shown.str();
}

// An empty string when both token lists are alike; otherwise where they first part, with a few
// tokens of each around that place.
std::string firstDifference(const Tokens& original, const Tokens& parsed) {
  const std::vector<Token>& one = original.list;
  const std::vector<Token>& other = parsed.list;
  std::size_t at = 0;
  while (at < one.size() && at < other.size() && alike(one[at], other[at])) ++at;
  if (at == one.size() && at == other.size()) return {};
  return "first difference at token " + std::to_string(at) +
         "\n  from the original: " + shownContext(one, at) +
         "\n  from text 3:       " + shownContext(other, at);
}

void dumpTexts(const std::string& name, const std::string& text3, const Optimized& fromOriginal,
               const Optimized& fromText3) {
  const char* folder = std::getenv("QF_CORPUS_DUMP");
  if (!folder || !*folder) return;
  const fs::path base = fs::path(folder) / fs::path(name).stem();
  std::ofstream(base.string() + ".text3.j", std::ios::binary) << text3;
  std::ofstream(base.string() + ".original.opt.j", std::ios::binary) << fromOriginal.text;
  std::ofstream(base.string() + ".text3.opt.j", std::ios::binary) << fromText3.text;
  std::ofstream(base.string() + ".original.compacted.j", std::ios::binary)
      << fromOriginal.compacted;
  std::ofstream(base.string() + ".text3.compacted.j", std::ios::binary) << fromText3.compacted;
}

// --- The comparison itself -------------------------------------------------------------------

std::string differenceOfScripts(const std::string& original, const std::string& parsed) {
  return firstDifference(normalisedTokens(optimize(original).text),
                         normalisedTokens(optimize(parsed).text));
}

const char kScriptFrame[] =
    "globals\r\ninteger g=0\r\nendglobals\r\nfunction main takes nothing returns nothing\r\n";

std::string inMain(const std::string& lines) { return kScriptFrame + lines + "endfunction\r\n"; }

TEST(CorpusParseComparison, TakesIntegerLiteralsByValue) {
  EXPECT_EQ(differenceOfScripts(inMain("return 'BaSs'\r\n"), inMain("return 0x42615373\r\n")), "");
  EXPECT_EQ(differenceOfScripts(inMain("set g = 'A'\r\n"), inMain("set g = $41\r\n")), "");
  EXPECT_EQ(differenceOfScripts(inMain("set g = 65\r\n"), inMain("set g = 0X41\r\n")), "");
  EXPECT_EQ(differenceOfScripts(inMain("set g = 010\r\n"), inMain("set g = 8\r\n")), "");
  EXPECT_NE(differenceOfScripts(inMain("return 'BaSs'\r\n"), inMain("return 0x42615374\r\n")), "");
  EXPECT_NE(differenceOfScripts(inMain("set g = 1.5\r\n"), inMain("set g = 1.50\r\n")), "");
}

TEST(CorpusParseComparison, DropsEmptyStringsWithTheirPlus) {
  EXPECT_EQ(differenceOfScripts(inMain("call F(\"\" + s)\r\n"), inMain("call F(\"\"+s)\r\n")), "");
  EXPECT_EQ(differenceOfScripts(inMain("call F(s + \"\")\r\n"), inMain("call F(s+\"\")\r\n")), "");
  EXPECT_NE(differenceOfScripts(inMain("call F(s + \"\")\r\n"), inMain("call F(s+\" \")\r\n")), "");
}

TEST(CorpusParseComparison, SeesEveryOtherDifference) {
  EXPECT_NE(differenceOfScripts(inMain("call F(a,b)\r\n"), inMain("call F(a b)\r\n")), "");
  EXPECT_NE(differenceOfScripts(inMain("call F()\r\ncall G()\r\n"), inMain("call F()call G()\r\n")),
            "");
  EXPECT_NE(differenceOfScripts(inMain("call F(\"a\")\r\n"), inMain("call F(\"a \")\r\n")), "");
  EXPECT_NE(differenceOfScripts(inMain("call F()\r\n"), inMain("call F()\r\ncall F()\r\n")), "");
  // A word run into a number is another word, whatever the rawcode was.
  EXPECT_NE(differenceOfScripts(inMain("return g=='A0H9'and true\r\n"),
                                inMain("return g==0x41304839and true\r\n")),
            "");
}

TEST(CorpusParseComparison, JoinsStringLiteralsAndTakesLineBreaksInThemAsEscapes) {
  EXPECT_EQ(differenceOfScripts(inMain("call F(\"ab\" + \"cd\")\r\n"),
                                inMain("call F(\"a\"+\"b\"+\"\"+\"cd\")\r\n")),
            "");
  EXPECT_EQ(
      differenceOfScripts(inMain("call F(\"a\r\nb\nc\")\r\n"), inMain("call F(\"a\\nb\\nc\")\r\n")),
      "");
  EXPECT_NE(
      differenceOfScripts(inMain("call F(\"ab\" + s)\r\n"), inMain("call F(\"a\"+\"b\")\r\n")), "");
  EXPECT_NE(differenceOfScripts(inMain("call F(\"a\r\nb\")\r\n"), inMain("call F(\"a\\rb\")\r\n")),
            "");
}

TEST(CorpusParseComparison, TakesOutDebugLinesOnly) {
  EXPECT_EQ(withoutDebugLines("a\r\n  debug call F()\r\ndebug\tset x=1\r\nb"), "a\r\n\r\n\r\nb");
  EXPECT_EQ(withoutDebugLines("debugx\ncall debug()\ndebug"), "debugx\ncall debug()\n");
}

TEST(CorpusParseComparison, WritesDollarNumbersAsHexadecimalOutsideLiteralsAndComments) {
  EXPECT_EQ(withHexPrefixesAsPhaseOneWritesThem(
                "set a=$A+$ff\r\ncall F(\"$A\",'$A$B') // $A\r\nset a=$1"),
            "set a=0xA+0xff\r\ncall F(\"$A\",'$A$B') // $A\r\nset a=0x1");
  EXPECT_EQ(withHexPrefixesAsPhaseOneWritesThem("call F(\"\\\"$A\")$"), "call F(\"\\\"$A\")$");
}

class CorpusParse : public ::testing::TestWithParam<fs::path> {};

TEST_P(CorpusParse, OptimizesLikeTheOriginal) {
  const std::string name = GetParam().filename().string();
  const std::string original = readWholeFile(GetParam());
  ASSERT_FALSE(original.empty()) << name;
  std::string text3;
  ASSERT_NO_FATAL_FAILURE(parseScript(original, text3)) << name;

  const Optimized fromOriginal =
      optimize(withHexPrefixesAsPhaseOneWritesThem(withoutDebugLines(original)));
  const Optimized fromText3 = optimize(text3);
  dumpTexts(name, text3, fromOriginal, fromText3);
  EXPECT_TRUE(fromOriginal.layoutRecognised) << name;
  EXPECT_TRUE(fromText3.layoutRecognised) << name;
  const std::string difference =
      firstDifference(normalisedTokens(fromOriginal.text), normalisedTokens(fromText3.text));
  EXPECT_TRUE(difference.empty()) << name << ": the optimized texts differ\n" << difference;
  // The compacted texts hold the code that the removal drops as well; and where the removal kept
  // different code, they show the cause, which may lie far from the first difference above.
  const std::string compactedDifference = firstDifference(normalisedTokens(fromOriginal.compacted),
                                                          normalisedTokens(fromText3.compacted));
  EXPECT_TRUE(compactedDifference.empty()) << name << ": the compacted texts differ\n"
                                           << compactedDifference;
}

INSTANTIATE_TEST_SUITE_P(Maps, CorpusParse, ::testing::ValuesIn(corpus::mapScripts()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.stem().string();
                           for (char& byte : name) {
                             if (!isIdentifierChar(static_cast<std::uint8_t>(byte))) byte = '_';
                           }
                           return name;
                         });

// --- vJass libraries ---------------------------------------------------------------------------

std::vector<fs::path> vjassLibraries() {
  std::vector<fs::path> libraries;
  const fs::path folder = fs::path(QF_CORPUS_DIR) / "vjass";
  if (!fs::is_directory(folder)) return libraries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".j") libraries.push_back(entry.path());
  std::sort(libraries.begin(), libraries.end());
  return libraries;
}

// The first line of text 3 that still holds a text-macro parameter `$NAME$`, or the word
// `optional` outside a library's `uses`/`requires` list (what `runtextmacro optional` left when
// it was not understood), or "" when there is none.
std::string firstMacroLeftover(const std::string& text3) {
  std::istringstream lines(text3);
  for (std::string line; std::getline(lines, line);) {
    for (std::size_t dollar = line.find('$'); dollar != std::string::npos;
         dollar = line.find('$', dollar + 1)) {
      std::size_t end = dollar + 1;
      while (end < line.size() && isIdentifierChar(static_cast<std::uint8_t>(line[end]))) ++end;
      if (end > dollar + 1 && end < line.size() && line[end] == '$') return line;
    }
    const bool libraryLine = line.rfind("library ", 0) == 0 || line.rfind("library_once ", 0) == 0;
    if (!libraryLine && line.find("optional") != std::string::npos) return line;
  }
  return "";
}

class CorpusVjassLibrary : public ::testing::TestWithParam<fs::path> {};

// Every library passes the parse pass, and its text macros leave no parameter and no `optional`
// behind, inside string literals included.
TEST_P(CorpusVjassLibrary, LeavesNoTextMacroLeftovers) {
  const std::string name = GetParam().filename().string();
  const std::string source = readWholeFile(GetParam());
  ASSERT_FALSE(source.empty()) << name;
  std::string text3;
  ASSERT_NO_FATAL_FAILURE(parseScript(source, text3)) << name;
  EXPECT_EQ(firstMacroLeftover(text3), "") << name;
}

// The names a library declares outside its text macros: functions, methods (operators aside)
// and globals. Names built from text-macro parameters ($NAME$) are left out.
// The source without its comments (block comments nest), `//!` lines kept; strings as they are.
std::string withoutComments(const std::string& source) {
  std::string out;
  std::size_t at = 0;
  while (at < source.size()) {
    if (source[at] == '"') {
      const std::size_t end = source.find('"', at + 1);
      const std::size_t stop = end == std::string::npos ? source.size() : end + 1;
      out.append(source, at, stop - at);
      at = stop;
    } else if (source.compare(at, 2, "/*") == 0) {
      int depth = 0;
      do {
        if (source.compare(at, 2, "/*") == 0) {
          ++depth;
          at += 2;
        } else if (source.compare(at, 2, "*/") == 0) {
          --depth;
          at += 2;
        } else {
          if (source[at] == '\n') out += '\n';
          ++at;
        }
      } while (depth > 0 && at < source.size());
    } else if (source.compare(at, 2, "//") == 0 && source.compare(at, 3, "//!") != 0) {
      while (at < source.size() && source[at] != '\n') ++at;
    } else {
      out += source[at++];
    }
  }
  return out;
}

std::vector<std::string> declaredNames(const std::string& source) {
  std::vector<std::string> names;
  std::istringstream lines(withoutComments(source));
  bool inTextMacro = false;
  bool inGlobals = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> word;
    for (std::string w; words >> w;) word.push_back(w);
    if (word.empty()) continue;
    if (word[0] == "//!" && word.size() > 1) {
      if (word[1] == "textmacro" || word[1] == "textmacro_once") inTextMacro = true;
      if (word[1] == "endtextmacro") inTextMacro = false;
      continue;
    }
    // Debug lines leave nothing without the debug setting.
    if (inTextMacro || word[0] == "debug") continue;
    if (word[0] == "globals") {
      inGlobals = true;
      continue;
    }
    if (word[0] == "endglobals") {
      inGlobals = false;
      continue;
    }
    std::size_t at = 0;
    static const std::set<std::string> kModifiers = {"private", "public",   "constant", "static",
                                                     "stub",    "readonly", "debug"};
    while (at < word.size() && kModifiers.count(word[at])) ++at;
    std::string name;
    if (at + 1 < word.size() && (word[at] == "function" || word[at] == "method") &&
        word[at + 1] != "operator" && word[at + 1] != "interface") {
      name = word[at + 1];
    } else if (inGlobals && at + 1 < word.size() && word[at] != "native") {
      name = word[at + 1] == "array" && at + 2 < word.size() ? word[at + 2] : word[at + 1];
    }
    std::size_t end = 0;
    while (end < name.size() && isIdentifierChar(static_cast<std::uint8_t>(name[end]))) ++end;
    name.resize(end);
    if (!name.empty() && line.find('$') == std::string::npos) names.push_back(name);
  }
  return names;
}

bool holdsWord(const std::string& text, const std::string& word) {
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool startsWord = at == 0 || !isIdentifierChar(static_cast<std::uint8_t>(text[at - 1]));
    const std::size_t end = at + word.size();
    const bool endsWord =
        end == text.size() || !isIdentifierChar(static_cast<std::uint8_t>(text[end]));
    if (startsWord && endsWord) return true;
  }
  return false;
}

// Every function, method and global a library declares comes out of the parse pass, and no
// marker byte is left in its text 3.
TEST_P(CorpusVjassLibrary, KeepsEveryDeclarationAndNoMarker) {
  const std::string name = GetParam().filename().string();
  const std::string source = readWholeFile(GetParam());
  std::string text3;
  ASSERT_NO_FATAL_FAILURE(parseScript(source, text3)) << name;
  const std::vector<std::string> names = declaredNames(source);
  // A library that declares nothing outside text macros has nothing to check here.
  if (source.find("//! textmacro") == std::string::npos) {
    EXPECT_GE(names.size(), 3u) << name;
  }
  for (const std::string& declared : names)
    EXPECT_TRUE(holdsWord(text3, declared)) << name << ": " << declared;
  for (std::size_t at = 0; at < text3.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(text3[at]);
    if (byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\t') {
      ADD_FAILURE() << name << ": byte " << int{byte} << " at " << at;
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Libraries, CorpusVjassLibrary, ::testing::ValuesIn(vjassLibraries()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.stem().string();
                           for (char& byte : name) {
                             if (!isIdentifierChar(static_cast<std::uint8_t>(byte))) byte = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace qf
