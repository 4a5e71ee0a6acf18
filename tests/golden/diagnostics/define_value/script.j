define INNER(x) = x + 1
define OUTER = call   INNER

function f takes nothing returns nothing
    local integer i = 0
    OUTER
endfunction
