// Benchmark of the display's hot path in the virtual board: emulated CPU
// cycles of the start-up clear and of one clr_scrn_total, as a ratio to the
// wire minimum (two 8-bit frames back to back at 10 MHz = 84 cycles per word
// at 40 MHz). Run by `make bench`; exits non-zero when a measurement cannot be
// made.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "core/machine.h"
#include "soc/ssi.h"

namespace {

// A word is two 8-bit frames; back to back, each holds Fss low for the lead-in,
// the bits and the tail, then high for the pulse: 10.5 bit periods of 4 cycles.
constexpr unsigned kFrameBits = 8;
constexpr unsigned kCyclesPerBit = 4;  // 10 MHz at 40 MHz
constexpr unsigned kFrameHalves = fgsim::Ssi::kFirstBitHalves + fgsim::Ssi::kBitHalves * kFrameBits +
                                  fgsim::Ssi::kTailHalves + fgsim::Ssi::kFssPulseHalves;
constexpr double kWireCyclesPerWord = 2 * kFrameHalves * kCyclesPerBit / 2;
static_assert(kWireCyclesPerWord == 84);
constexpr std::uint64_t kScreenWords = 320 * 240;
constexpr std::uint64_t kMaxSetUpWords = 64;
constexpr fgsim::Picos kCyclePicos = fgsim::periodOfHz(40'000'000);

int Fail(const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "lcd_bench: %s (image %s)\n", what, FGEN_ELF);
  return 1;
}

void Report(const char* what, double cycles, std::uint64_t words) {
  const double wire = kWireCyclesPerWord * static_cast<double>(words);
  std::printf("%-28s %10.0f cycles for %llu words: %.3f x the wire minimum (%.0f cycles), %.1f cycles/word\n",
              what, cycles, static_cast<unsigned long long>(words), cycles / wire, wire,
              cycles / static_cast<double>(words));
}

int Run() {
  fgsim::Machine machine(FGEN_ELF);
  machine.board().recordLcdBus(true);
  if (!machine.runUntilFunction("GrContextInit", fgsim::fromMillis(1000)))
    return Fail("start-up did not finish");

  // The start-up clear: from the end of the RAM-write index to the end of the last pixel.
  const std::vector<fgsim::LcdWord> words = machine.board().lcdWords();
  std::size_t ramWrite = words.size();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!words[i].data && words[i].value == 0x22) ramWrite = i;
  }
  if (ramWrite == words.size() || words.size() - ramWrite - 1 != kScreenWords) {
    return Fail("the start-up clear is not one RAM-write index and 76,800 words");
  }
  const double clearCycles =
      static_cast<double>(words.back().time - words[ramWrite].time) / static_cast<double>(kCyclePicos);
  Report("start-up clear", clearCycles, kScreenWords);
  machine.board().recordLcdBus(false);

  if (!machine.runUntilFunction("clr_scrn_total", fgsim::fromMillis(1000)))
    return Fail("clr_scrn_total not reached");
  const std::uint64_t cycles0 = machine.stats().cycles;
  const std::uint64_t words0 = machine.board().lcdDataWords();
  if (!machine.runUntilFunction("GrImageDraw", fgsim::fromMillis(1000)))
    return Fail("GrImageDraw not reached");
  const std::uint64_t sent = machine.board().lcdDataWords() - words0;
  // The screen's pixels plus the data words of the fill's register writes.
  if (sent < kScreenWords || sent > kScreenWords + kMaxSetUpWords) {
    std::fprintf(stderr, "lcd_bench: clr_scrn_total sent %llu data words\n",
                 static_cast<unsigned long long>(sent));
    return Fail("clr_scrn_total did not fill the screen");
  }
  Report("clr_scrn_total (whole call)", static_cast<double>(machine.stats().cycles - cycles0), kScreenWords);
  return 0;
}

}  // namespace

int main() {
  try {
    return Run();
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
