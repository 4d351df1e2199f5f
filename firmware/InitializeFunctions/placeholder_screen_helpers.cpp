// PLACEHOLDER: replaced by the real implementation.
#include "InitializeFunctions/InitializeFunctions.h"

// Holds the shared drawing state at its start values, screen code 'a' included, while the drawing
// helpers do nothing.
constinit tContext sContext{};
constinit char screenChar = 'a';
constinit tRectangle sRect{};
constinit tRectangle waveRect{};
constinit tRectangle FuncGenRect{};
void makeRect(tRectangle*, short, short, short, short, long, const char*) {}
void clr_scrn_total() {}
void clear_screen_grid() {}
