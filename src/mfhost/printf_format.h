// Lets GCC and clang check the arguments of our printf-style functions; other
// compilers see nothing.
#pragma once

#if defined(__GNUC__)
#define QUORIX_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))
#else
#define QUORIX_PRINTF_FORMAT(format_index, first_arg)
#endif
