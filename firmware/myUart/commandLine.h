// Console line reception and command execution, free of register access: the
// receive interrupt hands each byte to receiveByte (the console port's inbound
// side, console_port.h), the main loop runs processString. Output goes through
// the console port: putChar (main loop) and echoChar (interrupt).
//
// The interrupt echoes every byte and keeps it in the receive store, a static
// ring of kReceiveStoreSize entries, so nothing waits in the UART's 16-byte
// FIFO while the main loop is busy (a screen change, a plot, the splash).
// Characters of a line beyond the command buffer's 49 are counted, not kept:
// such a line takes no more of the store than one that fits, and is answered
// with the command message at its end. The main loop takes the received
// characters from the store as they come into the command buffer at input_str
// (temp_str is the write position there), applying backspaces, and executes
// the line at its line end.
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

// Starts reception: empty store and line, temp_str at input_str. Called by
// main at start-up once the command buffer exists and before the receive
// interrupt is enabled.
void startLineReception();

// What a normalised line asks for. `setting` is null when the line is no
// valid command (bad channel or letter, or a value that is not a number).
struct Command {
  float* setting;
  float value;  // already limited to the setting's range
};
Command parseCommand(const char* line);

// Main loop, while doUARTOperation is set: takes received characters into the
// command buffer at `temp`; at a line end normalises, echoes and executes the
// line (one line a call), or answers a discarded one.
void processString(char* temp);
// Removes the spaces and upper-cases `str` in place, echoes it; returns `str`.
char* sanitizeStringNew(char* str);
// Main loop: putChar for each character up to the NUL.
void putString(const char* s);
