#guard COUNTER_LIB
define STEP = 3
globals
    integer counted = 0
endglobals
function Count takes nothing returns nothing
    set counted = counted + STEP
endfunction
