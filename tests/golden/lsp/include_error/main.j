// An error in an included file shows on the include line.
include "inner.j"

nothing Main() {
    Inner()
}
