// A condition whose parenthesis never closes: the parse pass lets it through.
nothing Count(integer limit) {
    integer i = 0
    whilenot (i > limit) {
        i++
    }
    if (i == 3 {
        i = 4
    }
}
