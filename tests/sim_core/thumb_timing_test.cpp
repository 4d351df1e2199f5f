// Cycle costs and stack depth the block decoder derives from Thumb code.
#include "core/thumb_timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace fgsim {
namespace {

struct Case {
  const char* name;
  std::vector<std::uint16_t> code;
  std::uint32_t instructions;
  std::uint32_t cycles;
  std::uint32_t stackDrop;
  bool changesMask;
  std::vector<std::uint16_t> accessOffsets;
};

class BlockCosts : public testing::TestWithParam<Case> {};

TEST_P(BlockCosts, Decode) {
  const Case& c = GetParam();
  const BlockTiming t = timeBlock(c.code.data(), static_cast<std::uint32_t>(c.code.size() * 2));
  EXPECT_EQ(t.instructions, c.instructions);
  EXPECT_EQ(t.cycles, c.cycles);
  EXPECT_EQ(t.stackDrop, c.stackDrop);
  EXPECT_EQ(t.changesMask, c.changesMask);
  EXPECT_EQ(t.accessOffsets, c.accessOffsets);
}

INSTANTIATE_TEST_SUITE_P(
    Thumb, BlockCosts,
    testing::Values(
        // subs r0,#1; bne: 2 here, the taken branch adds the third at the next block
        Case{"delay_loop", {0x3801, 0xD1FD}, 2, 2, 0, false, {}},
        // push {r4-r7,lr}; sub sp,#24: 6 + 1 cycles, 20 + 24 bytes deeper
        Case{"prologue", {0xB5F0, 0xB086}, 2, 7, 44, false, {}},
        // ldr r2,[r1,#4]; str r2,[r1,#8]: a peripheral load (2) then store (1)
        Case{"load_store", {0x684A, 0x608A}, 2, 3, 0, false, {1, 2}},
        // ldr r0,[pc,#0]; ldr r1,[sp,#0]: literal and stack loads never reach a peripheral
        Case{"literal_and_stack", {0x4800, 0x9900}, 2, 4, 0, false, {}},
        // ldr.w r3,[r2,#3464]; str.w r3,[r2,#3464]
        Case{"wide_load_store", {0xF8D2, 0x3D88, 0xF8C2, 0x3D88}, 2, 3, 0, false, {1, 2}},
        // stmdb sp!,{r3-r9,lr}: 8 registers
        Case{"push_w", {0xE92D, 0x43F8}, 1, 9, 32, false, {}},
        // cpsie i; bx lr
        Case{"cpsie", {0xB662, 0x4770}, 2, 2, 0, true, {}},
        // msr BASEPRI_MAX, r3
        Case{"msr", {0xF383, 0x8812}, 1, 1, 0, true, {}},
        // udiv r0,r0,r1; vdiv.f32 s0,s0,s1
        Case{"dividers", {0xFBB0, 0xF0F1, 0xEE80, 0x0A20}, 2, 21, 0, false, {}},
        // vpush {d8}: 2 words
        Case{"vpush", {0xED2D, 0x8B02}, 1, 3, 8, false, {}},
        // sub.w sp,sp,#256 then add sp,#256 (16-bit ADD SP reaches only 508)
        Case{"sub_w_sp", {0xF5AD, 0x7D80, 0xB040}, 2, 2, 256, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockCosts, WideInstructionsAreRecognisedByTheirFirstHalfword) {
  EXPECT_TRUE(isWide(0xE92D));
  EXPECT_TRUE(isWide(0xF000));
  EXPECT_TRUE(isWide(0xF8D2));
  EXPECT_FALSE(isWide(0xE7FE));  // b .
  EXPECT_FALSE(isWide(0xBD70));  // pop
}

}  // namespace
}  // namespace fgsim
