// Register map of the TM4C123GH6PM parts this firmware touches, with the data
// sheet's register and bit names. Bases are the APB apertures.
#pragma once

#include "hw/reg.h"

namespace hw {

// ---- System control ----
constexpr Address SYSCTL_BASE = 0x400FE000;
namespace sysctl {
constexpr Address RIS = 0x050;
constexpr Address MISC = 0x058;
constexpr Address RCC = 0x060;
constexpr Address RCC2 = 0x070;
constexpr Address RCGC_BASE = 0x600;  // run-mode clock gating registers start here
constexpr Address RCGCTIMER = 0x604;
constexpr Address RCGCGPIO = 0x608;
constexpr Address RCGCUART = 0x618;
constexpr Address RCGCSSI = 0x61C;
constexpr Address RCGCADC = 0x638;
constexpr Address PRGPIO = 0xA08;

constexpr std::uint32_t RIS_PLLLRIS = 1u << 6;
constexpr std::uint32_t MISC_PLLLMIS = 1u << 6;  // write 1: clears RIS.PLLLRIS
}  // namespace sysctl

// ---- GPIO (ports A, B, D, F) ----
constexpr Address GPIO_PORTA_BASE = 0x40004000;
constexpr Address GPIO_PORTB_BASE = 0x40005000;
constexpr Address GPIO_PORTC_BASE = 0x40006000;
constexpr Address GPIO_PORTD_BASE = 0x40007000;
constexpr Address GPIO_PORTE_BASE = 0x40024000;
constexpr Address GPIO_PORTF_BASE = 0x40025000;
namespace gpio {
constexpr Address DATA = 0x000;  // 256 aliases: address bits 9:2 mask the pins written/read
constexpr Address DIR = 0x400;
constexpr Address AFSEL = 0x420;
constexpr Address DR2R = 0x500;
constexpr Address DR4R = 0x504;
constexpr Address DR8R = 0x508;
constexpr Address ODR = 0x50C;
constexpr Address PUR = 0x510;
constexpr Address PDR = 0x514;
constexpr Address SLR = 0x518;
constexpr Address DEN = 0x51C;
constexpr Address LOCK = 0x520;
constexpr Address CR = 0x524;
constexpr Address AMSEL = 0x528;
constexpr Address PCTL = 0x52C;

constexpr std::uint32_t LOCK_KEY = 0x4C4F434B;
// Masked data address: only the pins in `pins` are read or written.
constexpr Address dataMasked(std::uint8_t pins) { return DATA + (Address{pins} << 2); }
static_assert(dataMasked(0x26) == 0x098 && dataMasked(0xFF) == 0x3FC, "mask = address bits 9:2");
}  // namespace gpio

// ---- SSI (SSI2 drives the LCD) ----
constexpr Address SSI2_BASE = 0x4000A000;
namespace ssi {
constexpr Address CR0 = 0x000;
constexpr Address CR1 = 0x004;
constexpr Address DR = 0x008;
constexpr Address SR = 0x00C;
constexpr Address CPSR = 0x010;
constexpr Address CC = 0xFC8;

constexpr unsigned CR0_DSS_SHIFT = 0;  // data size - 1, 3..15
constexpr unsigned CR0_FRF_SHIFT = 4;  // 0 Freescale SPI
constexpr std::uint32_t CR0_SPO = 1u << 6;
constexpr std::uint32_t CR0_SPH = 1u << 7;
constexpr unsigned CR0_SCR_SHIFT = 8;  // serial clock rate, 0..255
constexpr std::uint32_t CR1_SSE = 1u << 1;
constexpr std::uint32_t CR1_MS = 1u << 2;
constexpr std::uint32_t SR_TFE = 1u << 0;
constexpr std::uint32_t SR_TNF = 1u << 1;
constexpr std::uint32_t SR_RNE = 1u << 2;
constexpr std::uint32_t SR_BSY = 1u << 4;
}  // namespace ssi

// ---- UART (UART0 is the console) ----
constexpr Address UART0_BASE = 0x4000C000;
namespace uart {
constexpr Address DR = 0x000;
constexpr Address RSR = 0x004;
constexpr Address FR = 0x018;
constexpr Address IBRD = 0x024;
constexpr Address FBRD = 0x028;
constexpr Address LCRH = 0x02C;
constexpr Address CTL = 0x030;
constexpr Address IFLS = 0x034;
constexpr Address IM = 0x038;
constexpr Address RIS = 0x03C;
constexpr Address MIS = 0x040;
constexpr Address ICR = 0x044;
constexpr Address CC = 0xFC8;

constexpr std::uint32_t DR_OE = 1u << 11;  // overrun: characters were lost before this one
constexpr std::uint32_t FR_BUSY = 1u << 3;
constexpr std::uint32_t FR_RXFE = 1u << 4;
constexpr std::uint32_t FR_TXFF = 1u << 5;
constexpr std::uint32_t FR_RXFF = 1u << 6;
constexpr std::uint32_t FR_TXFE = 1u << 7;
constexpr std::uint32_t LCRH_FEN = 1u << 4;
constexpr std::uint32_t LCRH_WLEN_8 = 3u << 5;
constexpr std::uint32_t CTL_UARTEN = 1u << 0;
constexpr std::uint32_t CTL_TXE = 1u << 8;
constexpr std::uint32_t CTL_RXE = 1u << 9;
constexpr std::uint32_t INT_RX = 1u << 4;
constexpr std::uint32_t INT_TX = 1u << 5;
constexpr std::uint32_t INT_RT = 1u << 6;
constexpr std::uint32_t INT_OE = 1u << 10;
}  // namespace uart

// ---- ADC0 ----
constexpr Address ADC0_BASE = 0x40038000;
namespace adc {
constexpr Address ACTSS = 0x000;
constexpr Address RIS = 0x004;
constexpr Address IM = 0x008;
constexpr Address ISC = 0x00C;
constexpr Address OSTAT = 0x010;
constexpr Address EMUX = 0x014;
constexpr Address USTAT = 0x018;
constexpr Address SSPRI = 0x020;
constexpr Address PSSI = 0x028;
constexpr Address SAC = 0x030;
constexpr Address SSMUX0 = 0x040;
constexpr Address SSCTL0 = 0x044;
constexpr Address SSFIFO0 = 0x048;
constexpr Address SS_STRIDE = 0x020;  // SSMUXn = SSMUX0 + n * stride, likewise SSCTLn, SSFIFOn
static_assert(SSMUX0 + 3 * SS_STRIDE == 0x0A0 && SSCTL0 + 3 * SS_STRIDE == 0x0A4, "sequencer 3 block");
constexpr Address SSMUX3 = 0x0A0;
constexpr Address SSCTL3 = 0x0A4;
constexpr Address SSFIFO3 = 0x0A8;
constexpr Address SSFSTAT3 = 0x0AC;
constexpr Address PC = 0xFC4;
}  // namespace adc

// ---- Timer1 (16/32-bit) ----
constexpr Address TIMER1_BASE = 0x40031000;
namespace timer {
constexpr Address CFG = 0x000;
constexpr Address TAMR = 0x004;
constexpr Address TBMR = 0x008;
constexpr Address CTL = 0x00C;
constexpr Address IMR = 0x018;
constexpr Address RIS = 0x01C;
constexpr Address ICR = 0x024;
constexpr Address TAILR = 0x028;
constexpr Address TBILR = 0x02C;
constexpr Address TAR = 0x048;
constexpr Address TAV = 0x050;

constexpr std::uint32_t CFG_MASK = 0x7;
constexpr std::uint32_t TnMR_PWMIE = 1u << 9;  // TAPWMIE / TBPWMIE, act only in PWM mode
constexpr std::uint32_t CTL_TAEN = 1u << 0;
constexpr std::uint32_t CTL_TAOTE = 1u << 5;
constexpr std::uint32_t CTL_TBEN = 1u << 8;
constexpr std::uint32_t CTL_TBOTE = 1u << 13;
}  // namespace timer

// ---- Cortex-M4 system control space ----
constexpr Address NVIC_EN0 = 0xE000E100;
constexpr Address NVIC_DIS0 = 0xE000E180;
constexpr Address NVIC_PEND0 = 0xE000E200;
constexpr Address NVIC_PRI0 = 0xE000E400;  // one byte per IRQ, bits 7:5 implemented
constexpr Address NVIC_PRI1 = 0xE000E404;
constexpr Address CPACR = 0xE000ED88;
constexpr Address FPCCR = 0xE000EF34;

constexpr std::uint32_t CPACR_CP10_CP11_FULL = 0xFu << 20;
constexpr std::uint32_t FPCCR_ASPEN = 1u << 31;
constexpr std::uint32_t FPCCR_LSPEN = 1u << 30;

}  // namespace hw
