// vcf_conversion.h: the VCF read-count conversion behind export_N_n.
//
// convert_vcf does the whole conversion and reports its outcome instead of
// stopping the call: it never prints and never raises the host's error.
// When it returns, every stream it opened is closed and every object it made
// is gone, so the caller may raise the host's error with the message.
#ifndef TARVEX_IO_VCF_CONVERSION_H
#define TARVEX_IO_VCF_CONVERSION_H

#include "model/fp_setup.h"

#include <cstddef>

#include "io/line_reader.h"

namespace tarvex {
namespace io {

// Room for the longest message: the line-length message with a whole
// 49999-character line in it.
constexpr std::size_t kMessageBytes = kLineBufferBytes + 100;

// Reads the VCF file at vcf_path and writes the N and n matrices.  Returns
// true on success, with "files are generated!\n" in message; false on
// failure, with the reason in message, and both outputs then hold nothing.
// message must have room for kMessageBytes characters.
bool convert_vcf(const char *vcf_path, const char *N_path, const char *n_path,
                 char *message) noexcept;

}  // namespace io
}  // namespace tarvex

#endif
