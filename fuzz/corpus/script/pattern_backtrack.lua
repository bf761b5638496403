-- One call into the string library that backtracks for hours.
function self.run()
  string.find(string.rep("a", 20000), ".-.-.-.-b")
end
