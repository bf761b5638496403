-- Keeps a table whose finaliser calls into the game when the level closes.
function self.run()
  kept = setmetatable({}, {__gc = function()
    debugText("finaliser ran")
    pushBall(100, 100)
  end})
end
