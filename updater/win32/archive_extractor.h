// Unpacking downloaded zip archives: the core's extractor (updater/extract_archive.h) on the
// Win32 file functions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "updater/extract_archive.h"
#include "updater/zip_reader.h"

namespace qfu::win32 {

// Opens an archive file for reading; null when it cannot be opened.
std::unique_ptr<ZipSource> openZipFile(const std::wstring& path);

class Win32ExtractTarget : public ExtractTarget {
 public:
  bool createFolder(const std::wstring& path) override;
  std::unique_ptr<OutputFile> createFile(const std::wstring& path) override;
  bool setAttributesAndTimes(const std::wstring& path, std::uint32_t attributes,
                             const EntryTimes& times) override;
  bool remove(const std::wstring& path) override;
  bool rename(const std::wstring& from, const std::wstring& to) override;
};

// Entry names in the system's ANSI code page, as Windows' own zip tools have written them.
class AnsiEntryNames : public EntryNameDecoder {
 public:
  std::wstring decode(std::string_view bytes) const override;
};

// The ArchiveExtractor of the program, with its parts.
class Win32ArchiveExtractor : public ArchiveExtractor {
 public:
  Win32ArchiveExtractor()
      : extractor_(openZipFile, target_, std::make_unique<const AnsiEntryNames>()) {}
  ExtractReport extract(const std::wstring& archivePath, const std::wstring& folder,
                        ArchiveKind kind) override {
    return extractor_.extract(archivePath, folder, kind);
  }

 private:
  Win32ExtractTarget target_;
  ZipArchiveExtractor extractor_;  // after the target it refers to
};

}  // namespace qfu::win32
