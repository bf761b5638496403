local t = {}
function self.run()
  for i = 1, 1e9 do t[i] = string.rep("x", 1e6) end
end
function self.co()
  local c = coroutine.create(function() wait(1) end)
  debugText(coroutine.resume(c))
end
