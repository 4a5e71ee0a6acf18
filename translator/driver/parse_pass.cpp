#include "driver/passes.h"

namespace qf {

// The phases of the parse pass are added one by one; until all exist the pass is refused.
bool parseStopAvailable(ParseStop) { return false; }

PassResult runParsePass(const RunSettings&, const ParseEnvironment&, WorkingBuffer&,
                        std::uint32_t, StatusSink&, ParseStop) {
  return PassResult{};
}

}  // namespace qf
