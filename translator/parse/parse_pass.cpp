#include "parse/parse_pass.h"

#include <algorithm>
#include <new>

#include "parse/source_map.h"

namespace qf {

Text1 runPreprocessor(WorkingBuffer& buffer, Position scriptStart, std::uint32_t scriptSize,
                      const PreprocessorSettings& settings, const ParseEnvironment& environment,
                      StatusSink& status, RegionTable& regions, KeywordLines* keywordLines) {
  status.setStatus(kStatusParseProcessing, kProgressParseProcessing);
  return preprocess(buffer, scriptStart, scriptSize, settings, environment, regions, keywordLines);
}

MarkedText runDefinePhase(WorkingBuffer& buffer, Position textStart, Position textEnd,
                          const PredefinedSettings& settings, Clock* clock, StatusSink& status,
                          DefineTable& table, const KeywordLines* keywordLines) {
  status.setStatus(kStatusParseDefineTable, kProgressParseDefineTable);
  return buildDefineTable(buffer, textStart, textEnd, settings, clock, table, keywordLines);
}

ExpandedText runExpansion(WorkingBuffer& buffer, const MarkedText& text, DefineTable& table,
                          RandomBit* random, StatusSink& status, SourceNotes* map, Position at) {
  status.setStatus(kStatusParseExpansion, kProgressParseExpansion);
  return expandDefines(buffer, text, table, random, map, at);
}

Text3 runSyntaxTranslation(WorkingBuffer& buffer, const ExpandedText& text2,
                           const RegionTable& regions, StatusSink& status, Position freeFrom,
                           SourceNotes* notes) {
  status.setStatus(kStatusParseSyntax, kProgressParseSyntax);
  const Text3 text3 = translateSyntax(buffer, text2, regions, freeFrom, notes);
  status.setStatus(kStatusParseSuccess, kProgressParseSuccess);
  return text3;
}

ParseResult runParsePhases(WorkingBuffer& buffer, std::uint32_t scriptSize,
                           const ParseSettings& settings, const ParseEnvironment& environment,
                           StatusSink& status, ParseStop stopAfter) {
  RegionTable regions;        // filled by phase 1, written back by phase 4
  KeywordLines keywordLines;  // from phase 1 to phase 2
  const PreprocessorSettings preprocessorSettings{.debug = settings.debug};
  const Text1 text1 = runPreprocessor(buffer, 0, scriptSize, preprocessorSettings, environment,
                                      status, regions, &keywordLines);
  if (stopAfter == ParseStop::kPreprocess) return ParseResult{text1.start, text1.end - text1.start};
  // After phase 1 only phase 4 reads the script, for the pass-through regions that lie in it.
  // Without any, nothing reads it again (a report re-reads the script from its file).
  const bool scriptFree = regions.size() == 0;

  DefineTable defines;
  const PredefinedSettings predefined{.war3ver = settings.war3ver, .debug = settings.debug};
  const MarkedText marked = runDefinePhase(buffer, text1.start, text1.end, predefined,
                                           environment.clock, status, defines, &keywordLines);
  if (stopAfter == ParseStop::kDefines) {
    return ParseResult{marked.start, marked.end - marked.start};
  }

  // A free script's pages become text 2's, which then starts at the first large page behind
  // text 1: fresh pages would have to be cleared first. Where pages cannot move, they are given
  // back instead.
  Position text2At = kNoPosition;
  if (scriptFree) {
    const std::size_t large = WorkingBuffer::kLargePage;
    const auto at = static_cast<Position>((marked.end + kTextGap + large - 1) / large * large);
    const std::size_t moved = buffer.movePages(0, at, scriptSize);
    if (moved > 0) text2At = at;
    buffer.discard(static_cast<Position>(moved), scriptSize);
  }
  const ExpandedText text2 = runExpansion(buffer, marked, defines, environment.random, status,
                                          environment.sourceMap, text2At);
  if (stopAfter == ParseStop::kExpand) return ParseResult{text2.start, text2.end - text2.start};

  // Phase 4 reads text 2 and the regions; nothing reads text 1 again (a report takes it from
  // a replay, replayTexts). Text 3 goes in its place: pages the run holds already, where fresh
  // ones would have to be cleared first.
  SourceNotes* const notes = environment.sourceMap && environment.sourceMap->recordsText3()
                                 ? environment.sourceMap
                                 : nullptr;
  const Text3 text3 = runSyntaxTranslation(buffer, text2, regions, status, text1.start, notes);
  return ParseResult{text3.start, text3.end - text3.start};
}

void replayTexts(const std::vector<std::uint8_t>& script, const ParseSettings& settings,
                 const ParseEnvironment& environment, SourceMap& map) {
  try {
    WorkingBuffer buffer;
    if (!buffer.allocate(script.size())) return;
    std::copy(script.begin(), script.end(), buffer.data());
    SourceMap replay;
    if (map.fileCount() > 0) replay.addFile(map.fileName(0));
    replay.setRecordLines(true);
    ParseEnvironment noting = environment;
    noting.sourceMap = &replay;
    RegionTable regions;
    try {
      const Text1 text1 =
          preprocess(buffer, 0, static_cast<std::uint32_t>(script.size()),
                     PreprocessorSettings{.debug = settings.debug}, noting, regions);
      DefineTable defines;
      const MarkedText marked =
          buildDefineTable(buffer, text1.start, text1.end,
                           PredefinedSettings{.war3ver = settings.war3ver, .debug = settings.debug},
                           environment.clock, defines);
      map.keepText1(marked.start, buffer.at(marked.start), marked.end - marked.start);
      try {
        const ExpandedText text2 = expandDefines(buffer, marked, defines, environment.random);
        map.keepText2(buffer.at(text2.start), text2.end - text2.start);
      } catch (const std::bad_alloc&) {
        // No copy of text 2: the report reads it as phase 4 left it, and keeps text 1's lines.
      }
    } catch (const CriticalError&) {
      // The error the pass met, met again: the lines up to it are what a report needs, and the
      // pass gave no text back before it.
    }
    map.adoptLines(replay);
  } catch (const std::bad_alloc&) {
    // No lines: the report names the files without their places.
  }
}

}  // namespace qf
