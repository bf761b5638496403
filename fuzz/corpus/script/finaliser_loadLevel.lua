-- Keeps a table whose finaliser calls into the game when the level closes.
function self.run()
  kept = setmetatable({}, {__gc = function()
    debugText("finaliser ran")
    loadLevel("scripts")
  end})
end
