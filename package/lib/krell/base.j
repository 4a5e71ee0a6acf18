// Names that the other files of the library use, and that map scripts may use too. Defines
// cost nothing at run time: the parse pass puts their values in place.
#guard KRELL_BASE

define KR_PLAYER_SLOTS = 12          // player slots a map can have on a 1.24 to 1.28 game
define KR_TICK = 0.03125             // a timer period of 32 ticks a second
define KR_TICKS(seconds) = R2I((seconds) / KR_TICK + 0.5)
define KR_SQUARE(x) = ((x) * (x))

// Colour codes for texts shown to players; every coloured text ends with KR_COLOR_END.
define
    KR_GOLD = "|cffffcc00"
    KR_RED = "|cffff4040"
    KR_GREEN = "|cff40ff40"
    KR_GREY = "|cff909090"
    KR_COLOR_END = "|r"
enddefine
