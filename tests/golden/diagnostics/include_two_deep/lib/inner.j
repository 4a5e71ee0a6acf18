function inner takes nothing returns nothing
    call a()
    unless (done) {
        call b()
    }
endfunction
