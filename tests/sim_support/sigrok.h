// sigrok-cli as the trace tests run it on fgsim's VCD files: its input
// options, its output lines, and the decoders' annotations as values.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace fgsim::sigrok {

// Sampled at 40 MHz: every CPU cycle, two samples per SSI2 half period.
inline const std::string kInput = " -I vcd:downsample=25 -i ";
// The SPI decoder on the LCD's bus; D/C rides on its MISO input (0xFF data, 0x00 an index).
inline const std::string kLcdSpi =
    " -P spi:clk=SSI2Clk:mosi=SSI2Tx:miso=LcdDC:cs=LcdCs --protocol-decoder-samplenum -A spi=";

inline bool installed() { return std::system("command -v sigrok-cli > /dev/null") == 0; }

// sigrok-cli `arguments`: its lines, standard error included.
inline std::vector<std::string> run(const std::string& arguments) {
  const std::string command = "sigrok-cli" + arguments + " 2>&1";
  std::vector<std::string> lines;
  std::FILE* out = popen(command.c_str(), "r");
  if (!out) return lines;
  char line[512];
  while (std::fgets(line, sizeof line, out)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines.push_back(text);
  }
  pclose(out);
  return lines;
}

// "start-end spi-1: 3A" -> {start, 0x3A}
inline std::vector<std::pair<long long, unsigned>> decoded(const std::vector<std::string>& lines) {
  std::vector<std::pair<long long, unsigned>> values;
  for (const std::string& line : lines) {
    long long start = 0;
    unsigned value = 0;
    if (std::sscanf(line.c_str(), "%lld-%*d %*[^:]: %x", &start, &value) == 2)
      values.emplace_back(start, value);
  }
  return values;
}

}  // namespace fgsim::sigrok
