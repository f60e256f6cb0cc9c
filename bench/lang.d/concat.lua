n = 0
r = 0
while r < 8 do
  s = ""
  i = 0
  while i < 16383 do
    s = s .. "x" .. "y"
    i = i + 1
  end
  n = n + #s
  r = r + 1
end
print(n)
