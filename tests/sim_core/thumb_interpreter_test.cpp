// fgsim's Thumb interpreter against Unicorn, which is what the CPU does when
// the interpreter is not used: every accepted instruction form, run from the
// same registers, flags and data on both, must leave the same registers,
// flags, next PC and memory. Then the blocks the decoder must refuse. Last,
// the pass prover's own run of instructions (core/pass_proof.h), held to
// Unicorn the same way.
#include "core/thumb_interpreter.h"

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/pass_proof.h"
#include "core/thumb_timing.h"

namespace fgsim {
namespace {

// Code around the block so that every branch target is mapped (B reaches +-2 KiB).
constexpr std::uint32_t kCodeBase = 0x00010000;
constexpr std::uint32_t kCodeSize = 0x2000;
constexpr std::uint32_t kBlockAddress = kCodeBase + 0x1000;
// Loads and stores reach the data page from a base register holding kDataBase,
// up to the 12-bit offset 4095 plus a word.
constexpr std::uint32_t kDataBase = 0x20000000;
constexpr std::uint32_t kDataSize = 0x2000;
constexpr std::uint32_t kStackPointer = kDataBase + kDataSize;
constexpr std::uint16_t kBranchToSelf = 0xE7FE;
constexpr std::uint32_t kSramBytes = 32 * 1024;

std::uint32_t byteSize(const std::vector<std::uint16_t>& code) {
  return static_cast<std::uint32_t>(code.size() * 2);
}

std::string hex(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// "r0=... r14=... NZcv pc=...": one line both sides of a comparison print alike.
std::string show(const CoreRegisters& regs, std::uint32_t pc) {
  std::string text;
  for (std::size_t i = 0; i < regs.r.size(); ++i)
    text += "r" + std::to_string(i) + "=" + hex(regs.r[i]) + " ";
  const char* names = "NZCV";
  for (unsigned bit = 0; bit < 4; ++bit) {
    const bool set = regs.nzcv & (1u << (31 - bit));
    text += static_cast<char>(set ? names[bit] : names[bit] + ('a' - 'A'));
  }
  return text + " pc=" + hex(pc);
}

void check(uc_err err, const char* call) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(call) + ": " + uc_strerror(err));
}

struct Outcome {
  CoreRegisters regs;
  std::uint32_t pc = 0;
  std::vector<std::uint8_t> data;
};

// A Cortex-M4 opened as the machine opens it, with plain RAM for code and data.
class Unicorn {
 public:
  Unicorn() {
    check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "uc_open");
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), "uc_ctl_set_cpu_model");
    int model = -1;
    check(uc_ctl_get_cpu_model(uc_, &model), "uc_ctl_get_cpu_model");
    if (model != UC_CPU_ARM_CORTEX_M4) throw std::runtime_error("Unicorn did not give a Cortex-M4");
    check(uc_mem_map(uc_, kCodeBase, kCodeSize, UC_PROT_ALL), "uc_mem_map code");
    check(uc_mem_map(uc_, kDataBase, kDataSize, UC_PROT_ALL), "uc_mem_map data");
    const std::vector<std::uint16_t> fill(kCodeSize / 2, kBranchToSelf);  // every branch target
    check(uc_mem_write(uc_, kCodeBase, fill.data(), kCodeSize), "uc_mem_write code");
  }
  ~Unicorn() { uc_close(uc_); }
  // SRAM's whole 32 KiB from the data page on, for runs that may reach all of it.
  void mapWholeSram() {
    check(uc_mem_map(uc_, kDataBase + kDataSize, kSramBytes - kDataSize, UC_PROT_ALL), "uc_mem_map SRAM");
  }
  Unicorn(const Unicorn&) = delete;
  Unicorn& operator=(const Unicorn&) = delete;

  // The block, then `b .`: a run stops on the instruction after the block, and
  // translating a long run of whatever followed would cost more than the run.
  void writeBlock(std::vector<std::uint16_t> code) {
    code.push_back(kBranchToSelf);
    check(uc_mem_write(uc_, kBlockAddress, code.data(), byteSize(code)), "uc_mem_write code");
    // Unicorn would otherwise go on running what it translated from the code before.
    check(uc_ctl_remove_cache(uc_, kBlockAddress, kBlockAddress + byteSize(code)), "uc_ctl_remove_cache");
  }

  // Runs `instructions` instructions from the block's start.
  Outcome run(const CoreRegisters& start, const std::vector<std::uint8_t>& data, std::size_t instructions) {
    for (int i = 0; i < 13; ++i) write(UC_ARM_REG_R0 + i, start.r[i]);
    write(UC_ARM_REG_SP, start.r[13]);
    write(UC_ARM_REG_LR, start.r[14]);
    write(UC_ARM_REG_APSR_NZCV, start.nzcv);
    check(uc_mem_write(uc_, kDataBase, data.data(), data.size()), "uc_mem_write data");
    check(uc_emu_start(uc_, kBlockAddress | 1, kCodeBase + kCodeSize, 0, instructions), "uc_emu_start");
    Outcome out;
    for (int i = 0; i < 13; ++i) out.regs.r[i] = read(UC_ARM_REG_R0 + i);
    out.regs.r[13] = read(UC_ARM_REG_SP);
    out.regs.r[14] = read(UC_ARM_REG_LR);
    out.regs.nzcv = read(UC_ARM_REG_APSR_NZCV);
    out.pc = read(UC_ARM_REG_PC);
    out.data.resize(data.size());
    check(uc_mem_read(uc_, kDataBase, out.data.data(), out.data.size()), "uc_mem_read data");
    return out;
  }

 private:
  void write(int reg, std::uint32_t value) { check(uc_reg_write(uc_, reg, &value), "uc_reg_write"); }
  std::uint32_t read(int reg) {
    std::uint32_t value = 0;
    check(uc_reg_read(uc_, reg, &value), "uc_reg_read");
    return value;
  }

  uc_engine* uc_ = nullptr;
};

