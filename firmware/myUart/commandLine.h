// Console line reception and command execution, free of register access: the
// receive interrupt hands each byte to receiveByte, the main loop runs
// processString (myUart.h). Output goes through putChar/putString (main loop)
// and echoChar (interrupt).
//
// The interrupt echoes every byte and keeps it in the receive store, a static
// ring of kReceiveStoreSize entries, so nothing waits in the UART's 16-byte
// FIFO while the main loop is busy (a screen change, a plot, the splash).
// The main loop takes one complete line at a time from the store into the
// command buffer at input_str (temp_str is the write position there), applying
// backspaces and the 49-character limit, and executes it.
//
// Lost input: when the store has no room, the echo finds the transmit queue
// full, or the UART reports an overrun, the line that lost characters is
// discarded whole, up to the next line end received, and answered with
// kInputLostMessage and LF. It changes nothing and is never joined to another
// line. With an overrun the lost bytes may have held line ends, so the
// fragment after the gap belongs to the discarded line.
#pragma once

#include <cstdint>

// Entries of the receive store: every byte of a paste of 100 commands of up
// to 8 characters plus CR (900 bytes) fits while the main loop is busy.
constexpr std::uint32_t kReceiveStoreSize = 1024;
static_assert((kReceiveStoreSize & (kReceiveStoreSize - 1)) == 0, "indices wrap by masking");

inline constexpr char kInputLostMessage[] = "Input lost, line discarded";

// Resets reception: empty store and line, temp_str at input_str. Call before
// the receive interrupt is enabled.
void startLineReception();

// Interrupt context, integer only, never waits. Echoes one received byte and
// keeps it. `overrun`: the UART lost characters just before this one.
void receiveByte(std::uint8_t byte, bool overrun);

// What a normalised line asks for. `setting` is null when the line is no
// valid command (bad channel or letter, or a value that is not a number).
struct Command {
  float* setting;
  float value;  // already limited to the setting's range
};
Command parseCommand(const char* line);

// ---- Supplied by the hardware shell (myUart.cpp) ----
// Interrupt context: queues an echo byte without waiting; false when the
// transmit queue is full (the byte is dropped).
bool echoChar(char c);
// Keeps the UART0 interrupt from running until the matching restore; the touch
// interrupt (higher priority) stays live. Any context; nests.
std::uint32_t maskConsoleInterrupt();
void restoreConsoleInterrupt(std::uint32_t previous);

// Scope guard over the two calls above.
class ConsoleInterruptMask {
 public:
  ConsoleInterruptMask() : previous_(maskConsoleInterrupt()) {}
  ~ConsoleInterruptMask() { restoreConsoleInterrupt(previous_); }
  ConsoleInterruptMask(const ConsoleInterruptMask&) = delete;
  ConsoleInterruptMask& operator=(const ConsoleInterruptMask&) = delete;

 private:
  std::uint32_t previous_;
};
