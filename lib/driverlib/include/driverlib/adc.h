// ADC sample sequencers.
#pragma once

#include <cstdint>

// ADCSAC = log2(ui32Factor): hardware averaging of 2^n samples (factor 1..64).
void ADCHardwareOversampleConfigure(std::uint32_t ui32Base, std::uint32_t ui32Factor);
// Trigger source into the sequencer's ADCEMUX field, priority into ADCSSPRI.
void ADCSequenceConfigure(std::uint32_t ui32Base, std::uint32_t ui32SequenceNum, std::uint32_t ui32Trigger,
                          std::uint32_t ui32Priority);
// ui32Config: bits 3:0 the input channel, bit 4 D (differential), bit 5 END, bit 6 IE, bit 7 TS.
void ADCSequenceStepConfigure(std::uint32_t ui32Base, std::uint32_t ui32SequenceNum, std::uint32_t ui32Step,
                              std::uint32_t ui32Config);
void ADCSequenceEnable(std::uint32_t ui32Base, std::uint32_t ui32SequenceNum);
// Clears a stale request in ADCISC, then unmasks the sequencer's interrupt.
void ADCIntEnable(std::uint32_t ui32Base, std::uint32_t ui32SequenceNum);
