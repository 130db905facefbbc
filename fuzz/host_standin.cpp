// host_standin.cpp: Rprintf and Rf_error for runs outside R.
#include "host_standin.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Whole messages, the line-length one with its 49999-character line, with
// room to spare; R itself shows only the first part of a long message.
char console_text[1 << 12];
char error_text[1 << 17];
std::jmp_buf exit_to;

}  // namespace

namespace standin {

void reset() {
  console_text[0] = '\0';
  error_text[0] = '\0';
}
std::jmp_buf &error_exit() { return exit_to; }
const char *console() { return console_text; }
const char *error_message() { return error_text; }

}  // namespace standin

extern "C" void Rprintf(const char *format, ...) {
  std::size_t used = 0;
  while (console_text[used] != '\0') ++used;
  std::va_list ap;
  va_start(ap, format);
  std::vsnprintf(console_text + used, sizeof console_text - used, format, ap);
  va_end(ap);
}

extern "C" [[noreturn]] void Rf_error(const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  std::vsnprintf(error_text, sizeof error_text, format, ap);
  va_end(ap);
  std::longjmp(exit_to, 1);
}
