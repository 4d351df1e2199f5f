// Cycle costs and stack depth the block decoder derives from Thumb code.
#include "core/thumb_timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/thumb_decoder.h"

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

// ITSTATE lies in xPSR[15:10] (IT[7:2]) and xPSR[26:25] (IT[1:0]); its low
// four bits are the mask, shifted on after each conditional instruction.
TEST(BlockCosts, TheItStateTellsTheConditionalInstructionsLeft) {
  struct Case {
    std::uint32_t xpsr;
    unsigned left;
  };
  for (const Case c : {
           Case{0x01000000, 0},  // Thumb only
           Case{0xF10003FF, 0},  // every flag and the ISR number, no IT
           Case{0x0500A000, 3},  // just after ITTT GE: ITSTATE 1010 0010
           Case{0x0100A400, 2},  // one on: 1010 0100
           Case{0x2100A800, 1},  // the last one: 1010 1000 (xPSR as read at a block's start)
           Case{0x03000000, 4},  // just after ITTTT EQ: ITSTATE 0000 0001
           Case{0x0100F800, 1},  // ITSTATE 1111 1000: the IT[7:4] bits are the condition
       }) {
    EXPECT_EQ(itStateLength(c.xpsr), c.left) << std::hex << c.xpsr;
  }
}

TEST(BlockCosts, WideInstructionsAreRecognisedByTheirFirstHalfword) {
  EXPECT_TRUE(isWide(0xE92D));
  EXPECT_TRUE(isWide(0xF000));
  EXPECT_TRUE(isWide(0xF8D2));
  EXPECT_FALSE(isWide(0xE7FE));  // b .
  EXPECT_FALSE(isWide(0xBD70));  // pop
}

// Blocks the polling-loop shortcut may run without the CPU: only those that
// write no memory and no special register; and every core register they may
// write (missing one would let a changing loop pass for a repeating one).
struct ReadsOnlyCase {
  const char* name;
  std::vector<std::uint16_t> code;
  bool readsOnly;
  std::uint16_t written = 0;
};

class ReadsOnly : public testing::TestWithParam<ReadsOnlyCase> {};

