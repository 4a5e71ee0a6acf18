-- Neovim's own LSP client (0.7 API) against the language server: open a Krell file whose
-- included library has an error, wait for the diagnostics, check their place and text, then
-- jump to a define's definition and check the file and line the cursor lands on.
-- QF_PROGRAM and QF_WORKSPACE come from the environment; any failure quits with code 1.
local program = vim.env.QF_PROGRAM
local workspace = vim.env.QF_WORKSPACE

local function fail(message)
  io.stderr:write("neovim test: " .. message .. "\n")
  vim.cmd("cquit 1")
end

local client = vim.lsp.start_client({
  cmd = { program, "lsp" },
  root_dir = workspace,
  init_options = { lib = workspace .. "/lib", war3ver = "24" },
  on_error = function(code) fail("client error " .. tostring(code)) end,
})
if not client then fail("the server did not start") end

vim.cmd("edit " .. workspace .. "/main.j")
local buffer = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(buffer, client)

if not vim.wait(30000, function() return #vim.diagnostic.get(buffer) > 0 end, 50) then
  fail("no diagnostics within 30 s")
end
local diagnostics = vim.diagnostic.get(buffer)
if #diagnostics ~= 1 then fail("expected one diagnostic, got " .. #diagnostics) end
local found = diagnostics[1]
-- On the include line of broken.j (line 3, 0-based 2), on its quoted name.
if found.lnum ~= 2 or found.col ~= 9 then
  fail(string.format("diagnostic at %d:%d, expected 2:9", found.lnum, found.col))
end
if not found.message:find("[15] Critical error: unknown block", 1, true) then
  fail("unexpected message: " .. found.message)
end
if not found.message:find("lib/broken.j:3:5", 1, true) then
  fail("the message does not name the included file's place: " .. found.message)
end
if found.severity ~= vim.diagnostic.severity.ERROR then fail("not an error") end

-- WAVE_COUNT on line 6 (0-based 5): its definition is line 3 of lib/defs.j.
vim.api.nvim_win_set_cursor(0, { 6, 22 })
vim.lsp.buf.definition()
local target = workspace .. "/lib/defs.j"
if not vim.wait(30000, function() return vim.api.nvim_buf_get_name(0) == target end, 50) then
  fail("the definition did not open " .. target .. " (at " .. vim.api.nvim_buf_get_name(0) .. ")")
end
local cursor = vim.api.nvim_win_get_cursor(0)
if cursor[1] ~= 3 or cursor[2] ~= 7 then
  fail(string.format("landed on %d:%d, expected 3:7", cursor[1], cursor[2]))
end

vim.lsp.stop_client(client)
io.stdout:write("neovim test: diagnostics and definition as expected\n")
vim.cmd("qall!")
