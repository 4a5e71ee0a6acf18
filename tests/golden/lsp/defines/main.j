// Defines, a text macro and an included library.
include "counter.j"

define WAVES = 5
define SCALED(x, f) = x * f + WAVES

//! textmacro MAKE_GETTER takes NAME, TYPE
$TYPE$ get$NAME$() {
    return $NAME$
}
//! endtextmacro

integer gold = 0
//! runtextmacro MAKE_GETTER("gold", "integer")

struct Purse {
    integer coins = 0
    nothing add(integer amount) {
        this.coins += SCALED(amount, STEP)
    }
}

nothing Start() {
    gold = SCALED(WAVES, 2)
    Count()
}
