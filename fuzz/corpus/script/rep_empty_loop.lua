-- Each call would copy nothing two thousand million times.
function self.run()
  while true do
    local s = string.rep("", 2^31 - 1)
  end
end
