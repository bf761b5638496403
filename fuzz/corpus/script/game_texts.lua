-- Hands the game ever more and ever longer texts.
function self.run()
  debugText(string.rep("d", 5000))
end
function self.menu()
  for i = 1, 1e6 do customMenuAdd(string.rep("m", 4096)) end
end
function self.speak()
  dialogSpeak(string.rep("s", 300000))
end
