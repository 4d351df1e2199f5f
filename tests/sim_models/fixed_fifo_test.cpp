// The ring behind the peripheral FIFOs: order and flags across the wrap of its storage.
#include "soc/fixed_fifo.h"

#include <gtest/gtest.h>

namespace fgsim {
namespace {

TEST(FixedFifo, KeepsOrderAndFlagsWhileItsStorageWraps) {
  FixedFifo<int, 3> fifo;
  EXPECT_TRUE(fifo.empty());
  int pushed = 0;
  int popped = 0;
  // Fill, drain two, refill: the head moves around the storage several times.
  for (int round = 0; round < 4; ++round) {
    while (!fifo.full()) fifo.push(++pushed);
    EXPECT_EQ(fifo.size(), 3u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(fifo.front(), ++popped) << "round " << round;
      fifo.pop();
    }
    EXPECT_FALSE(fifo.full());
    EXPECT_FALSE(fifo.empty());
  }
  EXPECT_EQ(fifo.front(), ++popped);
  fifo.pop();
  EXPECT_TRUE(fifo.empty());
  EXPECT_EQ(popped, pushed);
}

}  // namespace
}  // namespace fgsim
