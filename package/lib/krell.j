// The Krell library: include "krell.j" at the top of a map script for all of it, or include
// the files of krell/ one by one. Each file reads once per run, whatever includes it how often.
#guard KRELL

// The counter records come first: their globals block must stand before every function.
include "krell/counter.j"
include "krell/base.j"
include "krell/math.j"
include "krell/text.j"
