// Text to single precision, as the console reads a command's value.
#pragma once

// Reads `text` with the C library's atof grammar: leading white space, an
// optional sign, then decimal digits with an optional fraction and exponent,
// a hexadecimal 0x form with an optional binary p exponent, or INF, INFINITY,
// NAN in any case. Reading stops at the first character that does not fit;
// text without a number gives +0.
//
// The result is exactly (float)strtod(text, nullptr): the decimal value is
// rounded correctly to double first and that double is then rounded to float,
// both to nearest, ties to even. Integer arithmetic only, on static buffers
// (no heap, a few dozen bytes of stack). Not reentrant: main loop only.
float textToFloat(const char* text);
