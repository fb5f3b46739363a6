/* Added to the default linker script of the stub: drops the DWARF unwind tables that the C
   runtime's helper objects bring along. The stub has no exception support, so nothing reads
   them, and they would cost a section of their own in the file. */
SECTIONS
{
  /DISCARD/ : { *(.eh_frame) *(.eh_frame.*) }
}
INSERT BEFORE .data;
