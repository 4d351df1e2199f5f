// Deterministic driver for the console fuzz target: argv[1] inputs generated
// from a fixed seed, biased towards command text, control bytes and busy or
// held-off stretches. One input in 16 is long (up to 4,000 bytes), so the
// receive store and the transmit queue fill too; half of those have busy
// stretches only.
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
  static const char kCommandBytes[] = "12FAfa0123456789.eE+-INFinfNAnan xX\t\r\n\b\r\n\b\r\r\r";
  std::mt19937_64 random(6);
  std::vector<std::uint8_t> data;
  for (long i = 0; i < inputs; ++i) {
    const std::size_t size = (i % 16 == 15) ? 1000 + random() % 3000 : 1 + random() % 300;
    // Every other long input has no held-off stretch: its losses are the
    // store's and the echo's alone, where every line must still be answered.
    const bool holds = i % 32 != 15;
    data.assign(size, 0);
    for (std::size_t at = 0; at < size; ++at) {
      const auto r = random();
      if (r % 97 == 0 && at + 1 < size) {
        data[at] = (!holds || (r >> 8) % 2 == 0) ? 0xFF : 0xFE;  // busy or held off
        data[++at] = static_cast<std::uint8_t>(r >> 16);
      } else {
        data[at] = (r % 8 == 0)
                       ? static_cast<std::uint8_t>(r >> 8)
                       : static_cast<std::uint8_t>(kCommandBytes[(r >> 8) % (sizeof kCommandBytes - 1)]);
      }
    }
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("console fuzz: %ld inputs, no fault\n", inputs);
  return 0;
}
