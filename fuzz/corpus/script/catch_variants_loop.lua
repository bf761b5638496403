-- Runs away inside every kind of catch or pass-on Lua has, in turn.
function self.run()
  local t = setmetatable({}, {__index = function() while true do end end})
  while true do
    pcall(load, function() while true do end end)
    xpcall(function() while true do end end, function(e) return e end)
    coroutine.resume(coroutine.create(function() while true do end end))
    pcall(coroutine.wrap(function() while true do end end))
    pcall(function() return t.x end)
    pcall(table.sort, {3, 2, 1}, function(a, b) while true do end end)
    pcall(string.gsub, "abc", "%w", function() while true do end end)
  end
end
