// outer

include "inner.j"
