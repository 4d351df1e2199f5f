// One loader run on arbitrary bytes, in libFuzzer's entry-point form so the same
// target runs under the deterministic driver (elf_fuzz_driver.cpp) and, for a
// longer search, under clang's libFuzzer (docs/fgsim.md).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "core/elf_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const fgsim::ElfImage image(std::vector<std::uint8_t>(data, data + size), "fuzz");
    // What the board does with a loaded image: read its segments, look symbols up.
    std::uint64_t bytes = 0;
    for (const fgsim::Segment& s : image.segments()) bytes += s.bytes.size();
    (void)bytes;
    (void)image.find("ResetISR");
    (void)image.describe(0);
    (void)image.describe(0xFFFFFFFFu);
  } catch (const std::runtime_error&) {
    // Refused with a message: the expected outcome for a malformed image.
  } catch (const std::exception& e) {
    // Anything else (bad_alloc, length_error, ...) is a loader defect.
    std::fprintf(stderr, "elf fuzz: loader threw %s instead of refusing the image\n", e.what());
    std::abort();
  }
  return 0;
}
