// Deterministic driver for the console fuzz target: argv[1] inputs generated
// from a fixed seed, biased towards command text and control bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <inputs>\n", argv[0]);
    return 2;
  }
  const long inputs = std::strtol(argv[1], nullptr, 10);
  static const char kCommandBytes[] = "12FAfa0123456789.eE+-INFinfNAnan xX\t\r\n\b\r\n\b";
  std::mt19937_64 random(6);
  std::vector<std::uint8_t> data;
  for (long i = 0; i < inputs; ++i) {
    data.assign(1 + random() % 300, 0);
    for (std::uint8_t& byte : data) {
      const auto r = random();
      byte = (r % 4 == 0) ? static_cast<std::uint8_t>(r >> 8)
                          : static_cast<std::uint8_t>(kCommandBytes[(r >> 8) % (sizeof kCommandBytes - 1)]);
    }
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("console fuzz: %ld inputs, no fault\n", inputs);
  return 0;
}
