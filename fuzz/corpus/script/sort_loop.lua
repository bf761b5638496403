-- Sorts a large table again and again.
function self.run()
  local t = {}
  for i = 1, 100000 do t[i] = (i * 7919) % 100000 end
  while true do
    pcall(table.sort, t)
    table.sort({unpack(t, 1, 4000)})
  end
end
