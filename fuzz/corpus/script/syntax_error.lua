function self.run()
  debugText("a"
end
