-- Starts the next object's "run": a row of these nests one input in the next.
function self.run()
  impulse(self.id + 1, "run")
end
