// Spawns, calling a function nobody declared.
nothing SpawnAll(integer count) {
    integer done = 0
    whilenot (done >= count) {
        done++
        SpawnOne(done)
    }
}
