include "values.j"

define LIMIT = 20
function f takes nothing returns nothing
endfunction