// The interpreter's Memory over a copy of the data page, noting each access's
// order number and address to hold against memoryAddress.
struct DataPage {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<std::size_t, std::uint32_t>> accesses;

  std::size_t at(std::size_t n, std::uint32_t address, unsigned size) {
    accesses.emplace_back(n, address);
    if (address < kDataBase || address - kDataBase + size > bytes.size())
      throw std::out_of_range("access outside the data page at " + hex(address));
    return address - kDataBase;
  }
  std::uint32_t load(std::size_t n, std::uint32_t address, unsigned size) {
    const std::size_t offset = at(n, address, size);
    std::uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
    return value;
  }
  void store(std::size_t n, std::uint32_t address, std::uint32_t value, unsigned size) {
    const std::size_t offset = at(n, address, size);
    for (unsigned i = 0; i < size; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
};

std::size_t instructionCount(const std::vector<std::uint16_t>& code) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < code.size(); at += isWide(code[at]) ? 2 : 1) ++count;
  return count;
}

std::string fromStart(const CoreRegisters& start) { return "\nfrom    " + show(start, kBlockAddress); }

// Runs the block from `start` on Unicorn and on the interpreter: empty when
// registers, flags, next PC, data bytes and access addresses all agree, else
// what differs.
std::string difference(Unicorn& unicorn, const InterpretedBlock& block, std::size_t instructions,
                       const CoreRegisters& start, const std::vector<std::uint8_t>& data) {
  const Outcome want = unicorn.run(start, data, instructions);
  CoreRegisters got = start;
  DataPage page{data, {}};
  const std::uint32_t next = runBlock(block, got, page);
  if (got.r != want.regs.r || got.nzcv != want.regs.nzcv || next != want.pc)
    return "ours    " + show(got, next) + "\nUnicorn " + show(want.regs, want.pc) + fromStart(start);
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (page.bytes[i] != want.data[i])
      return "byte at " + hex(kDataBase + static_cast<std::uint32_t>(i)) + ": ours " +
             std::to_string(page.bytes[i]) + ", Unicorn " + std::to_string(want.data[i]) + fromStart(start);
  }
  if (page.accesses.size() != block.memoryOps.size())
    return std::to_string(page.accesses.size()) + " accesses for " + std::to_string(block.memoryOps.size()) +
           " memory ops" + fromStart(start);
  for (std::size_t n = 0; n < page.accesses.size(); ++n) {
    if (page.accesses[n] != std::make_pair(n, memoryAddress(block, n, start)))
      return "access " + std::to_string(n) + " numbered " + std::to_string(page.accesses[n].first) + " at " +
             hex(page.accesses[n].second) + ", memoryAddress " + hex(memoryAddress(block, n, start)) +
             fromStart(start);
  }
  return "";
}

