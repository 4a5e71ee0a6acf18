// Parse phase 1: the frame, the line structure and the character loop.
//
// The scan reads each input byte once, in order, and writes text 1 sequentially. Every line goes
// through the line start (blanks skipped, then the line-start constructs in their fixed order)
// and then the character loop, a switch on the current byte; runs of plain bytes (those with no
// case of their own) are copied in a tight loop with one table lookup per byte. A construct that
// looks ahead (comments, continuations, text-macro lines, regions) stops at the end of the
// current input. Nothing is allocated per line or per token; only an include line reads a file.
//
// Line ends may be CR LF, LF or CR, even mixed: each run of them becomes one CR LF, and a line
// comment ends at the first of them.

#include "preprocessor/scanner.h"

#include <cstring>

#include "core/error_record.h"
#include "preprocessor/messages.h"
#include "preprocessor/scan_class.h"
#include "text/markers.h"

namespace qf {

Text1 preprocess(WorkingBuffer& buffer, Position scriptStart, std::uint32_t scriptSize,
                 const PreprocessorSettings& settings, const ParseEnvironment& environment,
                 RegionTable& regions, KeywordLines* keywordLines) {
  preprocessor::Scanner scanner(buffer, scriptStart, scriptSize, settings, environment, regions,
                                keywordLines);
  return scanner.run();
}

namespace preprocessor {
namespace {

constexpr std::uint8_t kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The bytes of a string literal that stringLiteral decides on one by one.
constexpr ByteSet kStringStops = {'\0', marker::kLead, '\r', '\n', '\\', '"'};

}  // namespace

Scanner::Scanner(WorkingBuffer& buffer, Position scriptStart, std::uint32_t scriptSize,
                 const PreprocessorSettings& settings, const ParseEnvironment& environment,
                 RegionTable& regions, KeywordLines* keywordLines)
    : buffer_(buffer),
      base_(buffer.data()),
      bufferSize_(buffer.size()),
      settings_(settings),
      environment_(environment),
      regions_(regions),
      in_(base_ + scriptStart),
      inputBegin_(base_ + scriptStart),
      inputEnd_(base_ + scriptStart + scriptSize),
      lineBegin_(base_ + scriptStart),
      textStart_(base_ + scriptStart + scriptSize + kTextGap),
      out_(textStart_),
      map_(environment.sourceMap),
      noteLines_(map_ && map_->recordsLines()),
      keywordLines_(keywordLines),
      includes_(environment.sourceMap) {
  if (map_) {
    map_->beginText1(positionOf(textStart_));
    if (map_->fileCount() == 0) map_->addFile("");  // the host names the script as file 0
  }
  // Trailing NUL bytes (padding some tools leave) end the script quietly; a NUL before other
  // bytes is refused when the scan reaches it, so no part of the script is ever dropped.
  while (inputEnd_ > inputBegin_ && inputEnd_[-1] == 0) --inputEnd_;
  if (inputEnd_ - in_ >= 3 && std::memcmp(in_, kByteOrderMark, 3) == 0) in_ += 3;
  noteInputEnd();
  lineBegin_ = in_;
  blocks_.reserve(256);
  if (keywordLines_) {
    keywordLines_->starts.clear();
    keywordLines_->starts.reserve(scriptSize / 64 + 64);
    keywordLines_->complete = true;
  }
}

Text1 Scanner::run() {
  blocks_.push_back(0);
  bool afterPrefix = false;
  for (;;) {
    lineStart(afterPrefix);
    const Next next = characterLoop();
    if (next == Next::kEndOfText) break;
    afterPrefix = next == Next::kLineStartAfterPrefix;
  }
  regions_.rewind();
  return Text1{positionOf(textStart_), positionOf(out_)};
}

// Line start: blanks are skipped, then the constructs are tried in their fixed order: a define
// inside a conditional block, a directive, text-macro lines and regions (only right after "//!"),
// a debug line, an include line. A construct that takes the whole line asks for the line start
// again; otherwise the character loop goes on at the input position.
void Scanner::lineStart(bool afterPrefix) {
  for (;;) {
    noteInput();
    checkRoom();
    skipBlanks();
    // The first letters of the define phase's keywords note the line for it (kKeywordLineLetters),
    // except after "//! ", where the line has begun already.
    Next next = Next::kCharacters;
    switch (*in_) {
      case 'd':
        if (!afterPrefix) noteKeywordLine();
        if (conditionalDepth_ > 0 && startsWith(in_, "define") && in_[6] <= kUpToSpace) {
          defineInConditionalBlock(in_);
        }
        next = debugLine();
        break;
      case '#':
        keywordLinesIncomplete();
        next = directiveLine();
        break;
      case 't':
        if (afterPrefix) next = textMacroHeader();
        break;
      case 'e':
        if (afterPrefix) {
          next = textMacroEnd();
        } else {
          noteKeywordLine();
        }
        break;
      case 'u':
      case 's':
      case 'l':
        if (!afterPrefix) noteKeywordLine();
        break;
      case 'r':
        if (afterPrefix) next = textMacroCall();
        break;
      case 'z':
      case 'b':
        if (afterPrefix) next = regionLine();
        break;
      case 'i':
        next = includeLine();
        break;
      default:
        break;
    }
    switch (next) {
      case Next::kCharacters:
      case Next::kEndOfText:
        return;
      case Next::kLineStart:
        afterPrefix = false;
        break;
      case Next::kLineStartAfterPrefix:
        afterPrefix = true;
        break;
      case Next::kLineStartAgain:
        break;
    }
  }
}

// The character loop runs until a line start is due or the text ends. The room check comes
// before each construct that may write more than it reads; the others (plain runs, blanks,
// comments) keep the room they found.
Next Scanner::characterLoop() {
  for (;;) {
    const std::uint8_t byte = *in_;
    if (isPlainOrBlank(byte)) {
      copyPlainRun();
      continue;
    }
    // Every byte of QF_SCANNER_CASE_BYTES has its case here: the compiler checks the list.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch-enum"
    switch (static_cast<CaseByte>(byte)) {
      case CaseByte::kCarriageReturn:
      case CaseByte::kLineFeed:
        checkRoom();
        takeLineEnd();
        return Next::kLineStart;
      case CaseByte::kRawcodeQuote:
        checkRoom();
        rawcodeLiteral();
        break;
      case CaseByte::kSlash:
        if (in_[1] == '/') {
          if (in_[2] == '!') {
            checkRoom();
            putText("//! ");
            in_ += 3;
            return Next::kLineStartAfterPrefix;
          }
          skipLineComment();
        } else if (in_[1] == '*') {
          skipBlockComment();
          noteKeywordLineAfterMarker();
        } else {
          put('/');
          ++in_;
        }
        break;
      case CaseByte::kStar:
        if (in_[1] == '/') failShowing(kMessageCommentClosedWithoutOpening, in_, in_ + 2);
        put('*');
        ++in_;
        break;
      case CaseByte::kDollar:
        checkRoom();
        dollar();
        break;
      case CaseByte::kBackslash:
        keywordLinesIncomplete();
        lineContinuation();
        break;
      case CaseByte::kSemicolon:
        checkRoom();
        ++in_;
        endOfLine();
        return Next::kLineStart;
      case CaseByte::kBraceOpen:
        checkRoom();
        ++in_;
        openBraceBlock();
        noteKeywordLineAfterMarker();
        break;
      case CaseByte::kBraceClose:
        checkRoom();
        ++in_;
        closeBlock(true);
        endOfLine();
        return Next::kLineStart;
      case CaseByte::kStringQuote:
        checkRoom();
        stringLiteral();
        break;
      case CaseByte::kEndOfInput:
        if (in_ < inputEnd_) fail(kMessageNulInText, out_, out_, in_);
        checkRoom();
        endOfText();
        return Next::kEndOfText;
      case CaseByte::kLeadMarker: {
        keywordLinesIncomplete();
        checkRoom();
        const Next next = leadByte();
        if (next != Next::kCharacters) return next;
        break;
      }
      case CaseByte::kHeaderTakes:
        checkRoom();
        headerTakes();
        break;
      case CaseByte::kHeaderComma:
        checkRoom();
        headerComma();
        break;
      case CaseByte::kHeaderLineEndWithParameters:
        checkRoom();
        headerLineEnd(true);
        return Next::kLineStart;
      case CaseByte::kHeaderLineEndNoParameters:
        checkRoom();
        headerLineEnd(false);
        return Next::kLineStart;
      default:
        badByte();
    }
#pragma GCC diagnostic pop
  }
}

// End of line: a pending conditional block opens here instead of a line break; otherwise one
// CR LF, unless text 1 already ends with one or with a block-open marker (whose zero link is its
// last byte) or is still empty. Every following CR and LF is skipped.
void Scanner::endOfLine() { takeLineEnd(); }

// endOfLine's work, inlined where the character loop meets a line end, which most lines end at.
void Scanner::takeLineEnd() {
  if (pendingBlock_) {
    pendingBlock_ = false;
    put(marker::kLead);
    put(marker::kConditionEnd);
    openBlock();
  } else if (!atLineStartOfText1()) {
    putLineBreak();
  }
  std::uint8_t* in = in_;                       // local, as in skipBlanks
  if (in[0] == '\r' && in[1] == '\n') in += 2;  // most line ends, at once
  while (isLineEnd(*in)) ++in;
  in_ = in;
  lineBegin_ = in;
}

// Copies plain bytes and applies the blank rule to blanks, the bulk of every line, until a byte
// with a case of its own. Neither writes more than it reads, so no room check is needed.
//
// Blank rule: one space survives only between a word end and a word start, or between a sign
// and a following + or -. Only the last blank of a run sees the next word, so a run yields at
// most one space. After a block-open marker the last byte is its zero link: dropped.
void Scanner::copyPlainRun() {
  // Local copies: a store through a byte pointer could alias the members, which would make the
  // compiler reload and store them for every byte.
  std::uint8_t* in = in_;
  std::uint8_t* out = out_;
  for (;;) {
    const std::uint8_t byte = *in;
    if (isPlainByte(byte)) {
      *out++ = byte;
      ++in;
    } else if (isBlank(byte)) {
      const std::uint8_t last = out[-1];
      const std::uint8_t next = in[1];
      if ((isWordEdge(last) && isWordEdge(next)) ||
          (isSignEnd(last) && (next == '+' || next == '-'))) {
        *out++ = ' ';
      }
      ++in;
    } else {
      break;
    }
  }
  in_ = in;
  out_ = out;
}

// 'A000' becomes 0x41303030: each character as two upper-case hex digits, at most four.
// An empty literal and one that runs into the end of the input are refused like a fifth
// character: none of them is a valid JASS rawcode.
void Scanner::rawcodeLiteral() {
  if (isIdentifierChar(out_[-1])) put(' ');
  const std::uint8_t* const prefix = out_;
  putText("0x");
  ++in_;
  std::size_t characters = 0;
  while (*in_ != '\'') {
    if (characters == 4 || in_ >= inputEnd_) {
      fail(kMessageIncorrectLiteral, characters == 0 ? prefix : out_ - 1, out_, in_);
    }
    const std::uint8_t byte = *in_++;
    put(static_cast<std::uint8_t>(kHexDigits[byte >> 4]));
    put(static_cast<std::uint8_t>(kHexDigits[byte & 0x0F]));
    ++characters;
  }
  ++in_;
  if (characters == 0) fail(kMessageIncorrectLiteral, prefix, out_, in_ - 2);
  // 'nrdr'then is valid JASS; written as hex, the word would become part of the number.
  if (in_ < inputEnd_ && isIdentifierChar(*in_)) put(' ');
}

// A line comment runs to the first CR or LF, which the loop then takes as the line end. At the
// end of an input the loop meets its NUL or end marker next.
void Scanner::skipLineComment() { in_ = lineEndOf(in_ + 2); }

// Block comments nest; a line comment inside one hides a */ up to its line end.
void Scanner::skipBlockComment() {
  std::uint8_t* at = in_ + 2;
  std::size_t depth = 1;
  while (at < inputEnd_) {
    // Only a slash or a star can open or close anything: the bytes between are passed over
    // sixteen at a time where the processor compares that many at once.
    at = findFirstOf(at, inputEnd_, '/', '*');
    if (at == inputEnd_) break;
    if (at[0] == '/' && at[1] == '*') {
      ++depth;
      at += 2;
    } else if (at[0] == '*' && at[1] == '/') {
      at += 2;
      if (--depth == 0) {
        in_ = at;
        return;
      }
    } else if (at[0] == '/' && at[1] == '/') {
      at = lineEndOf(at + 2);
    } else {
      ++at;
    }
  }
  static constexpr std::uint8_t kOpening[] = {'/', '*'};
  failShowing(kMessageUnclosedCommentBlock, kOpening, kOpening + 2);
}

// `$`: a hexadecimal prefix ("$FF" is "0xFF"), or, when a second `$` ends a run of identifier
// characters, a text-macro parameter reference written as "tttt" name "tttt", joined to words
// on either side with "##".
void Scanner::dollar() {
  std::uint8_t* const name = in_ + 1;
  std::uint8_t* after = name;
  while (isIdentifierChar(*after)) ++after;
  if (*after != '$') {
    putText("0x");
    ++in_;
    return;
  }
  if (after == name) failShowing(kMessageEmptyParameterName, in_, in_ + 2);
  if (in_ > inputBegin_ && isIdentifierChar(in_[-1])) putText("##");
  putText("tttt");
  putBytes(name, static_cast<std::size_t>(after - name));
  putText("tttt");
  in_ = after + 1;
  if (isIdentifierChar(*in_) || *in_ == '$') putText("##");
}

// A backslash before the line end joins the next line: the line end becomes the joined-line
// marker 01 'b' in the input, which writes one blank. Blanks, further backslashes and a line
// comment may stand between them. A lone CR or LF has only one byte, so the marker then takes
// the byte before it too, which always belongs to the dropped run.
void Scanner::lineContinuation() {
  std::uint8_t* at = in_ + 1;
  while (at < inputEnd_ && (isBlank(*at) || *at == '\\')) ++at;
  if (at[0] == '/' && at[1] == '/') {
    if (at[2] == '!') {
      put('\\');
      ++in_;
      return;
    }
    while (at < inputEnd_ && !isLineEnd(*at)) *at++ = ' ';
  } else if (at[0] == marker::kLead && at[1] == marker::kJoinedLine) {
    ++in_;
    return;
  } else if (!isLineEnd(*at)) {
    put('\\');
    ++in_;
    return;
  }
  if (at == inputEnd_) {  // a comment ran to the end of the input: nothing left to join
    ++in_;
    return;
  }
  if (at[0] == '\r' && at[1] == '\n') {
    at[0] = marker::kLead;
    at[1] = marker::kJoinedLine;
    ++in_;
    return;
  }
  at[-1] = marker::kLead;
  at[0] = marker::kJoinedLine;
  if (at - 1 > in_) ++in_;  // otherwise the backslash itself became the marker's lead byte
}

// `{` opens a block at the end of the previous line: a CR LF that ends text 1 is taken back,
// unless it ends a block-close or region marker line, which must stay lines of their own.
void Scanner::openBraceBlock() {
  if (endsWithLineBreak() && out_ != protectedLineEnd_) unwrite(2);
  openBlock();
}

void Scanner::openBlock() {
  blocks_.push_back(positionOf(out_));
  put(marker::kLead);
  put(marker::kBlockOpen);
  writeLink(out_, 0);
  out_ += marker::kLinkSize;
}

void Scanner::closeBlock(bool lineBreakFirst) {
  const Position open = blocks_.back();
  if (open == 0) {
    static constexpr std::uint8_t kBrace[] = {'}'};
    failShowing(kMessageExcessiveBlockClosingBracket, kBrace, kBrace + 1);
  }
  blocks_.pop_back();
  if (lineBreakFirst && !endsWithLineBreak()) putLineBreak();
  writeLink(base_ + open + 2, positionOf(out_));
  put(marker::kLead);
  put(marker::kBlockClose);
  writeLink(out_, open);
  out_ += marker::kLinkSize;
  std::memset(out_, marker::kFiller, marker::kBlockCloseFillerCount);
  out_ += marker::kBlockCloseFillerCount;
  putLineBreak();
  protectedLineEnd_ = out_;
}

// A string is copied with its quotes. A line break inside becomes the two characters \n, so the
// string stays on one line: a CR LF as the editor writes it, and a lone LF or CR too, so that a
// script gives the same text 1 whatever its line ends. A backslash is copied with the byte after
// it. Every other byte, a lone line end and the closing quote included, counts against the
// budget.
void Scanner::stringLiteral() {
  const std::uint8_t* const quote = out_;
  std::uint8_t* in = in_ + 1;
  std::uint8_t* out = out_;
  *out++ = '"';
  std::size_t counted = 0;
  for (;;) {
    if constexpr (kVectorUnit) {
      // Sixteen bytes at a time while the input and the budget hold them: each block is stored
      // whole and the string moves on to its first stop. What a block leaves behind the string
      // is cleared below, as text 1 keeps zero bytes from its end on.
      while (inputEnd_ - in >= 16 && counted + 16 < kStringBudget) {
        const std::uint32_t before =
            block_form::bytesBeforeAny(in, std::uint8_t{0}, marker::kLead, std::uint8_t{'\r'},
                                       std::uint8_t{'\n'}, std::uint8_t{'\\'}, std::uint8_t{'"'});
        std::memcpy(out, in, 16);
        out += before;
        in += before;
        counted += before;
        if (before < 16) break;
      }
      std::memset(out, 0, 16);
    }
    // The bytes that need no decision, each counted against the budget. The end of an input
    // (a NUL, or the lead byte of an included file's end marker) stops this loop too; the
    // tests below tell it from the same byte inside the string.
    while (!kStringStops[*in] && ++counted < kStringBudget) *out++ = *in++;
    const std::uint8_t byte = *in;
    if (byte == '\r' && in[1] == '\n') {
      out[0] = '\\';
      out[1] = 'n';
      out += 2;
      in += 2;
      continue;
    }
    if (byte == '\\' && in + 1 < inputEnd_) {
      out[0] = byte;
      out[1] = in[1];
      out += 2;
      in += 2;
      continue;
    }
    if (counted >= kStringBudget || ++counted >= kStringBudget || byte == 0 || in >= inputEnd_) {
      out_ = out;
      fail(kMessageStringUnclosedOrTooBig, quote, out_);
    }
    ++in;
    if (byte == '"') {
      *out++ = byte;
      break;
    }
    if (isLineEnd(byte)) {
      out[0] = '\\';
      out[1] = 'n';
      out += 2;
    } else {
      *out++ = byte;
    }
  }
  in_ = in;
  out_ = out;
}

// The end of the script: every block must be closed. The span is the `{` that the error window
// shows for the innermost open block's marker. A conditional directive on the last line still
// opens its block first, so that "#else" at the very end is as unclosed as "#else" and a line
// break.
void Scanner::endOfText() {
  if (pendingBlock_) endOfLine();
  const Position open = blocks_.back();
  if (open != 0) fail(kMessageUnclosedBlock, base_ + open + 2, base_ + open + 3);
}

// The lead byte 0x01 in the input: the end marker of an included file (only where this scanner
// put it), or a joined-line or protected-comment marker that the scanner planted ahead. Any
// other 0x01 would reach later phases as a marker: refused.
Next Scanner::leadByte() {
  if (in_ == inputEnd_) {
    endIncludedFile();
    return Next::kLineStart;
  }
  switch (in_[1]) {
    case marker::kJoinedLine:
      put(' ');
      in_ += 2;
      return Next::kCharacters;
    case marker::kProtectedComment:
      putText("//");
      in_ += 2;
      return Next::kCharacters;
    default:
      badByte();
  }
}

void Scanner::badByte() { failShowing(kMessageBadChar, in_, in_ + 1); }

std::uint8_t* Scanner::lineEndOf(std::uint8_t* at) const {
  if (at >= inputEnd_) return at;
  return findFirstOf(at, inputEnd_, '\r', '\n');
}

void Scanner::putBytes(const std::uint8_t* from, std::size_t length) {
  std::memcpy(out_, from, length);
  out_ += length;
}

void Scanner::unwrite(std::size_t count) {
  out_ -= count;
  std::memset(out_, 0, count);
  // A line noted behind the new end no longer starts there.
  if (keywordLines_) {
    std::vector<Position>& starts = keywordLines_->starts;
    while (!starts.empty() && starts.back() >= positionOf(out_)) starts.pop_back();
  }
  noteInput();  // what comes next in text 1 is read from here on
}

// The cheap test in ensureRoom failed: the working buffer's own check raises its error, which
// is then shown against text 1.
void Scanner::outOfRoom(std::size_t bytes) {
  try {
    buffer_.requireRoom(positionOf(out_) + bytes);
  } catch (const CriticalError& error) {
    ErrorRecord record = error.record();
    record.entries[0].start = positionOf(out_);
    record.entries[0].end = positionOf(out_);
    record.displayStart = positionOf(textStart_);
    throw CriticalError(record);
  }
  // The buffer's check and the test above agree; should they ever not, stop all the same.
  fail(kMessageTextOutgrowsBuffer, out_, out_);
}

void Scanner::fail(const char* message, const std::uint8_t* spanStart, const std::uint8_t* spanEnd,
                   const std::uint8_t* input) const {
  ErrorRecord record;
  ErrorEntry& entry = record.entries[0];
  entry.message = message;
  entry.start = positionOf(spanStart);
  entry.end = positionOf(spanEnd);
  if (input) {
    // The offending bytes were read at `input`, in the current file.
    entry.originFile = static_cast<std::int32_t>(includes_.file());
    entry.origin = static_cast<std::uint32_t>(input - inputBegin_);
  }
  record.displayStart = positionOf(textStart_);
  throw CriticalError(record);
}

void Scanner::failShowing(const char* message, const std::uint8_t* from, const std::uint8_t* to) {
  const std::size_t length = static_cast<std::size_t>(to - from);
  ensureRoom(length + 1);
  const std::uint8_t* const start = out_;
  putBytes(from, length);
  // Some spans are fixed texts (the `/*` of an unclosed comment): those came from the input
  // position.
  const bool fromInput = from >= inputBegin_ && from <= inputEnd_;
  fail(message, start, out_, fromInput ? from : in_);
}

}  // namespace preprocessor
}  // namespace qf
