-- Floats: Lua has no decimals; the peer of the loop, not of the digits.
x = 12.3456
y = 7.89
d = 0.0
i = 0
while i < 1000000 do
  d = d + x / y
  i = i + 1
end
print(d)
