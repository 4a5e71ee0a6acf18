// A condition whose parenthesis never closes: the parse pass lets it through, the checker not.
nothing Tally(integer top) {
    integer n = 0
    loop {
        n++
        if (n >= top {
            n = 0
        }
    }
}
