// The globals of the serial console that main defines (grDispMain.cpp): the
// command buffer it allocates at start-up and the flag its loop polls.
#pragma once

constexpr unsigned kCommandBufferSize = 50;

// Start of the 50-byte command buffer; set once by main, never changed.
extern char* input_str;
// Write position in the command buffer; moved by processString as it takes
// received characters from the receive store (main loop).
extern char* temp_str;
// Non-zero while received input waits in the receive store for processString;
// set by the UART interrupt, cleared by processString.
extern volatile char doUARTOperation;
