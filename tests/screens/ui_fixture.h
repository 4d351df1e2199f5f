// Fixture for the screen tests: the real screen modules and graphics library
// drawing into the framebuffer display record, driven by pointer messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "DisplayWaveformCh1/DisplayWaveformCh1.h"
#include "DisplayWaveformCh2/DisplayWaveformCh2.h"
#include "FreqAmpSelCh1/FreqAmpSelCh1.h"
#include "FreqAmpSelCh2/FreqAmpSelCh2.h"
#include "InitializeFunctions/InitializeFunctions.h"
#include "framebuffer_display.h"
#include "grlib/widget.h"
#include "homeScreen/homeScreen.h"

namespace screens_test {

inline std::uint16_t device(std::uint32_t rgb) { return framebuffer::Translate(rgb); }

// Every button record of the five screens.
std::vector<tPushButtonWidget*> allButtons();

// The root's children in list order.
std::vector<const tWidget*> tree();

std::string names(const std::vector<const tWidget*>& widgets);

class ScreensTest : public ::testing::Test {
 protected:
  // Empties the tree and the queue, restores every record, setting and
  // framebuffer pixel to its start-up state.
  void SetUp() override;

  static void press(int x, int y);
  static void release(int x, int y);
  static void touch(int x, int y) {
    press(x, y);
    release(x, y);
  }
  // Touches a button in its centre.
  static void touch(const tPushButtonWidget& button);

  // A pixel near the top-left corner of a button, clear of its caption.
  static std::uint16_t cornerOf(const tPushButtonWidget& button);

  static void expectTree(std::initializer_list<const tPushButtonWidget*> want);
};

}  // namespace screens_test
