a = "apple"
b = "apricot"
c = "banana"
n = 0.0
i = 0.0
while i < 1000000 do
  t = a
  a = b
  b = c
  c = t
  if a < b then n = n + 1 end
  i = i + 1
end
print(string.format("%f", n))
