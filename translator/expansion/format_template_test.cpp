/*
 * Table-driven tests of buildFormatResult. Each case pairs a template block with the outcome it
 * must give and, when that outcome is kDone, the bytes it must append. A single parameterized test
 * feeds every block to the function by pointer and length, checks the outcome first and then
 * checks the appended bytes.
 */
#include "expansion/format_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qf {
namespace {

struct FormatCase {
  const char* name;
  const char* block;  // the template as the sweep copied it, ending with !@@e
  FormatOutcome outcome;
  const char* result;  // when done
};

// Each case's name also becomes its test name, so names must stay unique and use only letters,
// digits and underscores, as gtest requires of parameter names.
const FormatCase kFormatCases[] = {
    {"worked_example", R"("v=%d,w=%s \%"!@@a..d^"<$>"^s^"<$>"^@a1@a2@!@@e)", FormatOutcome::kDone,
     R"("v="+a1+",w="+a2+" %")"},
    {"caret_is_a_key_sign_too",
     R"("^n")"
     "!@@a..n^\"<$>\"^@x@!@@e",
     FormatOutcome::kDone, R"(""+x+"")"},
    {"escapes",
     R"(\% \^ \z \\)"
     "!@@a..@!@@e",
     FormatOutcome::kDone, R"(% ^ \z \\)"},
    {"backslash_right_before_split",
     R"(ab\)"
     "!@@a..@!@@e",
     FormatOutcome::kDone, R"(ab\)"},
    {"replacement_ends_at_caret", "%k!@@a..k^'one^two^@!@@e", FormatOutcome::kDone, "one"},
    {"replacement_ends_at_quote", "%k!@@a..k^'one\"two^@!@@e", FormatOutcome::kDone, "one"},
    {"angle_brackets_close_and_reopen", "%k!@@a..k^'<x>^@!@@e", FormatOutcome::kDone, "\"+x+\""},
    {"arguments_in_turn", "%k%k%k!@@a..k^'$^@1@2@!@@e", FormatOutcome::kDone, "12"},
    {"last_argument_runs_to_end", "%k%k!@@a..k^'[$]^@only!@@e", FormatOutcome::kDone, "[only][]"},
    {"first_matching_entry_wins", "%ab!@@a..a^'A^ab^'AB^@!@@e", FormatOutcome::kDone, "Ab"},
    {"longer_key_first", "%ab!@@a..ab^'AB^a^'A^@!@@e", FormatOutcome::kDone, "AB"},
    {"empty_key_matches_at_once", "%x!@@a..^'E^@!@@e", FormatOutcome::kDone, "Ex"},
    {"split_searched_from_second_byte", "!@@a!@@a..@!@@e", FormatOutcome::kDone, "!@@a"},
    {"no_split", "%d@a@!@@e", FormatOutcome::kWithoutArguments, ""},
    {"split_only_at_first_byte", "!@@a..@!@@e", FormatOutcome::kWithoutArguments, ""},
    {"key_not_in_table", "%q!@@a..d^'x^@!@@e", FormatOutcome::kKeyNotFound, ""},
    {"key_past_pattern_end", "x%!@@a..d^'x^@!@@e", FormatOutcome::kKeyNotFound, ""},
    {"table_without_caret", "%d!@@a..d@!@@e", FormatOutcome::kKeyNotFound, ""},
};

class FormatTemplate : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTemplate, BuildsTheResult) {
  const FormatCase& format = GetParam();
  const std::string block = format.block;
  std::vector<std::uint8_t> result = {'>'};  // the result is appended to what is there
  // The template goes in as its string's bytes and size, so its length comes from block.size() and
  // not from a NUL.
  const FormatOutcome outcome =
      buildFormatResult(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(), result);
  // ASSERT ends the case on a wrong outcome, so a result is never checked for a case whose outcome
  // already failed.
  ASSERT_EQ(static_cast<int>(outcome), static_cast<int>(format.outcome)) << format.name;
  // Only kDone cases carry a result; the other cases leave theirs empty and are judged by outcome
  // alone.
  if (outcome != FormatOutcome::kDone) return;
  // The leading '>' must still be there, which shows the result was appended and not overwritten.
  EXPECT_EQ(std::string(result.begin(), result.end()), std::string(">") + format.result)
      << format.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatTemplate, ::testing::ValuesIn(kFormatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qf
