// Texts for players: colours, plurals and padding.
#guard KRELL_TEXT
include "krell/base.j"

// KrGold(text), KrRed(text) ...: the text in that colour.
//! textmacro KR_COLORED takes NAME, CODE
string Kr$NAME$(string text) {
    return $CODE$ + text + KR_COLOR_END
}
//! endtextmacro
//! runtextmacro KR_COLORED("Gold", "KR_GOLD")
//! runtextmacro KR_COLORED("Red", "KR_RED")
//! runtextmacro KR_COLORED("Green", "KR_GREEN")
//! runtextmacro KR_COLORED("Grey", "KR_GREY")

// "1 wave", "3 waves": the count with the word that goes with it.
string KrPlural(integer count, string one, string many) {
    if (count == 1) {
        return I2S(count) + " " + one
    }
    return I2S(count) + " " + many
}

// The text with `fill` put in front until it is at least `width` characters long.
string KrPadLeft(string text, integer width, string fill) {
    if (fill == "") {
        return text
    }
    whilenot (StringLength(text) >= width) {
        text = fill + text
    }
    return text
}
