// Benchmark of the display's hot path in the virtual board, run by `make bench`.
//
// For four stretches of drawing (the start-up clear, one clr_scrn_total, the
// whole start-up from the clear to the end of the splash image, and the
// screen change from home to the channel-1 screen) it prints the CPU cycles
// per word beyond the SSI's busy time and the ratio of all cycles to SSI-busy
// cycles, and fails when a figure misses its goal. The two whole-screen fills
// are also given as a ratio to the wire minimum (two 8-bit frames of 10.5 bit
// periods each at 10 MHz = 84 cycles per word at 40 MHz, kWireCyclesPerWord).
// Exits non-zero when a measurement cannot be made or a goal is missed.
//
// Busy time of a word: from its first write of SSI2 DR (the SSI turns busy)
// to the time the controller latched the word's last bit, which is when the
// model clears BSY. The firmware's own idle poll must see BSY clear no
// earlier; the bench checks that.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/machine.h"
#include "hw/tm4c123gh6pm.h"
#include "soc/ssi.h"

namespace {

using fgsim::Machine;
using fgsim::Picos;

// A word is two 8-bit frames; back to back, each holds Fss low for the lead-in,
// the bits and the tail, then high for the pulse: 10.5 bit periods of 4 cycles.
constexpr unsigned kFrameBits = 8;
constexpr unsigned kCyclesPerBit = 4;  // 10 MHz at 40 MHz
constexpr unsigned kFrameHalves = fgsim::Ssi::kFirstBitHalves + fgsim::Ssi::kBitHalves * kFrameBits +
                                  fgsim::Ssi::kTailHalves + fgsim::Ssi::kFssPulseHalves;
constexpr double kWireCyclesPerWord = 2 * kFrameHalves * kCyclesPerBit / 2;
static_assert(kWireCyclesPerWord == 84);
// From the last capture to Fss rising: the second half of the last bit and the tail.
constexpr Picos kHalfBitPicos = fgsim::periodOfHz(10'000'000) / 2;
constexpr Picos kLatchToIdle = (fgsim::Ssi::kBitHalves / 2 + fgsim::Ssi::kTailHalves) * kHalfBitPicos;
constexpr std::uint64_t kScreenWords = 320 * 240;
constexpr std::uint64_t kMaxSetUpWords = 64;
constexpr Picos kCyclePicos = fgsim::periodOfHz(40'000'000);

constexpr std::uint32_t kSsiData = hw::SSI2_BASE + hw::ssi::DR;
constexpr std::uint32_t kSsiStatus = hw::SSI2_BASE + hw::ssi::SR;
constexpr std::uint32_t kChipSelect = hw::GPIO_PORTA_BASE + hw::gpio::dataMasked(0x10);  // PA4

// Goals in CPU cycles per word beyond the SSI's busy time.
constexpr double kFillGoal = 9;
constexpr double kScreenChangeGoal = 12;
constexpr double kStartUpGoal = 20;

// One chip-select frame of the display driver.
struct WordTiming {
  Picos busy;      // first write of SSI2 DR
  Picos idle;      // Fss rises after the word's last frame: BSY clears
  Picos deselect;  // chip select high
};

struct Stretch {
  double cycles = 0;
  double busyCycles = 0;
  std::uint64_t words = 0;
};

// The two figures of a stretch; busyCycles may as well come from a model's own count.
double BeyondBusyPerWord(const Stretch& s) {
  return (s.cycles - s.busyCycles) / static_cast<double>(s.words);
}
double CyclesPerBusyCycle(const Stretch& s) { return s.cycles / s.busyCycles; }

double Cycles(Picos from, Picos to) {
  return static_cast<double>(to - from) / static_cast<double>(kCyclePicos);
}

// Turns what the machine recorded since the last call into word timings and
// clears both records. Call only between frames.
void Collect(Machine& machine, std::vector<WordTiming>& timings) {
  std::vector<Picos> latched;  // last byte of each bus frame, in order
  std::uint32_t frame = 0;
  for (const fgsim::LcdBusByte& b : machine.board().lcdBusBytes()) {
    if (latched.empty() || b.frame != frame) {
      latched.push_back(b.time);
    } else {
      latched.back() = b.time;
    }
    frame = b.frame;
  }
  std::size_t next = 0;
  bool open = false;
  bool idleSeen = false;
  WordTiming word{};
  for (const fgsim::MmioAccess& a : machine.mmioRecord()) {
    if (a.write && a.address == kSsiData && !open) {
      if (next == latched.size()) throw std::runtime_error("a DR write that no bus frame carries");
      word = WordTiming{a.time, latched[next++] + kLatchToIdle, 0};
      open = true;
      idleSeen = false;
    } else if (!a.write && a.address == kSsiStatus && open && (a.value & hw::ssi::SR_BSY) == 0) {
      if (!idleSeen && a.time < word.idle)
        throw std::runtime_error("BSY read clear before the last frame ended");
      idleSeen = true;
    } else if (a.write && a.address == kChipSelect && (a.value & 0x10) != 0 && open) {
      if (!idleSeen) throw std::runtime_error("chip select rose before the SSI was seen idle");
      word.deselect = a.time;
      timings.push_back(word);
      open = false;
    }
  }
  if (open || next != latched.size()) throw std::runtime_error("the MMIO record and the bus frames disagree");
  machine.clearMmioRecord();
  machine.board().clearLcdRecord();
}

// The words whose busy time starts in [from, to); the cycles are to - from.
Stretch Measure(const std::vector<WordTiming>& timings, Picos from, Picos to) {
  Stretch s;
  s.cycles = Cycles(from, to);
  for (const WordTiming& w : timings) {
    if (w.busy < from || w.busy >= to) continue;
    s.busyCycles += Cycles(w.busy, w.idle);
    ++s.words;
  }
  if (s.words == 0) throw std::runtime_error("a stretch without words");
  return s;
}

// Runs until a whole step passes without a word on the bus; false on a fault or
// when the drawing goes on for more than `limit`.
bool RunUntilQuiet(Machine& machine, Picos limit) {
  const Picos step = fgsim::fromMillis(20);
  for (Picos run = 0; run < limit; run += step) {
    const std::uint64_t before = machine.stats().spiWords;
    if (!machine.runFor(step)) return false;
    if (machine.stats().spiWords == before) return true;
  }
  return false;
}

bool Report(const char* what, const Stretch& s, double goal) {
  const double beyond = BeyondBusyPerWord(s);
  const bool met = beyond <= goal;
  std::printf(
      "%-30s %10.0f cycles, %8llu words: %5.2f cycles/word beyond SSI busy (goal <= %.0f%s), "
      "%.3f x the SSI-busy cycles\n",
      what, s.cycles, static_cast<unsigned long long>(s.words), beyond, goal, met ? "" : ", MISSED",
      CyclesPerBusyCycle(s));
  return met;
}

void ReportWire(const char* what, double cycles, std::uint64_t words) {
  const double wire = kWireCyclesPerWord * static_cast<double>(words);
  std::printf("%-30s %10.0f cycles for %llu words: %.3f x the wire minimum (%.0f cycles), %.1f cycles/word\n",
              what, cycles, static_cast<unsigned long long>(words), cycles / wire, wire,
              cycles / static_cast<double>(words));
}

int Fail(const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "lcd_bench: %s (image %s)\n", what, FGEN_ELF);
  return 1;
}

