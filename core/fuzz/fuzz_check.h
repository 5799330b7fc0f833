#pragma once
// The fuzz targets' assertion: names the broken invariant before the fuzzer saves the input.

#include <cstdio>
#include <cstdlib>

#define check(ok)                                                                 \
  do {                                                                            \
    if (!(ok)) {                                                                  \
      std::fprintf(stderr, "invariant broken at line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)
