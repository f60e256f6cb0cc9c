s = ""
t = ""
i = 0
while i < 32767 do
  s = s .. "x"
  t = "y"
  i = i + 1
end
print(#s + #t)
