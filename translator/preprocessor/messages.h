// The critical-error messages that phase 1 raises. Each text is fixed; the error record keeps a
// pointer to it. [00], [04], [05] and [08] are raised by later phases as well and may be taken
// from here. Every message is listed with its cause and span in docs/errors.md.
#pragma once

namespace qf {

inline constexpr const char kMessageSyntaxError[] = "[00] Critical syntax error";
inline constexpr const char kMessageStringUnclosedOrTooBig[] =
    "[01] Critical error: string unclosed or too big";
inline constexpr const char kMessageCannotOpenIncludedFile[] =
    "[02] Critical error: cannot open included file";
inline constexpr const char kMessageUnclosedBlockInIncludedFile[] =
    "[03] Critical error: unclosed block in included file";
inline constexpr const char kMessageExcessiveBlockClosingBracket[] =
    "[04] Critical error: excessive block closing bracket";
inline constexpr const char kMessageUnclosedBlock[] = "[05] Critical error: unclosed block";
inline constexpr const char kMessageBadChar[] = "[08] Critical error: bad char";
inline constexpr const char kMessageUnclosedCommentBlock[] =
    "[10] Critical error: unclosed comment block";
inline constexpr const char kMessageCommentClosedWithoutOpening[] =
    "[11] Critical error: comment closed without opening";
inline constexpr const char kMessageIncorrectLiteral[] = "[16] Critical error: incorrect literal";
inline constexpr const char kMessageIncorrectPreprocessorInstruction[] =
    "[17] Critical error: incorrect preprocessor instruction";
inline constexpr const char kMessageDefineInConditionalBlock[] =
    "[19] Critical error: defines cannot be declared in #if/#endif block. Please declare them "
    "outside of this block and use setdef instruction";

// Phase 1's own numbers, [21] to [29]: capacities and inputs that would otherwise be cut or
// overrun silently.
inline constexpr const char kMessageIncludeNameUnclosed[] =
    "[21] Critical error: included file name has no closing quote on its line";
inline constexpr const char kMessageIncludePathTooLong[] =
    "[22] Critical error: path of included file too long";
inline constexpr const char kMessageFileIncludesItself[] =
    "[23] Critical error: included file includes itself";
inline constexpr const char kMessageIncludesNestedTooDeeply[] =
    "[24] Critical error: included files nested too deeply";
inline constexpr const char kMessageNulInText[] =
    "[25] Critical error: NUL byte inside the script or an included file";
inline constexpr const char kMessageGuardListFull[] = "[26] Critical error: too many #guard names";
inline constexpr const char kMessageRegionTableFull[] =
    "[27] Critical error: too many zinc or boa regions";
inline constexpr const char kMessageRegionUnclosed[] =
    "[28] Critical error: zinc or boa region without its closing line";
inline constexpr const char kMessageEmptyParameterName[] =
    "[29] Critical error: empty text macro parameter name";

// [21] to [29] are taken; phase 1 goes on at [50].
inline constexpr const char kMessageIncludedNameNotAFile[] =
    "[50] Critical error: included name is a folder, device or pipe, not a file";

}  // namespace qf
