// The board around the CPU: the chip's peripheral models (system control,
// GPIO A/B/D/F, SSI2, UART0, ADC0, Timer1) and the devices wired to them
// (SSD2119 LCD with backlight, 4-wire resistive touch panel, serial terminal).
// The CPU side (core/) owns a Board, maps it into the address space and asks
// it for the system clock; front ends and tests reach the devices through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bus.h"
#include "base/scheduler.h"

namespace fgsim {

class SignalTrace;

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;

// One byte on the LCD bus as the controller latched it.
struct LcdBusByte {
  Picos time;  // when its last bit was sampled
  std::uint8_t value;
  bool data;            // D/C level: true = data, false = register index
  std::uint32_t frame;  // chip-select frame number (counts CS rising edges)
};

// One character the firmware transmitted, as the terminal saw it on PA1.
struct SerialByte {
  Picos start;  // leading edge of its start bit
  std::uint8_t value;
};

// One 16-bit word the controller assembled (index or data).
struct LcdWord {
  Picos time;
  std::uint16_t value;
  bool data;
  std::uint32_t frame;  // frame of its last byte
};

class Board {
 public:
  Board(Scheduler& scheduler, InterruptLines& irqs);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Registers every peripheral block with the bus.
  void mapInto(Bus& bus);

  // The logic analyzer: declares the board's channels (scopes ssi2, uart0,
  // touch, gpio, timer1, adc0) on `trace`, publishes their levels now and
  // every edge from now on; null stops publishing. Before a trace is
  // finished or detached, finishTrace() publishes the frames that have ended.
  void trace(SignalTrace* trace);
  void finishTrace();

  // The system clock that RCC/RCC2 select now (16 MHz at reset).
  std::uint32_t systemClockHz() const;

  // ---- LCD ----
  // Display memory in screen orientation, RGB565, row-major, 320 x 240.
  const std::vector<std::uint16_t>& screen() const;
  bool backlightOn() const;
  std::uint64_t lcdDataWords() const;   // data words (D/C high) received so far
  std::uint64_t ssiBusyCycles() const;  // system clock cycles with SSI2's BSY set so far
  // Bus record for tests; off by default (a full screen is 153,600 bytes).
  void recordLcdBus(bool on);
  const std::vector<LcdBusByte>& lcdBusBytes() const;
  std::vector<LcdWord> lcdWords() const;
  void clearLcdRecord();

  // ---- Touch panel ----
  // A finger at screen pixel (x, y); the panel's readings then calibrate back to (x, y).
  void fingerDown(int x, int y);
  void fingerMove(int x, int y);
  void fingerUp();

  // ---- Serial terminal on UART0 ----
  // Sends bytes to the firmware's receive line back to back at the line rate the
  // UART is configured for; returns the time the last stop bit ends. At most
  // serialRoom() bytes at a time: more throws std::length_error, sending nothing.
  Picos sendSerial(const std::string& bytes);
  // Bytes sendSerial takes now: the terminal's queue holds at most
  // SerialTerminal::kPendingCapacity (64 KiB) characters not yet on the line.
  std::size_t serialRoom() const;
  // Everything the firmware transmitted since the previous call (its newest MiB).
  std::string takeSerialOutput();
  // Characters transmitted since reset.
  std::uint64_t serialTxBytes() const;
  // The newest transmitted characters (at least 4096 once sent), with their start-bit times.
  const std::vector<SerialByte>& serialTransmitted() const;

  // Snapshots (base/state_archive.h): every model's and device's state and the wiring's.
  template <typename Archive>
  void visitState(Archive& archive);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fgsim
