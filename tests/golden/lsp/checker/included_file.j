// The checker finds a call of an undeclared function in the included file.
include "spawns.j"

nothing Begin() {
    SpawnAll(4)
}
