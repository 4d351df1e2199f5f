// General-purpose timer A (Timer1 at 0x40031000 on this board) as one 32-bit
// periodic or one-shot counter on the system clock: the time-out flag and
// interrupt, and the ADC trigger on each time-out while TAOTE is set. Timer
// B is not modelled: its mode register TBMR is kept and read back (in the
// 32-bit configuration timer A alone counts).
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

class Timer final : public WordDevice<Timer> {
 public:
  static constexpr std::uint32_t kTimer1 = 0x40031000;
  static constexpr std::uint32_t kSize = 0x1000;
  static constexpr unsigned kTimer1AIrq = 21;

  static constexpr std::uint32_t kCfg = 0x000;
  static constexpr std::uint32_t kTamr = 0x004;
  static constexpr std::uint32_t kTbmr = 0x008;
  static constexpr std::uint32_t kCtl = 0x00C;
  static constexpr std::uint32_t kImr = 0x018;
  static constexpr std::uint32_t kRis = 0x01C;
  static constexpr std::uint32_t kMis = 0x020;
  static constexpr std::uint32_t kIcr = 0x024;
  static constexpr std::uint32_t kTailr = 0x028;
  static constexpr std::uint32_t kTar = 0x048;
  static constexpr std::uint32_t kTav = 0x050;

  static constexpr std::uint32_t kCtlTaen = 1u << 0;
  static constexpr std::uint32_t kCtlTaote = 1u << 5;
  static constexpr std::uint32_t kTatoris = 1u << 0;

  Timer(Scheduler& scheduler, InterruptLines& irqs, unsigned irq,
        std::function<std::uint32_t()> systemClockHz);

  // The ADC trigger: called at each time-out (its exact time) while TAOTE is set.
  void onAdcTrigger(std::function<void(Picos)> trigger) { adcTrigger_ = std::move(trigger); }
  // Timer A's time-outs as an event for the logic analyzer; null: none.
  void trace(SignalTrace* trace, SignalTrace::Channel timeout) {
    trace_ = trace;
    timeoutEvent_ = timeout;
  }

  // Snapshots (base/state_archive.h): the model's changing state, its pending event included.
  template <typename Archive>
  void visitState(Archive& archive);

 private:
  friend class WordDevice<Timer>;
  std::uint32_t readWord(std::uint32_t offset);
  void writeWord(std::uint32_t offset, std::uint32_t value);

  std::uint32_t mode() const { return tamr_ & 3u; }
  bool countsUp() const { return tamr_ & (1u << 4); }
  void start(Picos at);
  void stop();
  void sync();
  void timeout();
  std::uint32_t count() const;
  void updateIrq();

  Scheduler& scheduler_;
  InterruptOutput irq_;
  std::function<std::uint32_t()> systemClockHz_;
  std::function<void(Picos)> adcTrigger_;
  // GPTM's register map in the data sheet (what the store may hold).
  static constexpr RegisterRun kRegisterMap[] = {{0x000, 0x010}, {0x018, 0x068}, {0xFC0, 0xFC0}};
  RegisterStore store_{kRegisterMap};
  std::uint32_t cfg_ = 0;
  std::uint32_t tamr_ = 0;
  std::uint32_t tbmr_ = 0;
  std::uint32_t ctl_ = 0;
  InterruptRegisters interrupts_{{kRis, kImr, kMis, kIcr, 0xF1Fu, ~0u}};
  std::uint32_t tailr_ = 0xFFFFFFFF;
  bool running_ = false;
  Picos periodStart_ = 0;  // when the counter was last loaded from TAILR
  Picos cycle_ = 0;        // one clock at the period's start
  Picos timeoutAt_ = kNever;
  std::uint32_t stoppedCount_ = 0xFFFFFFFF;
  Scheduler::EventId event_ = 0;

  SignalTrace* trace_ = nullptr;
  SignalTrace::Channel timeoutEvent_ = SignalTrace::kOff;
};

}  // namespace fgsim
