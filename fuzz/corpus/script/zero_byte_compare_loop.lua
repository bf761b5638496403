-- Texts of zero bytes are compared piece by piece: each comparison is slow.
function self.run()
  local a = string.rep("\0", 250000)
  local b = a .. "x"
  while true do
    local less = a < b
  end
end
