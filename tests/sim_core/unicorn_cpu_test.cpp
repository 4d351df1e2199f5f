// The Unicorn glue: its set-up failures are fgsim's own errors, and the SRAM
// store path it reports is the one this build and library give.
#include "core/unicorn_cpu.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "core/ram_writes.h"

namespace fgsim {
namespace {

struct Plain : MmioDevice {
  std::uint32_t read(std::uint32_t, unsigned) override { return 0; }
  void write(std::uint32_t, std::uint32_t, unsigned) override {}
};

struct BadMap {
  const char* what;
  std::uint32_t base;
  std::uint32_t size;
};
void PrintTo(const BadMap& map, std::ostream* out) { *out << map.what; }

class UnicornCpuMap : public testing::TestWithParam<BadMap> {};

TEST_P(UnicornCpuMap, BadBlockIsAnInternalError) {
  const std::string path = std::string(TEST_IMAGE_DIR) + "/delay.elf";
  const ElfImage elf(path);
  UnicornCpu cpu(elf, path, {nullptr, nullptr, nullptr});
  Plain device;
  cpu.map(0x40004000, 0x1000, device, "first");
  EXPECT_THROW(cpu.map(GetParam().base, GetParam().size, device, GetParam().what), InternalError);
}

INSTANTIATE_TEST_SUITE_P(Blocks, UnicornCpuMap,
                         testing::Values(BadMap{"overlap", 0x40004000, 0x1000},
                                         BadMap{"sram", 0x20000000, 0x400},
                                         BadMap{"outside", 0x60000000, 0x1000}),
                         [](const testing::TestParamInfo<BadMap>& info) { return info.param.what; });

// Under AddressSanitizer freed memory waits in its quarantine, so resident memory
// does not show what is freed.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

// Resident memory of this process, in KiB.
long residentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(UnicornCpuRefusal, ARefusedImageLeavesNoEngineBehind) {
  // delay.elf with its SRAM segment moved where the chip has no memory.
  const std::string path = std::string(TEST_IMAGE_DIR) + "/delay.elf";
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), sizeof(Elf32_Ehdr));
  Elf32_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  ASSERT_GE(header.e_phnum, 2);
  const std::uint32_t elsewhere = 0x30000000;
  std::memcpy(&file[header.e_phoff + header.e_phentsize + offsetof(Elf32_Phdr, p_paddr)], &elsewhere,
              sizeof elsewhere);
  const ElfImage elf(file, "moved.elf");
  const auto refuse = [&] {
    try {
      UnicornCpu cpu(elf, "moved.elf", {nullptr, nullptr, nullptr});
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "moved.elf: segment at 0x30000000 outside flash and SRAM");
    }
  };
  refuse();  // the library's one-time set-up
  const long before = residentKib();
  constexpr int kRefusals = 100;
  for (int i = 0; i < kRefusals; ++i) refuse();
  // An engine left open keeps about 3 MB resident (under AddressSanitizer LeakSanitizer reports even one at
  // exit).
  if (kResidentMemoryTells) {
    EXPECT_LT(residentKib() - before, kRefusals * 1024 / 4) << "KiB grown over " << kRefusals << " refusals";
  }
}

TEST(UnicornVersion, TextNamesTheStorePathInUse) {
  const std::string text = unicornVersionText();
  EXPECT_EQ(text.rfind("Unicorn ", 0), 0u) << text;
  EXPECT_NE(text.find(ramWritesMatchUnicorn() ? "fgsim's TLB fill" : "libunicorn's own path"),
            std::string::npos)
      << text;
#if UC_API_MAJOR == 2 && UC_API_MINOR == 0 && UC_API_PATCH == 1
  // Built against the version the stand-in is for: the exactness test then covers both paths.
  EXPECT_TRUE(ramWritesMatchUnicorn()) << text;
#endif
}

}  // namespace
}  // namespace fgsim
