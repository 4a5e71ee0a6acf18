/*
 * Fills a 256-entry table of class bits, one entry per byte value, by calling classOf for each
 * byte eight at a time through a row macro that is undefined right after the table. Each entry is
 * a bit set, so a byte can hold several classes at once.
 */
#include "text/char_class.h"

namespace qf {
namespace {

// Only ASCII ranges are tested, so every byte from 0x80 gets no bits. For example, 0xE4 maps to 0.
constexpr std::uint8_t classOf(int byte) {
  std::uint8_t bits = 0;
  const bool digit = byte >= '0' && byte <= '9';
  const bool upper = byte >= 'A' && byte <= 'Z';
  const bool lower = byte >= 'a' && byte <= 'z';
  // Digits, letters and underscore carry both name bits, while '.' and ':' carry only the extended
  // one. So 'a' yields both bits and '.' yields one.
  if (digit || upper || lower || byte == '_') bits |= kIdentifierChar | kExtendedNameChar;
  if (byte == '.' || byte == ':') bits |= kExtendedNameChar;
  if (byte == ' ' || byte == '\t') bits |= kBlankChar;
  if (byte == '\r' || byte == '\n') bits |= kLineEndChar;
  // 'G' gets the identifier bits but not the hex bit, since only A-F and a-f count besides digits.
  if (digit || (byte >= 'A' && byte <= 'F') || (byte >= 'a' && byte <= 'f')) bits |= kHexDigitChar;
  return bits;
}

}  // namespace

// Filled at compile time; eight bytes a row.
const std::uint8_t kCharClass[256] = {
#define QF_ROW(b)                                                                             \
  classOf(b), classOf(b + 1), classOf(b + 2), classOf(b + 3), classOf(b + 4), classOf(b + 5), \
      classOf(b + 6), classOf(b + 7)
    QF_ROW(0),   QF_ROW(8),   QF_ROW(16),  QF_ROW(24),  QF_ROW(32),  QF_ROW(40),  QF_ROW(48),
    QF_ROW(56),  QF_ROW(64),  QF_ROW(72),  QF_ROW(80),  QF_ROW(88),  QF_ROW(96),  QF_ROW(104),
    QF_ROW(112), QF_ROW(120), QF_ROW(128), QF_ROW(136), QF_ROW(144), QF_ROW(152), QF_ROW(160),
    QF_ROW(168), QF_ROW(176), QF_ROW(184), QF_ROW(192), QF_ROW(200), QF_ROW(208), QF_ROW(216),
    QF_ROW(224), QF_ROW(232), QF_ROW(240), QF_ROW(248),
#undef QF_ROW
};

}  // namespace qf
