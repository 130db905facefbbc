// host_standin.h: a stand-in for R's console and error exit, so that the
// conversion can run outside R (the fuzz target links it in R's place).
//
// Rprintf appends to a console buffer.  Rf_error formats its message, then
// longjmps to the jump buffer that the caller armed with setjmp.
#ifndef TARVEX_FUZZ_HOST_STANDIN_H
#define TARVEX_FUZZ_HOST_STANDIN_H

#include <csetjmp>

namespace standin {

// Clears the console and the error message.
void reset();
// The jump buffer Rf_error returns through.
std::jmp_buf &error_exit();
const char *console();
const char *error_message();

}  // namespace standin

#endif
