// How long a download may take. The sizes a download may bring are in platform.h
// (kIndexDownloadLimit, kFileDownloadLimit); this is about time, in two parts:
//
// - Each step before the file's bytes flow has a time limit of its own: looking up the site's
//   name, connecting, sending the request, and waiting for the answer or for the next bytes
//   of it. These bound every wait on the network, but not the whole file: a site that sends a
//   byte just before each wait runs out would keep a download going for ever.
// - So the whole file must also keep a least pace, counted from the site's answer
//   (DownloadPace). With the values below a file of N bytes must be complete within
//   10 s + N / 4 KiB s: the 96-byte index within the grace, a 10 MiB archive within 43 minutes,
//   and a site that trickles fails at the first read after the grace.
//
// The values: the grace covers a connection's slow start and a busy proxy, so that small files
// never meet the pace at all. 4 KiB/s (32 kbit/s) is less than the slowest line a map maker
// still uses (a 56k modem brings 5-7 KiB/s), so only a site that stalls or trickles fails. The
// step limits are several times what a working site needs even across the world; the answer's
// is the longest because a site may take a while to start sending a large file.
#pragma once

#include <cstdint>

namespace qfu {

inline constexpr std::uint32_t kResolveTimeoutMilliseconds = 10000;  // looking up the name
inline constexpr std::uint32_t kConnectTimeoutMilliseconds = 15000;  // connecting (and TLS)
inline constexpr std::uint32_t kSendTimeoutMilliseconds = 15000;     // sending the request
inline constexpr std::uint32_t kReceiveTimeoutMilliseconds = 20000;  // the answer, each read

inline constexpr std::uint64_t kDownloadGraceMilliseconds = 10000;
inline constexpr std::uint32_t kLeastBytesPerSecond = 4096;

// The least pace of a whole download: after the grace, the bytes received must keep up with
// the least rate, so that a download may fall behind it by no more than the grace.
class DownloadPace {
 public:
  DownloadPace() = default;
  DownloadPace(std::uint64_t graceMilliseconds, std::uint32_t leastBytesPerSecond)
      : graceMilliseconds_(graceMilliseconds), leastBytesPerSecond_(leastBytesPerSecond) {}

  // Whether a download that has received `bytes` in the `elapsedMilliseconds` since the site
  // answered is still on time. Any values are taken; none overflows.
  bool onTime(std::uint64_t elapsedMilliseconds, std::uint64_t bytes) const;

 private:
  std::uint64_t graceMilliseconds_ = kDownloadGraceMilliseconds;
  std::uint32_t leastBytesPerSecond_ = kLeastBytesPerSecond;
};

}  // namespace qfu
