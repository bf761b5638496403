-- Catches its own runaway error and runs away again.
function self.run()
  while true do
    pcall(function() while true do end end)
  end
end
