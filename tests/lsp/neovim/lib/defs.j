#guard DEFS
// Shared numbers.
define WAVE_COUNT = 5
define GREETING = "hello"
