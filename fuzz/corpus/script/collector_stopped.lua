-- Stops the collector, then leaves garbage until the level's memory is full.
function self.run()
  collectgarbage("stop")
  for i = 1, 200 do
    local garbage = string.rep("x", 1024 * 1024) .. i
  end
end
