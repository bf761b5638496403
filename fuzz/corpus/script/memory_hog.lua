-- Holds 62 MB, nearly all of its level's memory.
function self.run()
  self.hold = {}
  for i = 1, 248 do
    self.hold[i] = string.rep("x", 256 * 1024 - 64) .. i
  end
end