int Run() {
  Machine machine(FGEN_ELF);
  machine.recordMmio(true);
  machine.board().recordLcdBus(true);
  std::vector<WordTiming> timings;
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
  ReportWire("start-up clear", Cycles(words[ramWrite].time, words.back().time), kScreenWords);
  Collect(machine, timings);
  if (timings.size() != words.size()) return Fail("not one chip-select frame per word in the start-up");
  const Picos clearFrom = timings[timings.size() - kScreenWords - 1].deselect;
  const Stretch clear = Measure(timings, clearFrom, timings.back().deselect);
  if (clear.words != kScreenWords) return Fail("the start-up clear is not 76,800 frames");

  if (!machine.runUntilFunction("clr_scrn_total", fgsim::fromMillis(1000)))
    return Fail("clr_scrn_total not reached");
  const Picos fillFrom = machine.now();
  const std::uint64_t words0 = machine.board().lcdDataWords();
  if (!machine.runUntilFunction("GrImageDraw", fgsim::fromMillis(1000)))
    return Fail("GrImageDraw not reached");
  const Picos fillTo = machine.now();
  const std::uint64_t sent = machine.board().lcdDataWords() - words0;
  // The screen's pixels plus the data words of the fill's register writes.
  if (sent < kScreenWords || sent > kScreenWords + kMaxSetUpWords) {
    std::fprintf(stderr, "lcd_bench: clr_scrn_total sent %llu data words\n",
                 static_cast<unsigned long long>(sent));
    return Fail("clr_scrn_total did not fill the screen");
  }
  ReportWire("clr_scrn_total (whole call)", Cycles(fillFrom, fillTo), kScreenWords);
  if (!machine.runUntilFunction("ms_delay", fgsim::fromMillis(1000))) return Fail("ms_delay not reached");
  const Picos startUpTo = machine.now();
  Collect(machine, timings);
  const Stretch fill = Measure(timings, fillFrom, fillTo);
  const Stretch startUp = Measure(timings, clearFrom, startUpTo);
  if (startUp.words < 3 * kScreenWords) return Fail("the start-up stretch holds fewer than three screens");

  // A finger on the home screen's NEXT: from the button's callback to the
  // channel-1 screen's last frame.
  if (!machine.runUntilFunction("homeScreen", fgsim::fromMillis(3000))) return Fail("homeScreen not reached");
  if (!RunUntilQuiet(machine, fgsim::fromMillis(3000))) return Fail("the home screen is not drawn");
  Collect(machine, timings);
  machine.board().fingerDown(275, 217);
  if (!machine.runUntilFunction("nextButHSFunc", fgsim::fromMillis(200))) return Fail("NEXT not pressed");
  const Picos changeFrom = machine.now();
  if (!RunUntilQuiet(machine, fgsim::fromMillis(3000))) return Fail("the channel-1 screen is not drawn");
  if (machine.read8(machine.symbolAddress("screenChar")) != 'b')
    return Fail("the channel-1 screen is not shown");
  Collect(machine, timings);
  const Stretch change = Measure(timings, changeFrom, timings.back().deselect);
  if (change.words < kScreenWords) return Fail("the screen change did not clear the screen");

  bool met = Report("start-up clear", clear, kFillGoal);
  met = Report("clr_scrn_total (whole call)", fill, kFillGoal) && met;
  met = Report("screen change home -> channel 1", change, kScreenChangeGoal) && met;
  met = Report("start-up, clears + splash image", startUp, kStartUpGoal) && met;
  return met ? 0 : Fail("a figure missed its goal");
}

}  // namespace

int main() {
  try {
    return Run();
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