TEST_P(ReadsOnly, Decode) {
  const ReadsOnlyCase& c = GetParam();
  const BlockTiming t = timeBlock(c.code.data(), static_cast<std::uint32_t>(c.code.size() * 2));
  EXPECT_EQ(t.readsOnly, c.readsOnly);
  EXPECT_EQ(t.writtenRegisters, c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Thumb, ReadsOnly,
    testing::Values(
        // ldr.w ip,[r3,#12]; tst.w ip,#2; beq: the SSI status poll
        ReadsOnlyCase{"status_poll", {0xF8D3, 0xC00C, 0xF01C, 0x0F02, 0xD0FA}, true, 1u << 12 | 1u << 3},
        // ldr r0,[r1]; lsls r0,r0,#27; bmi; ldrb r2,[r1,#1]; ldrh r3,[r1,r2]; cbz r3
        ReadsOnlyCase{"narrow_loads", {0x6808, 0x06C0, 0xD4FC, 0x784A, 0x5A8B, 0xB11B}, true, 0b1101},
        // movs r4,#1; adds r5,r4,#2; cmp r4,#3; tst r5,r4; orrs r6,r4; ldr.w r7,[r1],#4;
        // add.w r8,r7,r4,lsl #2; movw r9,#5; lsl.w r10,r4,r5; bne.w
        ReadsOnlyCase{"arithmetic",
                      {0x2401, 0x1CA5, 0x2C03, 0x4225, 0x4326, 0xF851, 0x7B04, 0xEB07, 0x0884, 0xF240, 0x0905,
                       0xFA04, 0xFA05, 0xF47F, 0xAFEE},
                      true,
                      1u << 1 | 1u << 4 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10},
        ReadsOnlyCase{"str_imm", {0x6808, 0x6048, 0xD0FC}, false},      // ldr; str r0,[r1,#4]; beq
        ReadsOnlyCase{"strb_reg", {0x6808, 0x5488, 0xD0FC}, false},     // ldr; strb r0,[r1,r2]; beq
        ReadsOnlyCase{"str_w", {0xF8C3, 0xC00C, 0xD0FA}, false},        // str.w ip,[r3,#12]; beq
        ReadsOnlyCase{"strd", {0xE9C1, 0x2300, 0xD0FA}, false},         // strd r2,r3,[r1]; beq
        ReadsOnlyCase{"stm", {0xC10C, 0xD0FC}, false},                  // stmia r1!,{r2,r3}; beq
        ReadsOnlyCase{"push", {0xB510, 0xD0FC}, false},                 // push {r4,lr}; beq
        ReadsOnlyCase{"vstr", {0xED81, 0x0A00, 0xD0FA}, false},         // vstr s0,[r1]; beq
        ReadsOnlyCase{"msr", {0x6808, 0xF380, 0x8811, 0xD0FA}, false},  // ldr; msr basepri,r0; beq
        ReadsOnlyCase{"cpsid", {0x6808, 0xB672, 0xD0FC}, false},        // ldr; cpsid i; beq
        ReadsOnlyCase{"wfi", {0x6808, 0xBF30, 0xD0FC}, false},          // ldr; wfi; beq
        ReadsOnlyCase{"svc", {0x6808, 0xDF00}, false},                  // ldr; svc #0
        ReadsOnlyCase{"bl", {0x6808, 0xF000, 0xF800}, false},           // ldr; bl
        ReadsOnlyCase{"ldr_pc", {0xF8D1, 0xF000}, false}),              // ldr.w pc,[r1]
    [](const testing::TestParamInfo<ReadsOnlyCase>& info) { return std::string(info.param.name); });

// Blocks that never run twice in a row (a direct branch elsewhere ends
// them): the polling shortcut need not watch them. A branch back to the
// block's own start, or an end it cannot see past, keeps a block watched.
struct BranchesAwayCase {
  const char* name;
  std::vector<std::uint16_t> code;
  bool away;
};

// `halfwords` NOPs, then `code`: a branch placed that far into its block.
std::vector<std::uint16_t> after(std::size_t halfwords, std::vector<std::uint16_t> code) {
  code.insert(code.begin(), halfwords, 0xBF00);
  return code;
}

class BranchesAway : public testing::TestWithParam<BranchesAwayCase> {};

TEST_P(BranchesAway, Decode) {
  const BranchesAwayCase& c = GetParam();
  EXPECT_EQ(timeBlock(c.code.data(), static_cast<std::uint32_t>(c.code.size() * 2)).branchesAway, c.away);
}

INSTANTIATE_TEST_SUITE_P(
    Thumb, BranchesAway,
    testing::Values(
        BranchesAwayCase{"b_self", {0xE7FE}, false},                          // b .
        BranchesAwayCase{"beq_to_start", {0x6808, 0xD0FD}, false},            // ldr; beq <start>
        BranchesAwayCase{"beq_w_to_start", {0x6808, 0xF43F, 0xAFFD}, false},  // ldr; beq.w <start>
        BranchesAwayCase{"bne_w_to_start", after(8, {0xF47F, 0xAFF6}), false},
        BranchesAwayCase{"b_w_to_start", after(1510, {0xF7FF, 0xBA18}), false},  // 3020 bytes back
        BranchesAwayCase{"b_w_forward", {0x6808, 0xF000, 0xBDE0}, true},
        BranchesAwayCase{"b_w_back_past_start", after(1509, {0xF7FF, 0xBA18}), true},
        BranchesAwayCase{"bne_past_start", {0x6808, 0xD1FC}, true},
        BranchesAwayCase{"cbz_forward", {0x6808, 0xB100}, true},
        BranchesAwayCase{"bx_lr", {0x6808, 0x4770}, false},           // anywhere, itself too
        BranchesAwayCase{"bl", {0x6808, 0xF000, 0xF800}, false},      // a call may come back
        BranchesAwayCase{"falls_through", {0x6808, 0x6808}, false},   // cut where it cannot see
        BranchesAwayCase{"branch_inside", {0xD0FF, 0x6808}, false}),  // not its end
    [](const testing::TestParamInfo<BranchesAwayCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fgsim
