// line_reader.cpp: readNextLine, the line read with the fixed limit, and
// LineReader, the block-buffered reader that the conversion uses in its
// place.
//
// Both deliver the same strings.  The standard line read with a limit of
// 50000 bytes takes at most 49999 bytes, up to and including the first
// newline; the string it leaves is those bytes up to the first NUL among
// them.  A string of 49999 characters is taken to mean that the line was
// cut, even when the cut fell exactly at its end.
#include "model/fp_setup.h"

#include "io/line_reader.h"

#include <cstring>

#include "model/host_api.h"
#include "tarvex.h"

extern "C" bool readNextLine(char *line, FILE *stream) {
  using tarvex::io::kLineBufferBytes;
  using tarvex::io::kLineLimit;
  using tarvex::io::kLongestLine;
  if (std::fgets(line, kLineBufferBytes, stream) == nullptr) {
    line[0] = '\0';
    return true;
  }
  if (std::strlen(line) == kLineLimit) {
    Rf_error(TARVEX_LONG_LINE_TEXT, kLongestLine, static_cast<int>(kLineLimit), line);
  }
  return false;
}

namespace tarvex {
namespace io {

namespace {

// At least one line limit, so that a refill after moving the unread tail
// (shorter than one line limit) to the front has room for a whole line.
// The fuzz build makes it small, so that short inputs cross refills.
#ifdef TARVEX_LINE_BLOCK_BYTES
constexpr std::size_t kBlockBytes = TARVEX_LINE_BLOCK_BYTES;
#else
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
#endif
static_assert(kBlockBytes >= kLineLimit, "a block must hold a whole line");

}  // namespace

LineReader::LineReader(std::FILE *stream)
    : stream_(stream), block_(kBlockBytes) {}

void LineReader::refill() {
  char *base = block_.data();
  std::size_t avail = end_ - begin_;
  if (begin_ > 0 && avail > 0) std::memmove(base, base + begin_, avail);
  begin_ = 0;
  end_ = avail;
  // Read until the first line is complete or the limit is reached, so that
  // next() can cut the line exactly where the standard read would.
  while (end_ < kLineLimit) {
    std::size_t got = std::fread(base + end_, 1, block_.size() - end_, stream_);
    if (got == 0) {
      at_end_ = true;
      if (std::ferror(stream_)) read_failed_ = true;
      return;
    }
    bool newline = std::memchr(base + end_, '\n', got) != nullptr;
    end_ += got;
    if (newline) return;
  }
}

LineStatus LineReader::next(const char **data, std::size_t *size) {
  std::size_t avail = end_ - begin_;
  if (avail < kLineLimit && !at_end_ &&
      std::memchr(block_.data() + begin_, '\n', avail) == nullptr) {
    refill();
    avail = end_ - begin_;
  }
  const char *start = block_.data() + begin_;
  *data = start;
  if (avail == 0) {
    *size = 0;
    return LineStatus::kEnd;
  }
  std::size_t take = avail < kLineLimit ? avail : kLineLimit;
  const void *newline = std::memchr(start, '\n', take);
  if (newline != nullptr) {
    take = static_cast<std::size_t>(static_cast<const char *>(newline) - start) + 1;
  }
  begin_ += take;
  // The string ends at the first NUL, as a C string would.
  const void *nul = std::memchr(start, '\0', take);
  *size = nul != nullptr
              ? static_cast<std::size_t>(static_cast<const char *>(nul) - start)
              : take;
  return *size == kLineLimit ? LineStatus::kTooLong : LineStatus::kLine;
}

}  // namespace io
}  // namespace tarvex
