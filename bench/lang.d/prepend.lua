n = 0
r = 0
while r < 4 do
  s = ""
  i = 0
  while i < 32767 do
    s = "x" .. s
    i = i + 1
  end
  n = n + #s
  r = r + 1
end
print(n)
