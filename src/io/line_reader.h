// line_reader.h: the line limit of the VCF conversion and a buffered reader
// that delivers the same lines as readNextLine.
//
// readNextLine (line_reader.cpp) is the standard library's line read into a
// 50000-byte buffer: at most 49999 characters, terminator kept, the string
// ending at the first NUL byte if the line holds one.  A string of exactly
// 49999 characters means the line did not fit.  LineReader gives the same
// sequence of strings from a large block buffer, without a copy per line
// and without stopping the call itself: it reports a line that does not fit
// and leaves the error exit to its caller.
#ifndef TARVEX_IO_LINE_READER_H
#define TARVEX_IO_LINE_READER_H

#include "model/fp_setup.h"

#include <cstddef>
#include <cstdio>
#include <vector>

namespace tarvex {
namespace io {

// Size of the line buffer of readNextLine; a line must be shorter than
// kLineBufferBytes - 1 characters, terminator included.
constexpr int kLineBufferBytes = 50000;
constexpr std::size_t kLineLimit = kLineBufferBytes - 1;

// The longest line that is read whole, its newline included: 49998
// characters (a string of kLineLimit characters means the line was cut).
// The message of a line past it states that figure.
constexpr int kLongestLine = static_cast<int>(kLineLimit) - 1;
#define TARVEX_LONG_LINE_TEXT \
  "Encountered line longer than %d characters, newline included:\n%.*s\n\nEnding ...\n"

enum class LineStatus { kLine, kEnd, kTooLong };

class LineReader {
 public:
  // The stream stays owned by the caller.  Allocates the block buffer.
  explicit LineReader(std::FILE *stream);

  // The next string, as readNextLine would store it: [*data, *data + *size),
  // valid until the next call.  kEnd: nothing left (size 0).  kTooLong: the
  // string is the first 49999 characters of a line that does not fit.
  LineStatus next(const char **data, std::size_t *size);

  // True when the stream reported a read error (the reader then behaves as
  // at end of input, as the standard line read does).
  bool read_failed() const { return read_failed_; }

 private:
  void refill();

  std::FILE *stream_;
  std::vector<char> block_;
  std::size_t begin_ = 0;  // first unread byte
  std::size_t end_ = 0;    // one past the last byte read from the stream
  bool at_end_ = false;
  bool read_failed_ = false;
};

}  // namespace io
}  // namespace tarvex

#endif
