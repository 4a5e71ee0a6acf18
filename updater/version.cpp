/*
 * Decodes version records from a byte index, orders versions field by field, and converts them to
 * and from text. Both index parsers read records spaced 16 bytes apart through recordAt, which
 * zero-fills any byte past the end of the input, so short input gives zero fields instead of
 * failing.
 */
#include "updater/version.h"

#include <cwchar>

#include "updater/bytes.h"

namespace qfu {
namespace {

// Reads the record at `offset` of an index; the bytes that `bytes` does not hold stay zero.
Version recordAt(std::string_view bytes, std::size_t offset) {
  std::array<std::uint8_t, kIndexRecordSize> record{};
  for (std::size_t i = 0; i < record.size() && offset + i < bytes.size(); ++i) {
    record[i] = static_cast<std::uint8_t>(bytes[offset + i]);
  }
  // The four fields sit at byte offsets 0, 4, 8 and 12 of the record.
  const auto number = [&record](std::size_t at) { return littleEndian32(record.data() + at); };
  return Version{number(0), number(4), number(8), number(12)};
}

}  // namespace

OfferedVersions parseIndex(std::string_view bytes) {
  return OfferedVersions{recordAt(bytes, 0),  recordAt(bytes, 16), recordAt(bytes, 32),
                         recordAt(bytes, 48), recordAt(bytes, 64), recordAt(bytes, 80)};
}

InstalledParts parseInstalledParts(std::string_view bytes) {
  // Only the last three record slots of the index layout are read, so input of 48 bytes or fewer
  // yields three all-zero versions.
  return InstalledParts{recordAt(bytes, 48), recordAt(bytes, 64), recordAt(bytes, 80)};
}

bool IsNewer(const Version& offered, const Version& installed) {
  if (offered.major != installed.major) return offered.major > installed.major;
  if (offered.minor != installed.minor) return offered.minor > installed.minor;
  if (offered.build != installed.build) return offered.build > installed.build;
  return offered.revision > installed.revision;
}

std::wstring FormatVersion(const Version& version, VersionFormat format) {
  // Four numbers of at most 11 characters each, three dots and the terminating zero.
  wchar_t text[64];
  const wchar_t* pattern =
      format == VersionFormat::kArchiveName ? L"%02i%02i%02i%02i" : L"%i.%i.%i.%i";
  const int length =
      std::swprintf(text, sizeof text / sizeof text[0], pattern, static_cast<int>(version.major),
                    static_cast<int>(version.minor), static_cast<int>(version.build),
                    static_cast<int>(version.revision));
  // A negative swprintf result yields an empty string.
  return length > 0 ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}

std::optional<Version> parseVersionText(std::wstring_view text) {
  std::uint32_t numbers[4] = {};
  std::size_t at = 0;
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      // A dot must follow the previous digits directly, and any text after the fourth field is
      // ignored.
      if (at >= text.size() || text[at] != L'.') return std::nullopt;
      ++at;
    }
    while (at < text.size() && isSpace(text[at])) ++at;
    // "%U" also takes a sign; a minus wraps the number as an unsigned conversion does.
    bool negative = false;
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) negative = text[at++] == L'-';
    const std::size_t digits = at;
    std::uint32_t value = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
      // Unsigned arithmetic wraps values beyond 32 bits without error.
      value = value * 10u + static_cast<std::uint32_t>(text[at] - L'0');
      ++at;
    }
    // An empty field or a lone sign fails, as in "1..2.3".
    if (at == digits) return std::nullopt;
    // "-1" becomes 4294967295.
    numbers[field] = negative ? 0u - value : value;
  }
  return Version{numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace qfu
