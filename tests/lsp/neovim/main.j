// A map script in Krell whose included library has an error.
include "defs.j"
include "broken.j"

nothing Start() {
    integer waves = WAVE_COUNT
    Broken()
}
