-- A message handler that never returns, called again and again.
function self.run()
  while true do
    xpcall(function() error("first") end, function() while true do end end)
  end
end
