-- Runs away inside load's reader, where load turns every error into its result.
function self.run()
  while true do
    load(function() while true do end end)
  end
end
