-- Nests 190 protected calls, then starts the next object's "run" from the
-- deepest one: a row of such objects nests Lua's C calls without end.
function self.run()
  local function nest(depth)
    if depth == 0 then
      impulse(self.id + 1, "run")
    else
      pcall(nest, depth - 1)
    end
  end
  nest(190)
end
