/*
 * Wraps saved state in a checked header, moves the bytes to and from files, and carries the core's
 * own state in and out of the CPU engine. Sealing writes the header that opening tests field by
 * field, and a view of the state comes back only when they all match. The file functions look at
 * the file's kind and size but not at its contents, so bytes read from a file still have to pass
 * opening. One visiting function both saves and restores, as the archive type decides, and what it
 * records about watched instructions is used by the step that follows a restore.
 */
#include "core/snapshot.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/state_archive.h"
#include "core/elf_image.h"
#include "core/execution.h"

namespace fgsim {

namespace {

constexpr char kMagic[8] = {'f', 'g', 's', 'i', 'm', 's', 'n', 'p'};
// Magic, version, image hash, state size and checksum: 8 + 4 + 8 + 8 + 8 bytes. Sealing and
// opening use fixed offsets that must change together with this.
constexpr std::size_t kHeaderSize = 36;
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// Continues from `hash`, so pieces can be chained into one value; the first call starts from
// kFnvOffset, and zero bytes leave the hash unchanged.
std::uint64_t fnv(std::uint64_t hash, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
  return hash;
}

template <typename T>
void putField(std::uint8_t* out, T value) {
  for (unsigned i = 0; i < sizeof value; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
template <typename T>
T field(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  T value = 0;
  // The byte is widened to T before the shift, since shifts of up to 56 bits do not fit an int.
  for (unsigned i = 0; i < sizeof value; ++i) value |= static_cast<T>(T{bytes[at + i]} << (8 * i));
  return value;
}

std::string hex64(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The CPU's registers in the order they are restored: CONTROL (which stack
// SP names) and both stack pointers before SP, xPSR last of the core's.
constexpr std::array<Reg, 23> kWordRegisters = {
    Reg::control, Reg::msp, Reg::psp, Reg::primask, Reg::basepri, Reg::faultmask, Reg::r0,  Reg::r1,
    Reg::r2,      Reg::r3,  Reg::r4,  Reg::r5,      Reg::r6,      Reg::r7,        Reg::r8,  Reg::r9,
    Reg::r10,     Reg::r11, Reg::r12, Reg::lr,      Reg::pc,      Reg::sp,        Reg::xpsr};
constexpr unsigned kDoubleRegisters = 16;
constexpr std::uint32_t kIpsr = 0x1FF;

struct CpuRegisters {
  std::array<std::uint32_t, kWordRegisters.size()> words{};
  std::uint32_t fpscr = 0;
  std::array<std::uint64_t, kDoubleRegisters> doubles{};
  bool operator==(const CpuRegisters&) const = default;
};

CpuRegisters readCpu(const UnicornCpu& cpu) {
  CpuRegisters r;
  for (unsigned i = 0; i < kWordRegisters.size(); ++i) r.words[i] = cpu.reg(kWordRegisters[i]);
  r.fpscr = cpu.reg(Reg::fpscr);
  for (unsigned i = 0; i < kDoubleRegisters; ++i) {
    const Reg id = doubleRegister(i);
    void* out = &r.doubles[i];
    cpu.readRegisters(&id, &out, 1);
  }
  return r;
}

// Replays the values in the order of kWordRegisters. That table has to keep xPSR last, because the
// IPSR write takes its bits from `words.back()`.
void writeCpu(UnicornCpu& cpu, CpuRegisters r) {
  for (unsigned i = 0; i < kWordRegisters.size(); ++i) cpu.setReg(kWordRegisters[i], r.words[i]);
  // The engine marks handler mode from IPSR only once the flags are written after it.
  cpu.setReg(Reg::ipsr, r.words.back() & kIpsr);
  cpu.setReg(Reg::apsrNzcv, cpu.reg(Reg::apsrNzcv));
  cpu.setReg(Reg::fpscr, r.fpscr);
  for (unsigned i = 0; i < kDoubleRegisters; ++i) {
    const Reg id = doubleRegister(i);
    void* in = &r.doubles[i];
    cpu.writeRegisters(&id, &in, 1);
  }
}

}  // namespace

// Address and size go in before the bytes so that segment boundaries count: from the bytes alone,
// "ab" and "c" would hash like "a" and "bc".
std::uint64_t imageHash(const ElfImage& elf) {
  std::uint64_t hash = kFnvOffset;
  for (const Segment& s : elf.segments()) {
    const std::uint64_t size = s.bytes.size();
    hash = fnv(hash, &s.address, sizeof s.address);
    hash = fnv(hash, &size, sizeof size);
    hash = fnv(hash, s.bytes.data(), s.bytes.size());
  }
  return hash;
}

Snapshot sealSnapshot(const std::vector<std::uint8_t>& state, std::uint64_t image) {
  Snapshot s;
  s.bytes.resize(kHeaderSize + state.size());
  std::uint8_t* out = s.bytes.data();
  std::memcpy(out, kMagic, sizeof kMagic);
  putField(out + 8, kSnapshotVersion);
  putField(out + 12, image);
  putField(out + 20, static_cast<std::uint64_t>(state.size()));
  putField(out + 28, fnv(kFnvOffset, state.data(), state.size()));
  if (!state.empty()) std::memcpy(out + kHeaderSize, state.data(), state.size());
  return s;
}

std::span<const std::uint8_t> openSnapshot(const Snapshot& snapshot, std::uint64_t image) {
  const std::vector<std::uint8_t>& b = snapshot.bytes;
  if (b.size() < sizeof kMagic || std::memcmp(b.data(), kMagic, sizeof kMagic) != 0)
    throw StateError("not an fgsim snapshot");
  if (b.size() < kHeaderSize) throw StateError("snapshot truncated in its header");
  const auto version = field<std::uint32_t>(b, 8);
  if (version != kSnapshotVersion) {
    throw StateError("snapshot format version " + std::to_string(version) + "; this fgsim reads version " +
                     std::to_string(kSnapshotVersion));
  }
  const auto of = field<std::uint64_t>(b, 12);
  if (of != image) {
    throw StateError("snapshot of another image (hash " + hex64(of) + "; this image's is " + hex64(image) +
                     ")");
  }
  const auto size = field<std::uint64_t>(b, 20);
  // The header test above keeps this subtraction from wrapping. The sizes must be equal, so extra
  // bytes at the end are refused as well as missing ones.
  if (size != b.size() - kHeaderSize) {
    throw StateError("snapshot truncated: " + std::to_string(b.size() - kHeaderSize) +
                     " bytes of state where its header says " + std::to_string(size));
  }
  if (fnv(kFnvOffset, b.data() + kHeaderSize, b.size() - kHeaderSize) != field<std::uint64_t>(b, 28))
    throw StateError("snapshot damaged: its checksum does not match its state");
  // A view into `snapshot.bytes`, not a copy: it holds only while that vector lives and is not
  // resized.
  return {b.data() + kHeaderSize, b.size() - kHeaderSize};
}

Snapshot readSnapshotFile(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A path that does not exist passes this test and fails at the open below.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw std::runtime_error(path + ": not a regular file, not a snapshot");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open snapshot");
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kLargestSnapshot) throw std::runtime_error(path + ": not a snapshot (too large)");
  Snapshot s;
  s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return s;
}

void writeSnapshotFile(const std::string& path, const Snapshot& snapshot) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(snapshot.bytes.data()),
            static_cast<std::streamsize>(snapshot.bytes.size()));
  // Closing flushes what is still buffered, so the test after it also sees a late write error. A
  // failed open ends there too, since the stream stays in its failed state.
  out.close();
  if (!out) throw std::runtime_error(path + ": cannot write snapshot");
}

// One body for both directions keeps reading and writing in the same order. The sequence of
// archive calls is the layout of the state, so moving or adding a field calls for a new
// kSnapshotVersion.
template <typename Archive>
void Execution::visitState(Archive& archive) {
  archive.check(internalError_.empty(), "fgsim's own error pending");
  CpuRegisters registers;
  std::vector<std::uint8_t> sram(kSramSize);
  if constexpr (!Archive::kRestoring) {
    registers = readCpu(cpu_);
    cpu_.readMemory(kSramBase, sram.data(), sram.size());
  }
  archive(registers.words, registers.fpscr, registers.doubles, sram);
  if constexpr (Archive::kRestoring) {
    archive.check(sram.size() == kSramSize, "SRAM of another size");
    cpu_.writeMemory(kSramBase, sram.data(), sram.size());
    writeCpu(cpu_, registers);
    // Reads everything back, so that a value the engine masked or ignored fails the restore
    // instead of letting the run go on from a different state.
    archive.check(readCpu(cpu_) == registers, "CPU registers the engine does not take");
    cpu_.dropTranslations();
  }
  archive(time_, stack_, exceptions_, log_, report_, stopRequested_, irqCheck_, halted_, sliceCount_,
          exitCode_);
  bool watched = !instructions_.empty();
  // A restore replaces `watched` with the saved answer, while a save stores the present one.
  // restored() then tells the observers only if the two differ.
  archive(watched);
  watchedWhenSaved_ = watched;
}

void Execution::restored() {
  time_.slowNextBlock();
  const bool watched = !instructions_.empty();
  if (watched == watchedWhenSaved_) return;
  for (const Subscriber& s : observers_) s.observer->instructionsWatched(watched);
}

template void Execution::visitState(StateWriter&);
template void Execution::visitState(StateReader&);

}  // namespace fgsim
