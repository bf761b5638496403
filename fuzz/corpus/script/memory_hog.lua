-- Holds 62 MB, nearly all of its level's memory.
function self.run()
  self.hold = {}
  for i = 1, 62 do
    self.hold[i] = string.rep("x", 1024 * 1024 - 64) .. i
  end
end
