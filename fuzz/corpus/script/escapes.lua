function self.run()
  io.open("x")
end
function self.b()
  assert(load(string.dump(function() end)))
end
function self.c()
  debug.sethook(print, "l")
end
function self.d() dofile("x") end
