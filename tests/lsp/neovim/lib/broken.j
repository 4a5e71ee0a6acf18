function Broken takes nothing returns nothing
    call DisplayTextToPlayer(GetLocalPlayer(), 0, 0, "broken")
    block {
    }
endfunction
