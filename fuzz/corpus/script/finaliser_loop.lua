-- A finaliser that never returns, run by a collection.
function self.run()
  setmetatable({}, {__gc = function() while true do end end})
  collectgarbage()
end
