// Include lines, the end of an included file, and `#guard`.
//
// An included file is read whole into a buffer of its own, ended by the end marker 01 'r', and
// scanned as if its text stood in place of the include line; the parent's input position (after
// the name's closing quote) waits on the include stack. Each file pushes a zero entry on the
// block stack, so a file can neither close a block opened outside it (error [04]) nor leave one
// open (error [03]).
//
// Every limit is checked: the name must close on its line, each path must fit 511 characters,
// files nest at most kIncludeDepthLimit deep (a file that includes itself without a guard would
// otherwise never end), and the guard list has a fixed area. Only a file on disk is read: a
// folder, a device or a pipe could block the run or never end (error [50]).

#include <string_view>
#include <utility>

#include "preprocessor/include_path.h"
#include "preprocessor/messages.h"
#include "preprocessor/scanner.h"
#include "text/markers.h"

namespace qf::preprocessor {

// `include "name"`: the keyword and one space, then blanks, then the quoted name.
Next Scanner::includeLine() {
  if (!startsWith(in_, "include") || in_[7] != ' ') return Next::kCharacters;
  keywordLinesIncomplete();
  std::uint8_t* at = in_ + 8;
  while (isBlank(*at)) ++at;
  if (*at != '"') {
    std::uint8_t* const lineEnd = lineEndOf(at);
    ensureRoom(static_cast<std::size_t>(lineEnd - at) + 16);
    putText("include ");
    failShowing(kMessageSyntaxError, at, lineEnd);
  }
  std::uint8_t* const name = at + 1;
  std::uint8_t* closingQuote = name;
  while (closingQuote < inputEnd_ && *closingQuote != '"' && !isLineEnd(*closingQuote)) {
    ++closingQuote;
  }
  if (*closingQuote != '"') failShowingIncludeLine(kMessageIncludeNameUnclosed, closingQuote);
  std::uint8_t* const afterLine = closingQuote + 1;

  const std::string_view nameText(reinterpret_cast<const char*>(name),
                                  static_cast<std::size_t>(closingQuote - name));
  IncludeCandidates candidates = includeCandidates(environment_, nameText);
  if (candidates.tooLong) failShowingIncludeLine(kMessageIncludePathTooLong, afterLine);

  // A place where the name is a folder, device or pipe is passed over like a place without it;
  // when no place has a file, that is what the error says.
  std::vector<std::uint8_t> text;
  bool notAFile = false;
  int place = 0;
  for (; place < candidates.count && environment_.includes; ++place) {
    text.clear();
    const IncludeRead read = environment_.includes->readFile(candidates.paths[place], text);
    if (read == IncludeRead::kDone) break;
    notAFile = notAFile || read == IncludeRead::kNotAFile;
  }
  if (!environment_.includes || place == candidates.count) {
    failShowingIncludeLine(notAFile ? kMessageIncludedNameNotAFile : kMessageCannotOpenIncludedFile,
                           afterLine);
  }
  std::string& path = candidates.paths[place];
  if (includes_.full()) {
    const bool itself = includes_.isOpen(path);
    failShowingIncludeLine(itself ? kMessageFileIncludesItself : kMessageIncludesNestedTooDeeply,
                           afterLine);
  }

  const Input input =
      includes_.open(std::move(text), std::move(path), Input{afterLine, inputBegin_, inputEnd_});
  blocks_.push_back(0);
  inputBegin_ = input.begin;
  inputEnd_ = input.end;
  noteInputEnd();
  in_ = input.in;
  endOfLine();  // the included text begins on a line of its own
  return Next::kLineStart;
}

// The end marker of an included file, or a guard that this file met before. The rest of the
// include line is then scanned as a line of its own.
void Scanner::endIncludedFile() {
  if (pendingBlock_) endOfLine();  // a directive's block belongs to the file, not to its parent
  const Position open = blocks_.back();
  if (open != 0) fail(kMessageUnclosedBlockInIncludedFile, base_ + open, base_ + open + 1);
  blocks_.pop_back();
  const Input parent = includes_.close(regions_);
  in_ = parent.in;
  inputBegin_ = parent.begin;
  inputEnd_ = parent.end;
  noteInputEnd();
  endOfLine();
}

// `#guard NAME`: a name met for the first time is recorded and the line writes nothing; a name
// met again ends the current included file at once. In the main script there is no file to
// end, and a repeated guard there is passed over. The name must follow after blanks.
Next Scanner::guardLine() {
  std::uint8_t* at = in_ + 6;
  if (!isBlank(*at)) failShowing(kMessageIncorrectPreprocessorInstruction, in_, lineEndOf(in_));
  while (isBlank(*at)) ++at;
  std::uint8_t* const name = at;
  while (isIdentifierChar(*at)) ++at;
  const std::size_t length = static_cast<std::size_t>(at - name);
  if (length == 0) failShowing(kMessageIncorrectPreprocessorInstruction, in_, lineEndOf(in_));
  if (guards_.contains(name, length)) {
    in_ = at;
    if (includes_.empty()) return Next::kCharacters;
    endIncludedFile();
    return Next::kLineStart;
  }
  if (!guards_.add(name, length)) failShowing(kMessageGuardListFull, in_, at);
  in_ = at;
  return Next::kCharacters;
}

// Shows the include line from its first byte, indentation included, up to `lineEnd`.
void Scanner::failShowingIncludeLine(const char* message, const std::uint8_t* lineEnd) {
  failShowing(message, lineBegin_, lineEnd);
}

}  // namespace qf::preprocessor
