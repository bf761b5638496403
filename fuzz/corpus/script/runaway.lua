function self.run()
  while true do end
end
