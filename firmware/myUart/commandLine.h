// Console line reception and command execution, free of register access: the
// receive interrupt hands each byte to receiveByte, the main loop runs
// processString (myUart.h). Output goes through putChar/putString.
//
// Two line buffers: the interrupt collects into a static one (temp_str is the
// write position there); a completed line is copied into the command buffer at
// input_str, where it stays intact until processString has finished with it.
// A line completed while the previous one is still waiting is held in the
// collecting buffer and reception pauses (bytes stay in the UART's receive
// FIFO) until processString releases the command buffer.
#pragma once

#include <cstdint>

// Resets reception: empty line, nothing waiting, temp_str at the collecting
// buffer. Call before the receive interrupt is enabled.
void startLineReception();

// Interrupt context, integer only. Echoes and collects one received byte.
// Returns false when the byte completed a line that has to wait; the caller
// then takes no further byte until resumeReception() is called.
bool receiveByte(std::uint8_t byte);

// What a normalised line asks for. `setting` is null when the line is no
// valid command (bad channel or letter, or a value that is not a number).
struct Command {
  float* setting;
  float value;  // already limited to the setting's range
};
Command parseCommand(const char* line);

// ---- Supplied by the hardware shell (myUart.cpp) ----
// Keeps the UART0 interrupt from running until the matching restore; the touch
// interrupt (higher priority) stays live. Any context; nests.
std::uint32_t maskConsoleInterrupt();
void restoreConsoleInterrupt(std::uint32_t previous);
// Main loop, with the console interrupt masked: lets the receive interrupt
// take bytes again after receiveByte returned false.
void resumeReception();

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