// Edges of carry, overflow, zero and sign, and a few others from a fixed seed.
std::vector<std::uint32_t> testValues() {
  std::vector<std::uint32_t> values = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  std::mt19937 random(20261222);
  for (int i = 0; i < 3; ++i) values.push_back(static_cast<std::uint32_t>(random()));
  return values;
}

std::vector<std::uint8_t> dataBytes() {
  std::vector<std::uint8_t> bytes(kDataSize);
  std::mt19937 random(7);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

struct Case {
  std::string name;
  std::vector<std::uint16_t> code;
  std::vector<unsigned> operands = {};  // registers given every combination of the test values
  std::vector<unsigned> bases = {};     // registers holding kDataBase
};

// Every 16-bit B<cond>, alternately forward and backward.
std::vector<Case> conditionalBranches() {
  const char* names[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le"};
  std::vector<Case> cases;
  for (unsigned cond = 0; cond < 14; ++cond) {
    const std::uint16_t offset = cond % 2 ? 0xF0 : 0x10;  // -32 or +32 bytes from pc + 4
    cases.push_back(
        {std::string("b") + names[cond], {static_cast<std::uint16_t>(0xD000 | cond << 8 | offset)}});
  }
  return cases;
}

// ldr r3,[r2,#12]; tst.w r3,#16; bne (to the block's start): an SSI status poll
const std::vector<std::uint16_t> kStatusPoll = {0x68D3, 0xF013, 0x0F10, 0xD1FB};
// ldr r3,[r0,#4]; lsrs r2,r1,#8; str r2,[r0,#8]; strb.w r1,[r4,#16]; tst r4,r4;
// ldrh r5,[r4,#2]; adds r4,#2; subs r6,#1; bne (to the block's start)
const std::vector<std::uint16_t> kMixedBlock = {0x6843, 0x0A0A, 0x6082, 0xF884, 0x1010,
                                                0x4224, 0x8865, 0x3402, 0x3E01, 0xD1F5};

std::vector<Case> accepted() {
  std::vector<Case> cases = {
      {"movs_r1_r2", {0x0011}, {2}},  // lsls #0: C kept
      {"lsls_r1_r2_1", {0x0051}, {2}},
      {"lsls_r1_r2_31", {0x07D1}, {2}},
      {"lsls_r0_r0_5", {0x0140}, {0}},
      {"lsrs_r3_r4_1", {0x0863}, {4}},
      {"lsrs_r3_r4_31", {0x0FE3}, {4}},
      {"lsrs_r3_r4_32", {0x0823}, {4}},
      {"asrs_r5_r6_1", {0x1075}, {6}},
      {"asrs_r5_r6_17", {0x1475}, {6}},
      {"asrs_r5_r6_32", {0x1035}, {6}},
      {"adds_r0_r1_r2", {0x1888}, {1, 2}},
      {"subs_r3_r4_r5", {0x1B63}, {4, 5}},
      {"adds_r6_r7_7", {0x1DFE}, {7}},
      {"subs_r0_r1_0", {0x1E08}, {1}},
      {"movs_r4_0", {0x2400}},
      {"movs_r7_255", {0x27FF}},
      {"cmp_r2_0", {0x2A00}, {2}},
      {"cmp_r2_128", {0x2A80}, {2}},
      {"adds_r3_255", {0x33FF}, {3}},
      {"subs_r2_1", {0x3A01}, {2}},
      {"subs_r5_200", {0x3DC8}, {5}},
      {"ands_r1_r2", {0x4011}, {1, 2}},
      {"eors_r3_r4", {0x4063}, {3, 4}},
      {"tst_r5_r6", {0x4235}, {5, 6}},
      {"cmp_r7_r0", {0x4287}, {7, 0}},
      {"orrs_r1_r7", {0x4339}, {1, 7}},
      {"bics_r2_r3", {0x439A}, {2, 3}},
      {"mvns_r4_r5", {0x43EC}, {5}},
      {"ands_r0_r0", {0x4000}, {0}},
      {"ldr_r0_r1_0", {0x6808}, {}, {1}},
      {"ldr_r2_r3_124", {0x6FDA}, {}, {3}},
      {"ldr_r1_r1_8", {0x6889}, {}, {1}},
      {"str_r4_r5_4", {0x606C}, {4}, {5}},
      {"str_r6_r7_124", {0x67FE}, {6}, {7}},
      {"ldrb_r0_r1_31", {0x7FC8}, {}, {1}},
      {"strb_r2_r3_5", {0x715A}, {2}, {3}},
      {"ldrh_r4_r5_62", {0x8FEC}, {}, {5}},
      {"strh_r6_r7_2", {0x807E}, {6}, {7}},
      {"uxth_r1_r2", {0xB291}, {2}},
      {"uxtb_r3_r4", {0xB2E3}, {4}},
      {"uxtb_r0_r0", {0xB2C0}, {0}},
      {"b_forward", {0xE1FE}},
      {"b_backward", {0xE5FE}},
      {"ldr_w_r8_r9_4095", {0xF8D9, 0x8FFF}, {}, {9}},
      {"ldr_w_r0_r1_4", {0xF8D1, 0x0004}, {}, {1}},
      {"str_w_r10_r11_2048", {0xF8CB, 0xA800}, {10}, {11}},
      {"ldrb_w_r12_lr_1", {0xF89E, 0xC001}, {}, {14}},
      {"strb_w_r0_r12_4095", {0xF88C, 0x0FFF}, {0}, {12}},
      {"ldrh_w_lr_r2_100", {0xF8B2, 0xE064}, {}, {2}},
      {"strh_w_r3_r4_3000", {0xF8A4, 0x3BB8}, {3}, {4}},
      {"ubfx_r0_r1_0_1", {0xF3C1, 0x0000}, {1}},
      {"ubfx_r2_r3_31_1", {0xF3C3, 0x72C0}, {3}},
      {"ubfx_r4_r5_8_16", {0xF3C5, 0x240F}, {5}},
      {"ubfx_r6_r7_0_32", {0xF3C7, 0x061F}, {7}},
      {"ubfx_r8_r9_3_29", {0xF3C9, 0x08DC}, {9}},
      {"and_w_r0_r1_0xFF", {0xF001, 0x00FF}, {1}},
      {"ands_w_r0_r1_0xFF00FF00", {0xF011, 0x20FF}, {1}},
      {"ands_w_r2_r3_0x80000000", {0xF013, 0x4200}, {3}},  // rotated: C set
      {"ands_w_r2_r3_0x3FC", {0xF413, 0x727F}, {3}},       // rotated: C cleared
      {"tst_w_r4_0x00010001", {0xF014, 0x1F01}, {4}},
      {"tst_w_r4_0x80000000", {0xF014, 0x4F00}, {4}},
      {"bic_w_r5_r6_0x0F", {0xF026, 0x050F}, {6}},
      {"bics_w_r5_r6_0xF0000000", {0xF036, 0x4570}, {6}},
      {"orr_w_r7_r8_0x12121212", {0xF048, 0x3712}, {8}},
      {"orrs_w_r7_r8_0x40000000", {0xF058, 0x4780}, {8}},
      {"mov_w_r9_0x00AB00AB", {0xF04F, 0x19AB}},
      {"movs_w_r9_0xFF000000", {0xF05F, 0x497F}},
      {"movs_w_r10_0", {0xF05F, 0x0A00}},
      {"mov_w_r11_0x1FE", {0xF44F, 0x7BFF}},
      {"mvn_w_r12_0", {0xF06F, 0x0C00}},
      {"mvns_w_lr_0x80000000", {0xF07F, 0x4E00}},
      {"mvns_w_r0_0xFF", {0xF07F, 0x00FF}},
      {"eor_w_r1_r2_0xFF00FF00", {0xF082, 0x21FF}, {2}},
      {"eors_w_r1_r2_1", {0xF092, 0x0101}, {2}},
      {"teq_r3_0x80000000", {0xF093, 0x4F00}, {3}},
      {"teq_r3_0xAA", {0xF093, 0x0FAA}, {3}},
      {"add_w_r4_r5_1", {0xF105, 0x0401}, {5}},
      {"adds_w_r4_r5_0x80000000", {0xF115, 0x4400}, {5}},
      {"adds_w_r6_r7_0xFFFFFFFF", {0xF117, 0x36FF}, {7}},
      {"adds_w_r6_r6_0x7F000000", {0xF116, 0x46FE}, {6}},
      {"cmn_w_r8_1", {0xF118, 0x0F01}, {8}},
      {"cmn_w_r8_0x7F000000", {0xF118, 0x4FFE}, {8}},
      {"sub_w_r9_r10_1", {0xF1AA, 0x0901}, {10}},
      {"subs_w_r9_r10_0x80000000", {0xF1BA, 0x4900}, {10}},
      {"subs_w_r11_r12_0x01010101", {0xF1BC, 0x3B01}, {12}},
      {"cmp_w_r12_1", {0xF1BC, 0x0F01}, {12}},
      {"cmp_w_lr_0x80000000", {0xF1BE, 0x4F00}, {14}},
      {"cmp_w_r0_0xFFFFFFFF", {0xF1B0, 0x3FFF}, {0}},
      // Blocks: flags and values passed from one instruction to the next.
      {"status_poll", kStatusPoll, {}, {2}},
      // str r1,[r0,#8]; lsrs r1,r1,#8; strb r1,[r0,#9]; subs r4,#1; bne: overlapping stores in order
      {"store_loop", {0x6081, 0x0A09, 0x7241, 0x3C01, 0xD1FA}, {1, 4}, {0}},
      // cmp r0,r1; bhi
      {"compare_branch", {0x4288, 0xD808}, {0, 1}},
      // adds r2,r0,r1; bvs
      {"add_overflow_branch", {0x1842, 0xD6EA}, {0, 1}},
      // add.w r2,r0,#1; beq: no S, the branch sees the flags from before
      {"add_w_keeps_flags", {0xF100, 0x0201, 0xD030}, {0}},
      {"mixed", kMixedBlock, {1, 6}, {0, 4}},
  };
  for (Case& c : conditionalBranches()) cases.push_back(std::move(c));
  return cases;
}

class AgainstUnicorn : public testing::TestWithParam<Case> {
 protected:
  Unicorn unicorn;
};

TEST_P(AgainstUnicorn, SameRegistersFlagsNextPcAndMemory) {
  const Case& c = GetParam();
  const auto block = decodeBlock(c.code.data(), kBlockAddress, byteSize(c.code));
  ASSERT_TRUE(block) << "the decoder refused it";
  unicorn.writeBlock(c.code);
  const std::size_t instructions = instructionCount(c.code);
  const std::vector<std::uint32_t> values = testValues();
  const std::vector<std::uint8_t> data = dataBytes();
  std::size_t combinations = 1;
  for (std::size_t i = 0; i < c.operands.size(); ++i) combinations *= values.size();

  for (std::size_t combination = 0; combination < combinations; ++combination) {
    for (std::uint32_t flags = 0; flags < 16; ++flags) {
      CoreRegisters start;
      for (std::uint32_t i = 0; i < 15; ++i)
        start.r[i] = 0x9E3779B9u * (i + 1);  // distinct, so a wrong register shows
      start.r[13] = kStackPointer;
      std::size_t digits = combination;
      for (const unsigned reg : c.operands) {
        start.r[reg] = values[digits % values.size()];
        digits /= values.size();
      }
      for (const unsigned reg : c.bases) start.r[reg] = kDataBase;
      start.nzcv = flags << 28;
      ASSERT_EQ(difference(unicorn, *block, instructions, start, data), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Thumb, AgainstUnicorn, testing::ValuesIn(accepted()),
                         [](const auto& info) { return info.param.name; });

// Beyond the table: every 16-bit encoding, and for every 32-bit first halfword
// a fixed random sample of second halfwords. Whatever the decoder accepts must
// run as on Unicorn, from registers drawn from the test values and at random.
TEST(AcceptedEncodings, RunAsOnUnicorn) {
  Unicorn unicorn;
  const std::vector<std::uint32_t> values = testValues();
  const std::vector<std::uint8_t> data = dataBytes();
  std::mt19937 random(1);
  for (std::uint32_t first = 0; first < 0x10000; ++first) {
    const auto hw1 = static_cast<std::uint16_t>(first);
    const int samples = isWide(hw1) ? 16 : 1;
    for (int sample = 0; sample < samples; ++sample) {
      std::vector<std::uint16_t> code = {hw1};
      if (isWide(hw1)) code.push_back(static_cast<std::uint16_t>(random()));
      const auto block = decodeBlock(code.data(), kBlockAddress, byteSize(code));
      if (!block) continue;
      unicorn.writeBlock(code);
      for (int run = 0; run < 4; ++run) {
        CoreRegisters start;
        for (std::uint32_t& r : start.r)
          r = run % 2 ? static_cast<std::uint32_t>(random()) : values[random() % values.size()];
        start.r[13] = kStackPointer;
        for (const std::uint8_t n : block->memoryOps) start.r[block->code[n].rn] = kDataBase;
        start.nzcv = static_cast<std::uint32_t>(random()) & 0xF0000000u;
        ASSERT_EQ(difference(unicorn, *block, instructionCount(code), start, data), "")
            << "code " << hex(code.size() > 1 ? std::uint32_t{hw1} << 16 | code[1] : hw1);
      }
    }
  }
}

struct Refusal {
  const char* name;
  std::vector<std::uint16_t> code;
};

class Refused : public testing::TestWithParam<Refusal> {};

TEST_P(Refused, ByTheDecoder) {
  const Refusal& c = GetParam();
  EXPECT_FALSE(decodeBlock(c.code.data(), kBlockAddress, byteSize(c.code)));
}

INSTANTIATE_TEST_SUITE_P(
    Thumb, Refused,
    testing::Values(
        // Outside the set.
        Refusal{"push", {0xB510}}, Refusal{"pop_pc", {0xBD10}}, Refusal{"bl", {0xF000, 0xF830}},
        Refusal{"ldr_literal", {0x4801}}, Refusal{"it_eq", {0xBF08, 0x2000}}, Refusal{"nop", {0xBF00}},
        Refusal{"muls", {0x4348}}, Refusal{"ldr_register_offset", {0x5888}},
        Refusal{"ldrsb_register_offset", {0x5688}}, Refusal{"ldrsb_w", {0xF991, 0x0004}},
        Refusal{"adcs", {0x4148}}, Refusal{"lsls_register", {0x4088}}, Refusal{"add_high_register", {0x4440}},
        Refusal{"mov_high_register", {0x4680}}, Refusal{"bx_lr", {0x4770}},
        Refusal{"ldr_w_negative_offset", {0xF851, 0x0C04}}, Refusal{"orn_immediate", {0xF061, 0x0001}},
        Refusal{"adc_w_immediate", {0xF141, 0x0001}}, Refusal{"rsb_w_immediate", {0xF1C1, 0x0001}},
        Refusal{"udf", {0xDE00}}, Refusal{"svc", {0xDF00}},
        // ubfx r0,r1,#31,#2: the field runs past bit 31
        Refusal{"ubfx_past_bit_31", {0xF3C1, 0x70C1}},
        // and.w r0,r1 with imm12 0x100: a repeated pattern of a zero byte
        Refusal{"modified_immediate_zero_pattern", {0xF001, 0x1000}},
        // The first half of a 32-bit instruction at the block's end.
        Refusal{"truncated_wide", {0xF8D1}},
        // SP or PC as an operand or base.
        Refusal{"add_w_r0_sp_4", {0xF10D, 0x0004}}, Refusal{"mov_w_sp_4", {0xF04F, 0x0D04}},
        Refusal{"ldr_r0_sp_4", {0x9801}}, Refusal{"ldr_w_r0_sp_4", {0xF8DD, 0x0004}},
        Refusal{"ldr_w_pc_r1_4", {0xF8D1, 0xF004}}, Refusal{"ldr_w_r0_pc_4", {0xF8DF, 0x0004}},
        Refusal{"str_w_sp_r1_4", {0xF8C1, 0xD004}}, Refusal{"ubfx_r0_sp", {0xF3CD, 0x0000}},
        Refusal{"and_w_sp_r0_1", {0xF000, 0x0D01}}, Refusal{"and_w_r0_pc_1", {0xF00F, 0x0001}},
        Refusal{"tst_w_sp_1", {0xF01D, 0x0F01}}, Refusal{"cmp_w_sp_1", {0xF1BD, 0x0F01}},
        // A base register written earlier in the block.
        Refusal{"adds_then_load", {0x3104, 0x6808}}, Refusal{"load_then_load", {0x6809, 0x6808}},
        Refusal{"mov_w_then_store", {0xF04F, 0x4280, 0x6010}}, Refusal{"uxth_then_strh", {0xB289, 0x8008}},
        Refusal{"ldr_w_then_str_w", {0xF8D6, 0x5000, 0xF8C5, 0x0004}},
        // A branch before the block's end.
        Refusal{"bcond_then_movs", {0xD0FE, 0x2000}}, Refusal{"b_then_movs", {0xE7FE, 0x2000}},
        Refusal{"empty", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The mixed block of the table above: its memory ops in order, each one's
// address from the registers at the block's start (a store's value and a
// base written after its last use are fine), and where the block ends.
TEST(DecodedBlock, MemoryOpsAndFallThrough) {
  const auto block = decodeBlock(kMixedBlock.data(), kBlockAddress, byteSize(kMixedBlock));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->code.size(), 9u);
  EXPECT_EQ(block->memoryOps, (std::vector<std::uint8_t>{0, 2, 3, 5}));
  EXPECT_EQ(block->fallThrough, kBlockAddress + 20);
  EXPECT_FALSE(block->wordLoadsOnly);
  CoreRegisters regs;
  regs.r[0] = 0x40008000;
  regs.r[4] = 0x400253FC;
  const std::uint32_t addresses[] = {0x40008004, 0x40008008, 0x4002540C, 0x400253FE};
  for (std::size_t n = 0; n < 4; ++n)
    EXPECT_EQ(memoryAddress(*block, n, regs), addresses[n]) << "memory op " << n;
}

// Only blocks whose every access is a word load (at least one) count as word-load blocks.
TEST(DecodedBlock, WordLoadsOnly) {
  const struct {
    const char* name;
    std::vector<std::uint16_t> code;
    bool wordLoadsOnly;
  } cases[] = {
      {"status poll", kStatusPoll, true},     {"ldr; ldr.w; bne", {0x68D3, 0xF8D1, 0x0004, 0xD1FB}, true},
      {"ldr; ldrb", {0x68D3, 0x7FC8}, false}, {"ldr; str", {0x68D3, 0x606C}, false},
      {"subs; bne", {0x3A01, 0xD1FD}, false},
  };
  for (const auto& c : cases) {
    const auto block = decodeBlock(c.code.data(), kBlockAddress, byteSize(c.code));
    ASSERT_TRUE(block) << c.name;
    EXPECT_EQ(block->wordLoadsOnly, c.wordLoadsOnly) << c.name;
  }
}

// The pass prover runs `code` then a branch back to its start as a pass with
// no counts, on Unicorn with the whole SRAM mapped and `data` its bytes. Empty when it refuses, or when it
// ends as Unicorn does after `code` (registers, flags, data; Unicorn at the branch or at the start); else
// what differs.
std::string passDifference(Unicorn& unicorn, const std::vector<std::uint16_t>& code, std::size_t instructions,
                           const CoreRegisters& start, const std::vector<std::uint8_t>& data,
                           std::size_t& proven) {
  std::vector<std::uint16_t> pass = code;
  const std::uint32_t branchAt = kBlockAddress + byteSize(code);
  pass.push_back(static_cast<std::uint16_t>(0xE000 | (((kBlockAddress - (branchAt + 4)) >> 1) & 0x7FF)));
  std::vector<std::uint16_t> page(kCodeSize / 2, kBranchToSelf);
  std::copy(pass.begin(), pass.end(), page.begin() + (kBlockAddress - kCodeBase) / 2);
  std::vector<std::uint8_t> sram = data;
  PassStart passStart;
  passStart.head = kBlockAddress;
  passStart.r = start.r;
  passStart.xpsr = start.nzcv;
  passStart.sram = sram.data();
  passStart.readFlash = [&page](std::uint32_t address, void* out, std::size_t size) {
    if (address < kCodeBase || address - kCodeBase + size > kCodeSize) return false;
    std::memcpy(out, reinterpret_cast<const std::uint8_t*>(page.data()) + (address - kCodeBase), size);
    return true;
  };
  const std::optional<PassProof> proof = provePass(passStart, PassCounts{});
  if (!proof) return "";
  ++proven;
  unicorn.writeBlock(pass);
  Outcome want;
  try {
    want = unicorn.run(start, data, instructions);
  } catch (const std::runtime_error& e) {
    return std::string("accepted, but on Unicorn ") + e.what() + fromStart(start);
  }
  const PassEnd& end = proof->end();
  CoreRegisters got;
  got.r = end.r;
  got.nzcv = end.xpsr & 0xF0000000u;
  if (want.pc != branchAt && want.pc != kBlockAddress)
    return "accepted, but Unicorn went on at " + hex(want.pc) + fromStart(start);
  if (got.r != want.regs.r || got.nzcv != want.regs.nzcv)
    return "ours    " + show(got, kBlockAddress) + "\nUnicorn " + show(want.regs, want.pc) + fromStart(start);
  for (const PassWord& word : end.words)
    std::memcpy(sram.data() + (word.address - kDataBase), &word.value, 4);
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (sram[i] != want.data[i])
      return "byte at " + hex(kDataBase + static_cast<std::uint32_t>(i)) + ": ours " +
             std::to_string(sram[i]) + ", Unicorn " + std::to_string(want.data[i]) + fromStart(start);
  }
  return "";
}

// Every 16-bit encoding and, for every 32-bit first halfword, a fixed random
// sample of second halfwords: whatever the prover runs must run as on
// Unicorn, from registers at random and from registers that all address the
// data page (so its loads and stores are run too). An IT alone ends no pass
// as Unicorn's run of one instruction does: the table below has IT blocks.
std::vector<std::uint8_t> sramBytes() {
  std::vector<std::uint8_t> bytes = dataBytes();
  bytes.resize(kSramBytes, 0x5A);
  return bytes;
}

TEST(PassProofEncodings, RunAsOnUnicorn) {
  Unicorn unicorn;
  unicorn.mapWholeSram();
  const std::vector<std::uint8_t> data = sramBytes();
  std::mt19937 random(3);
  std::size_t proven = 0;
  for (std::uint32_t first = 0; first < 0x10000; ++first) {
    const auto hw1 = static_cast<std::uint16_t>(first);
    if (itLength(hw1) != 0) continue;
    const int samples = isWide(hw1) ? 8 : 1;
    for (int sample = 0; sample < samples; ++sample) {
      std::vector<std::uint16_t> code = {hw1};
      if (isWide(hw1)) code.push_back(static_cast<std::uint16_t>(random()));
      for (int run = 0; run < 4; ++run) {
        CoreRegisters start;
        for (std::uint32_t& r : start.r)
          r = run < 2 ? static_cast<std::uint32_t>(random()) : kDataBase + 0x200 + 4 * (random() % 256);
        start.r[13] = kDataBase + 0x1000;
        start.nzcv = static_cast<std::uint32_t>(random()) & 0xF0000000u;
        ASSERT_EQ(passDifference(unicorn, code, 1, start, data, proven), "")
            << "code " << hex(code.size() > 1 ? std::uint32_t{hw1} << 16 | code[1] : hw1);
      }
    }
  }
  // Most 16-bit encodings and a good share of the 32-bit samples are run.
  EXPECT_GT(proven, 100000u);
}

// IT blocks: the instructions a condition skips, and the 16-bit arithmetic
// that sets no flags inside the block.
TEST(PassProofEncodings, ItBlocksRunAsOnUnicorn) {
  Unicorn unicorn;
  unicorn.mapWholeSram();
  const std::vector<std::uint8_t> data = sramBytes();
  const struct {
    const char* name;
    std::vector<std::uint16_t> code;
  } cases[] = {
      {"it eq; moveq r0, #1", {0xBF08, 0x2001}},
      {"ite ne; addne r0, r2, r3; subeq r0, r2, r3", {0xBF14, 0x18D0, 0x1AD0}},
      {"itt cs; ldrcs r0, [r1, #4]; strcs r2, [r1, #8]", {0xBF24, 0x6848, 0x608A}},
  };
  std::mt19937 random(5);
  std::size_t proven = 0;
  for (const auto& c : cases) {
    for (std::uint32_t flags = 0; flags < 16; ++flags) {
      CoreRegisters start;
      for (std::uint32_t& r : start.r) r = static_cast<std::uint32_t>(random());
      start.r[1] = kDataBase + 0x400;
      start.r[13] = kDataBase + 0x1000;
      start.nzcv = flags << 28;
      ASSERT_EQ(passDifference(unicorn, c.code, instructionCount(c.code), start, data, proven), "") << c.name;
    }
  }
  EXPECT_EQ(proven, 3 * 16u);
}

}  // namespace
}  // namespace fgsim
