// The Unicorn glue: its set-up failures are fgsim's own errors, and the SRAM
// store path it reports is the one this build and library give.
#include "core/unicorn_cpu.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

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
