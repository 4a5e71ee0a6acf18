define GOLD_OF(p) = GetPlayerState(p, PLAYER_STATE_RESOURCE_GOLD)
define GIVE_GOLD(p, n) = SetPlayerState(p, PLAYER_STATE_RESOURCE_GOLD, GOLD_OF(p) + n, 0)

nothing Reward(player who) {
    integer bonus = 10
    GIVE_GOLD(who, bonus)
}
