// qfupdate_check: runs the updater's Win32 platform services one at a time, for the tests
// under wine (tests/wine/updater_cases.py), which compare what they report with what they did
// to the files. Prints one line per fact, `what key=value ...`.
//
//   download URL LOCAL [MAXBYTES] Win32Downloader::fetch with MAXBYTES (else the file limit);
//                                 the result and the progress calls
//   trusted PATH SIGNER           Win32TrustCheck::isTrusted ("-" for an empty signer)
//   version PATH [NAME]           the fixed file version, or the version string NAME
//   extract ARCHIVE FOLDER [library|manual|translator]   Win32ArchiveExtractor::extract (manual)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive_extractor.h"
#include "downloader.h"
#include "trust_check.h"
#include "version_reader.h"

namespace {

// What the download reported, checked by the test against the file it served.
class RecordingSink : public qfu::ProgressSink {
 public:
  void progress(std::uint64_t done, std::uint64_t total) override {
    if (calls_ > 0 && (done < lastDone_ || total != lastTotal_)) steady_ = false;
    ++calls_;
    lastDone_ = done;
    lastTotal_ = total;
  }
  void print() const {
    std::printf("progress calls=%u last_done=%llu last_total=%llu steady=%d\n", calls_,
                static_cast<unsigned long long>(lastDone_),
                static_cast<unsigned long long>(lastTotal_), steady_ ? 1 : 0);
  }

 private:
  unsigned calls_ = 0;
  std::uint64_t lastDone_ = 0;
  std::uint64_t lastTotal_ = 0;
  bool steady_ = true;  // done never went back and total never changed
};

std::string dotted(const qfu::Version& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.build) + "." + std::to_string(version.revision);
}

int usage() {
  std::fprintf(stderr, "usage: qfupdate_check download|trusted|version|extract ...\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace qfu::win32;
  if (argc < 2) return usage();
  const std::wstring command = argv[1];
  if (command == L"download" && (argc == 4 || argc == 5)) {
    std::uint64_t maxBytes = qfu::kFileDownloadLimit;
    if (argc == 5) {
      const std::wstring limit = argv[4];
      // Up to 19 digits always fit in 64 bits.
      if (limit.empty() || limit.size() > 19 ||
          limit.find_first_not_of(L"0123456789") != std::wstring::npos)
        return usage();
      maxBytes = std::stoull(limit);
    }
    Win32Downloader downloader;
    RecordingSink sink;
    const qfu::DownloadResult result = downloader.fetch(argv[2], argv[3], sink, maxBytes);
    std::printf("download result=0x%08lx\n", static_cast<unsigned long>(result));
    sink.print();
  } else if (command == L"trusted" && argc == 4) {
    const std::wstring signer = std::wstring(argv[3]) == L"-" ? std::wstring() : argv[3];
    std::vector<std::wstring> signers;
    if (!signer.empty()) signers.push_back(signer);
    std::printf("trusted value=%d\n", Win32TrustCheck().isTrusted(argv[2], signers) ? 1 : 0);
  } else if (command == L"version" && argc == 3) {
    std::printf("version value=%s\n", dotted(Win32VersionReader().fileVersion(argv[2])).c_str());
  } else if (command == L"version" && argc == 4) {
    const auto version = Win32VersionReader().versionString(argv[2], argv[3]);
    std::printf("version value=%s\n", version ? dotted(*version).c_str() : "none");
  } else if (command == L"extract" && (argc == 4 || argc == 5)) {
    const std::wstring kindName = argc == 5 ? argv[4] : L"manual";
    qfu::ArchiveKind kind = qfu::ArchiveKind::kManual;
    if (kindName == L"library") {
      kind = qfu::ArchiveKind::kLibrary;
    } else if (kindName == L"translator") {
      kind = qfu::ArchiveKind::kTranslator;
    } else if (kindName != L"manual") {
      return usage();
    }
    // A value in quotes: printable ASCII as it is (quote and backslash escaped), anything else
    // as its UTF-8 bytes in \xHH escapes, as the tests' fact reader takes them.
    const auto quoted = [](const std::wstring& text) {
      std::string out = "\"";
      const auto escape = [&out](unsigned byte) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte & 0xFF);
        out += hex;
      };
      const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
      std::string bytes(length > 0 ? length : 0, '\0');
      if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                            length, nullptr, nullptr);
      }
      for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
          out += '\\';
          out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
          out += c;
        } else {
          escape(byte);
        }
      }
      return out + "\"";
    };
    const qfu::ExtractReport report = Win32ArchiveExtractor().extract(argv[2], argv[3], kind);
    std::printf("extracted unpacked=%d refusal=%s\n", report.unpacked ? 1 : 0,
                quoted(report.refusal).c_str());
    for (const qfu::SkippedEntry& entry : report.skipped) {
      std::printf("skipped name=%s reason=%s\n", quoted(entry.name).c_str(),
                  quoted(entry.reason).c_str());
    }
    for (const std::wstring& name : report.written) {
      std::printf("written name=%s\n", quoted(name).c_str());
    }
  } else {
    return usage();
  }
  return 0;
}
