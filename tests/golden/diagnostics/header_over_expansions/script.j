define LONGNAME = short

nothing F() {
    wibble FUNCNAME LONGNAME abc {
    }
}
