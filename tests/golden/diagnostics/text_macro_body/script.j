library L
//! textmacro MAKE takes NAME
  function $NAME$_get takes nothing returns nothing
  endfunction
  strange_$NAME$ {
  }
//! endtextmacro

    //! runtextmacro MAKE("unit")
endlibrary
