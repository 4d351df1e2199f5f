/* Test images. Flash and SRAM larger than the chip on purpose, so that images that do not fit it
 * still link and the size check can be shown to reject them. */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 1024K
  SRAM  (rwx) : ORIGIN = 0x20000000, LENGTH = 256K
}
ENTRY(ResetISR)
SECTIONS
{
  .text : { KEEP(*(.isr_vector)) *(.text .text.*) *(.rodata .rodata.*) . = ALIGN(4); } > FLASH
  .ARM.exidx : { *(.ARM.exidx*) } > FLASH
  .data : ALIGN(4)
  {
    __data_load__ = LOADADDR(.data);
    __data_start__ = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end__ = .;
  } > SRAM AT > FLASH
  /* 1 KiB of unused RAM below the stack: an image that overruns its stack still runs, so the virtual
   * board can measure by how much. */
  .bss (NOLOAD) : ALIGN(8)
  {
    __bss_start__ = .;
    . += 1024;
    *(.bss.pui32Stack)
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end__ = .;
  } > SRAM
  end = .;
  __ram_end__ = ORIGIN(SRAM) + LENGTH(SRAM);
}
