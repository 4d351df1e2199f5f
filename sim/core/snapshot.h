// A snapshot: the whole board at one moment as bytes (Machine::snapshot),
// from which the run goes on exactly as the run that never stopped did.
// Kept in memory (a script's `snapshot NAME`) or in a file (--snapshot-out).
//
//   offset  size  field
//        0     8  "fgsimsnp"
//        8     4  format version (kSnapshotVersion), little-endian like all fields
//       12     8  image hash: FNV-1a 64 of the ELF's loaded segments (imageHash)
//       20     8  state size in bytes
//       28     8  FNV-1a 64 of the state
//       36     …  the state (base/state_archive.h; Machine's order)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fgsim {

class ElfImage;

constexpr std::uint32_t kSnapshotVersion = 3;
// A file beyond this is refused before it is read (a board's state is ~200 KiB
// plus the records a test turned on).
constexpr std::uint64_t kLargestSnapshot = std::uint64_t{256} << 20;

struct Snapshot {
  std::vector<std::uint8_t> bytes;
  bool operator==(const Snapshot&) const = default;
};

// FNV-1a 64 over each loaded segment's address, size and bytes, in load order.
std::uint64_t imageHash(const ElfImage& elf);

// The header around `state`, for the image of hash `image`.
Snapshot sealSnapshot(const std::vector<std::uint8_t>& state, std::uint64_t image);
// The state of a snapshot of the image of hash `image`; throws StateError (a
// clear reason: not a snapshot, another version, another image, truncated,
// damaged) before anything is restored.
std::span<const std::uint8_t> openSnapshot(const Snapshot& snapshot, std::uint64_t image);

// Throw std::runtime_error naming the file when it cannot be read or written.
Snapshot readSnapshotFile(const std::string& path);
void writeSnapshotFile(const std::string& path, const Snapshot& snapshot);

}  // namespace fgsim
