// The pass prover on small loops of hand-assembled code: which uses of a
// count it proves, and how many passes after the proven one go as it went.
// (Its run of each instruction is held to Unicorn in thumb_interpreter_test.cpp.)
#include "core/pass_proof.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "core/unicorn_cpu.h"

namespace fgsim {
namespace {

constexpr std::uint32_t kCode = 0x100;
constexpr std::uint32_t kStack = kSramBase + 0x1000;

// Each loop starts at its first halfword and branches back there.
const std::vector<std::uint16_t> kLoops[] = {
    // 0: str r5, [sp]; ldr r0, [sp]; adds r5, #1; cmp r5, r3; bne head; b head
    {0x9500, 0x9800, 0x3501, 0x429D, 0xD1FA, 0xE7F9},
    // 1: ldr r0, [r5]; adds r5, #1; b head
    {0x6828, 0x3501, 0xE7FC},
    // 2: and.w r0, r5, #7; adds r5, #1; b head
    {0xF005, 0x0007, 0x3501, 0xE7FB},
    // 3: strb.w r5, [sp]; adds r5, #1; b head
    {0xF88D, 0x5000, 0x3501, 0xE7FB},
    // 4: negs r0, r5; adds r5, #1; b head
    {0x4268, 0x3501, 0xE7FC},
    // 5: cmp r5, r3; it eq; moveq r0, #1; adds r5, #1; b head
    {0x429D, 0xBF08, 0x2001, 0x3501, 0xE7FA},
    // 6: push {r4, r5, lr}; bl callee; pop {r4, r5}; pop {r0}; mov lr, r0; adds r5, #1; b head
    //    callee: ldr.w r1, [sp, #4]; str.w r1, [sp, #-16]; bx lr
    {0xB530, 0xF000, 0xF805, 0xBC30, 0xBC01, 0x4686, 0x3501, 0xE7F7, 0xF8DD, 0x1004, 0xF84D, 0x1C10, 0x4770},
    // 7: subs r5, #1; cbz r5, out; b head; out: b out
    {0x3D01, 0xB105, 0xE7FC, 0xE7FE},
};

struct Loop {
  std::vector<std::uint8_t> flash = std::vector<std::uint8_t>(0x400, 0);
  std::vector<std::uint8_t> sram = std::vector<std::uint8_t>(kSramSize, 0);
  PassStart start;

  Loop(const std::vector<std::uint16_t>& code, std::uint32_t r5, std::uint32_t r3) {
    std::memcpy(flash.data() + kCode, code.data(), code.size() * 2);
    start.head = kCode;
    start.r[3] = r3;
    start.r[5] = r5;
    start.r[13] = kStack;
    start.r[14] = 0x1235;
    start.sram = sram.data();
    start.readFlash = [this](std::uint32_t address, void* out, std::size_t size) {
      if (address + size > flash.size()) return false;
      std::memcpy(out, flash.data() + address, size);
      return true;
    };
  }
};

struct ProofCase {
  const char* name;
  std::size_t loop;
  std::uint32_t r5, r3;
  std::uint16_t registers;           // the counted ones: r5 and its copies
  std::vector<std::uint32_t> words;  // counted stack words, as offsets from SP, ascending
  std::uint32_t step;
  std::optional<std::uint64_t> alike;  // passesAlike(1, 1000); none: not proven
};

constexpr std::uint16_t kR5 = 1u << 5, kR0R5 = 1u << 0 | kR5, kR1R5 = 1u << 1 | kR5;
constexpr std::uint32_t kMinus28 = 0u - 28, kMinus8 = 0u - 8;

class PassProofs : public testing::TestWithParam<ProofCase> {};

TEST_P(PassProofs, ProveOnlyCountsThatMoveAndStep) {
  const ProofCase& c = GetParam();
  Loop loop(kLoops[c.loop], c.r5, c.r3);
  PassCounts counts{c.registers, {}, c.step};
  for (const std::uint32_t offset : c.words) counts.words.push_back(kStack + offset);
  const std::optional<PassProof> proof = provePass(loop.start, counts);
  ASSERT_EQ(proof.has_value(), c.alike.has_value());
  if (!proof) return;
  EXPECT_EQ(proof->passesAlike(1, 1000), *c.alike);
  // From the second pass after it on: one fewer, unless the limit stops both.
  if (*c.alike >= 2) {
    EXPECT_EQ(proof->passesAlike(2, 1000), *c.alike == 1000 ? 1000 : *c.alike - 1);
  }
  EXPECT_EQ(proof->end().r[5], c.r5 + c.step);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, PassProofs,
    testing::Values(
        // The compare of r5 + 1 with 20 changes at the pass that starts at 19.
        ProofCase{"compared_until_it_matches", 0, 10, 20, kR0R5, {0}, 1, 8},
        ProofCase{"compared_far_from_its_match", 0, 10, 5000, kR0R5, {0}, 1, 1000},
        ProofCase{"a_copy_left_out", 0, 10, 20, kR5, {0}, 1, std::nullopt},
        ProofCase{"a_counted_word_left_out", 0, 10, 20, kR0R5, {}, 1, std::nullopt},
        ProofCase{"a_word_that_is_no_count", 0, 10, 20, kR0R5, {0, 4}, 1, std::nullopt},
        ProofCase{"an_address", 1, kSramBase, 0, kR5, {}, 4, std::nullopt},
        ProofCase{"a_logic_op", 2, 10, 0, kR5, {}, 1, std::nullopt},
        ProofCase{"a_byte_of_it_stored", 3, 10, 0, kR5, {}, 1, std::nullopt},
        ProofCase{"taken_from_zero", 4, 10, 0, kR5, {}, 1, std::nullopt},
        ProofCase{"its_flags_in_an_it_block", 5, 10, 20, kR5, {}, 1, std::nullopt},
        // Through a call and the stack; the pass ends with the count's flags: they change at 0.
        ProofCase{"through_calls_and_the_stack", 6, 100, 0, kR1R5, {kMinus28, kMinus8}, 1, 1000},
        ProofCase{"its_flags_at_the_end", 6, 0xFFFFFFF0u, 0, kR1R5, {kMinus28, kMinus8}, 1, 14},
        ProofCase{"down_to_cbz", 7, 5, 0, kR5, {}, 0xFFFFFFFFu, 3}),
    [](const testing::TestParamInfo<ProofCase>& info) { return info.param.name; });

}  // namespace
}  // namespace fgsim
