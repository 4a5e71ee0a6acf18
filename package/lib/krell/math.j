// Small number helpers that JASS lacks.
#guard KRELL_MATH
include "krell/base.j"

integer KrMinI(integer a, integer b) {
    if (a < b) {
        return a
    }
    return b
}

integer KrMaxI(integer a, integer b) {
    if (a > b) {
        return a
    }
    return b
}

// The value held within low and high (low when the range is empty).
integer KrClampI(integer value, integer low, integer high) {
    if (value > high) {
        value = high
    }
    if (value < low) {
        value = low
    }
    return value
}

real KrClampR(real value, real low, real high) {
    if (value > high) {
        value = high
    }
    if (value < low) {
        value = low
    }
    return value
}

// The point at the share t of the way from `from` to `to` (t = 0.5: half way).
real KrLerp(real from, real to, real t) {
    return from + (to - from) * t
}

real KrDistance(real x1, real y1, real x2, real y2) {
    return SquareRoot(KR_SQUARE(x2 - x1) + KR_SQUARE(y2 - y1))
}
