function self.run()
  debugText("start")
  local r = wait(1000)
  debugText("woke", r)
  waitIgnoreSlowmotion(16)
  local b = waitButton()
  debugText(b)
end
function self.other()
  wait(-5)
end
