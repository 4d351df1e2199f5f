// ADC sequencer set-up. Main-loop (start-up) context.
#include "driverlib/adc.h"
#include "hw/tm4c123gh6pm.h"

namespace {

// Sets up the sample sequencers of an ADC module by turning sequencer and step numbers into bit
// and field positions in its registers, which hold all the state. A sequencer number of 4 or more,
// or a step beyond that sequencer's depth, returns before any register is touched.
constexpr std::uint32_t kSequencers = 4;
constexpr std::uint32_t kMaxAverageLog2 = 6;  // 64 samples
// Steps of sequencers 0..3.
constexpr std::uint32_t kSteps[kSequencers] = {8, 4, 4, 1};

// Bits of the value beyond the field are cut off, so neighbouring fields survive. Trigger 5 for
// sequencer 2 has shift 8 and mask 0xF00, and stores 0x500.
void writeField(hw::Register reg, unsigned shift, std::uint32_t width, std::uint32_t value) {
  const std::uint32_t mask = ((1u << width) - 1) << shift;
  reg.write((reg.read() & ~mask) | ((value << shift) & mask));
}

}  // namespace

void ADCHardwareOversampleConfigure(std::uint32_t ui32Base, std::uint32_t ui32Factor) {
  // Rounds down to a power of two: 48 gives 5, 0 and 1 give 0, and 64 or more gives 6.
  std::uint32_t log2 = 0;
  while (log2 < kMaxAverageLog2 && (ui32Factor >> (log2 + 1)) != 0) ++log2;
  hw::at(ui32Base, hw::adc::SAC).write(log2);
}

void ADCSequenceConfigure(std::uint32_t ui32Base, std::uint32_t ui32SequenceNum, std::uint32_t ui32Trigger,
                          std::uint32_t ui32Priority) {
  if (ui32SequenceNum >= kSequencers) return;
  writeField(hw::at(ui32Base, hw::adc::EMUX), ui32SequenceNum * 4, 4, ui32Trigger);
  writeField(hw::at(ui32Base, hw::adc::SSPRI), ui32SequenceNum * 4, 2, ui32Priority);
}

void ADCSequenceStepConfigure(std::uint32_t ui32Base, std::uint32_t ui32SequenceNum, std::uint32_t ui32Step,
                              std::uint32_t ui32Config) {
  if (ui32SequenceNum >= kSequencers || ui32Step >= kSteps[ui32SequenceNum]) return;
  const hw::Address block = ui32SequenceNum * hw::adc::SS_STRIDE;
  writeField(hw::at(ui32Base, hw::adc::SSMUX0 + block), ui32Step * 4, 4, ui32Config & 0xFu);
  writeField(hw::at(ui32Base, hw::adc::SSCTL0 + block), ui32Step * 4, 4, (ui32Config >> 4) & 0xFu);
}

void ADCSequenceEnable(std::uint32_t ui32Base, std::uint32_t ui32SequenceNum) {
  if (ui32SequenceNum >= kSequencers) return;
  hw::at(ui32Base, hw::adc::ACTSS).set(1u << ui32SequenceNum);
}

void ADCIntEnable(std::uint32_t ui32Base, std::uint32_t ui32SequenceNum) {
  if (ui32SequenceNum >= kSequencers) return;
  // Drops a completion flag left by earlier conversions, which would otherwise raise the interrupt
  // as soon as it is unmasked.
  hw::at(ui32Base, hw::adc::ISC).write(1u << ui32SequenceNum);  // write-1-to-clear
  hw::at(ui32Base, hw::adc::IM).set(1u << ui32SequenceNum);
}
