#pragma once
// The process's heap policy while the module is loaded.
//
// A short run allocates a few hundred kilobytes (machine state, coverage
// marks, record texts) and frees them at its end. glibc returns free memory
// at the top of the heap to the system once it passes 128 KiB, so each run
// grew the heap again and the kernel zeroed the fresh pages: about a sixth of
// a fitness-style run's time. Keeping up to 2 MiB of freed heap for reuse
// removes that. Blocks up to 1 MiB come from the heap instead of their own
// mappings: setting any threshold turns off glibc's adjustment, which would
// otherwise have raised the mapping threshold after the first large block.
// A process that tunes malloc through its environment keeps its own choice.

#include <cstdlib>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace chip8::python {

inline void keep_freed_heap_for_reuse() {
#if defined(__GLIBC__)
  static const bool applied = [] {
    for (const char* variable : {"MALLOC_TRIM_THRESHOLD_", "MALLOC_MMAP_THRESHOLD_", "MALLOC_TOP_PAD_"}) {
      if (std::getenv(variable) != nullptr) return false;
    }
    if (const char* tunables = std::getenv("GLIBC_TUNABLES");
        tunables != nullptr && std::string_view(tunables).find("glibc.malloc.") != std::string_view::npos) {
      return false;
    }
    constexpr int kMappedFrom = 1 << 20;
    constexpr int kKeptUpTo = 2 << 20;
    return mallopt(M_MMAP_THRESHOLD, kMappedFrom) == 1 && mallopt(M_TRIM_THRESHOLD, kKeptUpTo) == 1;
  }();
  (void)applied;
#endif
}

}  // namespace chip8::python
