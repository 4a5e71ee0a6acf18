// The first lines hold a comment, tabs and a block comment.
/* a
   b */
function f takes nothing returns nothing
	call g()   // a call
endfunction

	while_x (a) {
  call h()
}
