include "waves.j"

nothing Start() {
    StartWaves(3)
}
