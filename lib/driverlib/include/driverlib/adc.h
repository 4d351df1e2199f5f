// ADC sample sequencers. Main-loop (start-up) context: every call is a
// read-modify-write of registers the sequencer interrupt does not change.
#pragma once

#include <cstdint>

// ADCSAC = log2(ui32Factor): hardware averaging of 2^n samples. A factor that is
// no power of two is rounded down to one; factors above 64 give 64.
void ADCHardwareOversampleConfigure(std::uint32_t ui32Base, std::uint32_t ui32Factor);
// Trigger source (0..15) into the sequencer's ADCEMUX field, priority (0..3) into ADCSSPRI.
void ADCSequenceConfigure(std::uint32_t ui32Base, std::uint32_t ui32SequenceNum, std::uint32_t ui32Trigger,
                          std::uint32_t ui32Priority);
// One step of a sequencer: its ADCSSMUXn field gets the input channel and its
// ADCSSCTLn field the control bits.
//
//   ui32Config:  7 TS   6 IE   5 END   4 D   3..0 AIN channel
//   SSCTLn step field:   3 TS   2 IE   1 END   0 D
void ADCSequenceStepConfigure(std::uint32_t ui32Base, std::uint32_t ui32SequenceNum, std::uint32_t ui32Step,
                              std::uint32_t ui32Config);
// ADCACTSS bit of the sequencer.
void ADCSequenceEnable(std::uint32_t ui32Base, std::uint32_t ui32SequenceNum);
// Clears a stale request in ADCISC, then unmasks the sequencer's interrupt.
void ADCIntEnable(std::uint32_t ui32Base, std::uint32_t ui32SequenceNum);
