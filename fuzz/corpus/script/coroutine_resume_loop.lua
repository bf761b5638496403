-- coroutine.resume catches the runaway error of the coroutine it runs.
function self.run()
  while true do
    coroutine.resume(coroutine.create(function() while true do end end))
  end
end
