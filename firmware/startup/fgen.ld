/* TM4C123GH6PM: 256 KiB flash at 0, 32 KiB SRAM at 0x20000000. */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
  SRAM  (rwx) : ORIGIN = 0x20000000, LENGTH = 32K
}

ENTRY(ResetISR)

SECTIONS
{
  .text :
  {
    KEEP(*(.isr_vector))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  } > FLASH

  .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > FLASH

  /* The reset handler runs no constructors: these must stay empty. */
  .init_array : { KEEP(*(.preinit_array*)) KEEP(*(.init_array*)) KEEP(*(.ctors*)) } > FLASH
  ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run by ResetISR: constant-initialise every global")

  .data : ALIGN(4)
  {
    __data_load__ = LOADADDR(.data);
    __data_start__ = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end__ = .;
  } > SRAM AT > FLASH

  .bss (NOLOAD) : ALIGN(4)
  {
    __bss_start__ = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end__ = .;
  } > SRAM

  /* The heap runs from here to the end of SRAM. */
  . = ALIGN(8);
  end = .;
  __ram_end__ = ORIGIN(SRAM) + LENGTH(SRAM);
  ASSERT(__ram_end__ - end >= 56, "no room left in SRAM for the 50-byte command buffer")

  /DISCARD/ : { *(.fini_array*) *(.dtors*) }
}
