#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property names its line before the fuzzer records the input.
#define check(condition)                                                   \
  do {                                                                     \
    if (!(condition)) {                                                    \
      std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                        \
    }                                                                      \
  } while (0)
