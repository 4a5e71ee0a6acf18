// The critical-error messages of parse phases 2 and 3. Each text is fixed; the error record keeps a
// pointer to it. [00], [08] and [17] are shared with phase 1 and come from its header. Every
// message is listed with its cause and span in docs/errors.md.
#pragma once

#include "preprocessor/messages.h"

namespace qf {

inline constexpr const char kMessageExcessiveEndScope[] =
    "[06] Critical error: excessive endlibrary/endscope";
inline constexpr const char kMessageWordCannotBeDefined[] =
    "[07] Critical error: word cannot be defined: maybe missing enddefine?";
inline constexpr const char kMessageMissingEndScope[] =
    "[09] Critical error: missing endlibrary or endscope";
inline constexpr const char kMessageDefinedTwice[] =
    "[12] Critical error: macro defined twice with different arguments";
inline constexpr const char kMessageRedeclaredHere[] = "[**] Redeclared here";
inline constexpr const char kMessageMissingDefineArguments[] =
    "[13] Critical error: missing define arguments";
inline constexpr const char kMessageTooManyDefineArguments[] =
    "[14] Critical error: too many arguments passed to define";
inline constexpr const char kMessageUserDefinedError[] = "[18] Critical error: used defined error";

// Our own numbers, [30] to [39]: inputs the translator would otherwise loop on, overrun or pass
// over silently.
// The define's name goes in at %.*s (error [30] names it).
inline constexpr const char kMessageDefineNestsTooDeeplyFormat[] =
    "[30] Critical error: define %.*s nests too deeply: it may expand itself without end";
inline constexpr const char kMessageDefineArgumentsUnclosed[] =
    "[31] Critical error: define arguments not closed";
inline constexpr const char kMessageStringUnclosedInExpansion[] =
    "[32] Critical error: string not closed before the end of the text";
inline constexpr const char kMessageTooManyArgumentsInOneUse[] =
    "[33] Critical error: more than 74 arguments in one define use";
inline constexpr const char kMessageFormatBlockWithoutArguments[] =
    "[34] Critical error: format block without !@@a";
inline constexpr const char kMessageFormatBlockWithoutEnd[] =
    "[35] Critical error: format block without !@@e";
inline constexpr const char kMessageFormatKeyNotFound[] =
    "[36] Critical error: format key matches no entry of its key table";
inline constexpr const char kMessageSetdefWithoutDefine[] =
    "[37] Critical error: setdef of a name that has no visible define with as many parameters";
inline constexpr const char kMessageUndefWithoutDefine[] =
    "[38] Critical error: undef of a name that has no visible define";
inline constexpr const char kMessageTooManyParameters[] =
    "[39] Critical error: define with more than 128 parameters";

}  // namespace qf
