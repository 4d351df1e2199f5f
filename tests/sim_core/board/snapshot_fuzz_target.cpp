// One restore of arbitrary bytes on the firmware image's board, in libFuzzer's
// entry-point form so the same target runs under the deterministic driver
// (snapshot_fuzz_driver.cpp) and under clang's libFuzzer. An input whose first
// byte is odd is the state alone, sealed with a valid header and checksum, so
// that the models' own checks are reached; an even one is the whole file.
// A state that restores runs on for a millisecond.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/internal_error.h"
#include "base/state_archive.h"
#include "core/elf_image.h"
#include "core/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto machine = std::make_unique<fgsim::Machine>(FGEN_ELF_PATH);
  static const std::uint64_t image = fgsim::imageHash(fgsim::ElfImage(FGEN_ELF_PATH));
  const bool resealed = size > 0 && (data[0] & 1);
  const std::vector<std::uint8_t> bytes(data + (resealed ? 1 : 0), data + size);
  try {
    machine->restore(resealed ? fgsim::sealSnapshot(bytes, image) : fgsim::Snapshot{bytes});
    machine->runFor(1'000'000'000);
  } catch (const fgsim::StateError&) {
    // Refused with its reason: the expected outcome for a damaged snapshot.
  } catch (const fgsim::InternalError&) {
    // A state no run reaches, found by fgsim's own checks as it ran: reported, not a crash.
  } catch (const std::exception& e) {
    std::fprintf(stderr, "snapshot fuzz: restore threw %s instead of refusing the snapshot\n", e.what());
    std::abort();
  }
  return 0;
}
