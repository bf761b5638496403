-- Finalisers that raise errors at every collection.
function self.run()
  for i = 1, 100 do
    setmetatable({}, {__gc = function() error("finaliser " .. i) end})
  end
  collectgarbage()
end
