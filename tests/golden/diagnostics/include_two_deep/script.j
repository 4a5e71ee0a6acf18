// a script that includes a file that includes another
include "outer.j"
function main takes nothing returns nothing
endfunction
