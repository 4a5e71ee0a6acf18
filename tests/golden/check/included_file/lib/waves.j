// Waves, with a call of a function nobody declared.
nothing StartWaves(integer count) {
    integer wave = 0
    do {
        wave += 1
        SpawnWave(wave)
    } whilenot (wave >= count)
}
