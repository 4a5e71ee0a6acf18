// The text at fault comes out of a define: a note names the define.
define INNER(x) = x + 1
define OUTER = call   INNER

nothing Main() {
    integer i = 0
    OUTER
}
