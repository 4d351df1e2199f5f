#!/usr/bin/env bash
# Opens an fgsim trace in GTKWave with the analyzer's channels in a bench's
# order: the LCD's SSI2 bus, the console, the touch panel, the CPU's lines.
#   scripts/gtkwave.sh FILE.vcd [FROM_NS TO_NS] [-o PICTURE.png]
# FROM_NS TO_NS zoom to that window of emulated time (nanoseconds, the
# file's timescale). -o grabs the window into PICTURE.png and quits (for
# docs; under Xvfb: xvfb-run -s "-screen 0 1280x800x24" scripts/gtkwave.sh ...).
# Channels the trace does not hold (a SIGNALS selection) are left out.
set -euo pipefail
usage() {
  echo "usage: $0 FILE.vcd [FROM_NS TO_NS] [-o PICTURE.png]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
vcd=$1
shift
from= to= picture=
if [ $# -ge 2 ] && [ "$1" != -o ]; then
  from=$1 to=$2
  shift 2
fi
if [ $# -ge 1 ]; then
  [ "$1" = -o ] && [ $# -eq 2 ] || usage
  picture=$2
fi
[ -r "$vcd" ] || { echo "$0: $vcd: cannot read the trace" >&2; exit 1; }
command -v gtkwave > /dev/null || { echo "$0: gtkwave is not installed (apt-get install gtkwave)" >&2; exit 1; }

signals=(ssi2.SSI2Clk ssi2.SSI2Fss ssi2.SSI2Tx ssi2.SSI2Rx ssi2.LcdCs ssi2.LcdDC ssi2.LcdRst
  uart0.U0Rx uart0.U0Tx
  touch.XPlus touch.XMinus touch.YPlus touch.YMinus touch.XPlusVolts touch.YPlusVolts
  timer1.TimeoutA adc0.ConvStart adc0.ConvEnd
  irq.UART0Pend irq.UART0Act irq.ADC0SS3Pend irq.ADC0SS3Act irq.Timer1APend irq.Timer1AAct
  irq.Handler irq.PRIMASK irq.Fault)
held=()
for s in "${signals[@]}"; do
  grep -q "^\$var [a-z]* [0-9]* [^ ]* ${s#*.} \$end" "$vcd" && held+=("$s")
done

tcl=$(mktemp --suffix=.tcl)
trap 'rm -f "$tcl"' EXIT
{
  echo "gtkwave::addSignalsFromList {${held[*]}}"
  # The touch voltages as analog steps, not numbers.
  for s in touch.XPlusVolts touch.YPlusVolts; do
    if [[ " ${held[*]} " == *" $s "* ]]; then
      echo "gtkwave::/Edit/Highlight_Regexp {${s#*.}}"
      echo "gtkwave::/Edit/Data_Format/Analog/Step"
      echo "gtkwave::/Edit/UnHighlight_All"
    fi
  done
  [ -n "$from" ] && echo "gtkwave::setZoomRangeTimes $from $to"
  if [ -n "$picture" ]; then
    echo "update idletasks; after 1000"
    echo "gtkwave::/File/Grab_To_File {$picture}"
    echo "gtkwave::/File/Quit"
  fi
} > "$tcl"
gtkwave --script="$tcl" "$vcd"
