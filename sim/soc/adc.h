// ADC0 (0x40038000) with sample sequencer 3: one step, a 1-deep FIFO, the
// processor and timer triggers, hardware averaging, and the sequencer's
// interrupt put out as one level. Sequencers 0..2 are not modelled.
#pragma once

#include <cstdint>
#include <functional>

#include "base/bus.h"
#include "base/scheduler.h"
#include "base/signal_trace.h"
#include "soc/interrupt_output.h"
#include "soc/interrupt_registers.h"
#include "soc/register_store.h"

namespace fgsim {

class Adc final : public WordDevice<Adc> {
 public:
  static constexpr std::uint32_t kAdc0 = 0x40038000;
  static constexpr std::uint32_t kSize = 0x1000;
  static constexpr unsigned kAdc0Ss3Irq = 17;

  static constexpr std::uint32_t kActss = 0x000;
  static constexpr std::uint32_t kRis = 0x004;
  static constexpr std::uint32_t kIm = 0x008;
  static constexpr std::uint32_t kIsc = 0x00C;
  static constexpr std::uint32_t kOstat = 0x010;
  static constexpr std::uint32_t kEmux = 0x014;
  static constexpr std::uint32_t kUstat = 0x018;
  static constexpr std::uint32_t kSspri = 0x020;
  static constexpr std::uint32_t kPssi = 0x028;
  static constexpr std::uint32_t kSac = 0x030;
  static constexpr std::uint32_t kSsmux3 = 0x0A0;
  static constexpr std::uint32_t kSsctl3 = 0x0A4;
  static constexpr std::uint32_t kSsfifo3 = 0x0A8;
  static constexpr std::uint32_t kSsfstat3 = 0x0AC;
  static constexpr std::uint32_t kPc = 0xFC4;

  static constexpr std::uint32_t kSs3 = 1u << 3;
  static constexpr std::uint32_t kActssBusy = 1u << 16;
  static constexpr std::uint32_t kFstatEmpty = 1u << 8;
  static constexpr std::uint32_t kFstatFull = 1u << 12;
  static constexpr double kReferenceVolts = 3.3;

  // `input(channel)`: the voltage on analog input AIN`channel` now.
  Adc(Scheduler& scheduler, InterruptLines& irqs, unsigned irq, std::function<double(unsigned)> input);

  // A timer time-out at `at` (now or earlier): starts sequencer 3 when it is
  // enabled and its trigger source is the timer.
  void timerTrigger(Picos at);
  // How long one conversion of sequencer 3 takes at the current SAC and PC.
  Picos conversionTime() const;

  // Sequencer 3's conversion starts and ends as events for the logic analyzer; null: none.
  void trace(SignalTrace* trace, SignalTrace::Channel start, SignalTrace::Channel end) {
    trace_ = trace;
    startEvent_ = start;
    endEvent_ = end;
  }

  // Snapshots (base/state_archive.h): the model's changing state, its pending event included.
  template <typename Archive>
  void visitState(Archive& archive);

 private:
  friend class WordDevice<Adc>;
  std::uint32_t readWord(std::uint32_t offset);
  void writeWord(std::uint32_t offset, std::uint32_t value);
  std::uint32_t peekWord(std::uint32_t offset);

  // EMUX.EM3: what starts sample sequencer 3.
  std::uint32_t ss3Trigger() const;
  void start(Picos at);
  void sync();
  void finish();
  void updateIrq();

  Scheduler& scheduler_;
  InterruptOutput irq_;
  std::function<double(unsigned)> input_;
  // ADC's register map in the data sheet (what the store may hold): the
  // controls, the four sample sequencers, the digital comparators, PP/PC/CC.
  static constexpr RegisterRun kRegisterMap[] = {
      {0x000, 0x028}, {0x030, 0x038}, {0x040, 0x054}, {0x060, 0x074}, {0x080, 0x094},
      {0x0A0, 0x0B4}, {0xD00, 0xD00}, {0xE00, 0xE1C}, {0xE40, 0xE5C}, {0xFC0, 0xFC8}};
  RegisterStore store_{kRegisterMap};
  std::uint32_t actss_ = 0;
  InterruptRegisters interrupts_{{kRis, kIm, kIsc, kIsc, 0xF000Fu, 0xFu}};
  std::uint32_t ostat_ = 0;
  std::uint32_t emux_ = 0;
  std::uint32_t ustat_ = 0;
  std::uint32_t sspri_ = 0x3210;
  std::uint32_t sac_ = 0;
  std::uint32_t ssmux3_ = 0;
  std::uint32_t ssctl3_ = 0;
  std::uint32_t pc_ = 0x7;
  bool fifoFull_ = false;
  std::uint16_t fifo_ = 0;
  bool converting_ = false;
  std::uint16_t sample_ = 0;
  Picos conversionEnd_ = kNever;
  Scheduler::EventId event_ = 0;

  SignalTrace* trace_ = nullptr;
  SignalTrace::Channel startEvent_ = SignalTrace::kOff;
  SignalTrace::Channel endEvent_ = SignalTrace::kOff;
};

// The 12-bit code of `volts` against the 3.3 V reference, 0..4095.
std::uint16_t adcCode(double volts);

}  // namespace fgsim
