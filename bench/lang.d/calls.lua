function add(a, b) return a + b end
i = 0.0
r = 0.0
while i < 1000000 do
  r = add(i, 2)
  i = i + 1
end
print(string.format("%f", r))
