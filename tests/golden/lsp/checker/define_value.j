// The fault lies in a define's value: one argument too many for SetPlayerState.
define LUMBER(p) = GetPlayerState(p, PLAYER_STATE_RESOURCE_LUMBER)
define ADD_LUMBER(p, n) = SetPlayerState(p, PLAYER_STATE_RESOURCE_LUMBER, LUMBER(p) + n, 1)

nothing Harvest(player who) {
    ADD_LUMBER(who, 5)
}
