// Quillforge demo map, written in Krell: C-like functions and brace blocks over JASS.
// The parse pass turns this script into plain JASS with the vJass block keywords.

define WAVE_COUNT = 5
define GREETING = "Welcome to the Krell demo"

// Loose globals: each line gets a globals block of its own.
integer score = 0
real goldRate = 1.50, bonusRate = 0.25

struct Tally {
    integer count = 0
    integer step = 1

    nothing add(integer amount) {
        this.count += amount * this.step
    }

    integer value() {
        return this.count
    }
}

integer Clamp(integer value, integer low, integer high) {
    if (value < low) {
        value = low
    } elseif (value > high) {
        value = high
    }
    return value
}

nothing AnnounceWave(integer wave) {
    string text = "Wave " + I2S(wave)
    if (wave == WAVE_COUNT) {
        text += ", the last one"
    } else {
        text += " of " + I2S(WAVE_COUNT)
    }
    DisplayTextToPlayer(GetLocalPlayer(), 0, 0, text)
}

integer CountDown(integer from) {
    integer steps = 0
    whilenot (from <= 0) {
        from--
        steps++
    }
    return steps
}

nothing StartWaves() {
    Tally waves = Tally.create()
    integer wave = 0
    do {
        wave++
        AnnounceWave(wave)
        waves.add(1)
        score += Clamp(wave * 10, 0, 30)
    } whilenot (wave >= WAVE_COUNT || score > 100)
    // A local declared late: it becomes a local at the top and an assignment here.
    integer total = waves.value() + CountDown(3)
    DisplayTextToPlayer(GetLocalPlayer(), 0, 0, GREETING + ": " + I2S(total) + " waves")
}

//! inject main
    call SetCameraBounds(-3328.0, -3584.0, 3328.0, 3072.0, -3328.0, 3072.0, 3328.0, -3584.0)
    call InitBlizzard()
    StartWaves()
//! endinject

function config takes nothing returns nothing
    call SetMapName("Quillforge Krell demo")
    call SetPlayers(1)
    call SetTeams(1)
endfunction
