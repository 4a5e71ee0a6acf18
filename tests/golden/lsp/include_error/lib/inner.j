function Inner takes nothing returns nothing
    block {
    }
endfunction
