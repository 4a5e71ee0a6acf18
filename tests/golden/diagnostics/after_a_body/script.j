nothing F() {
    x = 1
}

{ y }
