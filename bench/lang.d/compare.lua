a = "apple"
b = "apricot"
n = 0.0
i = 0.0
while i < 1000000 do
  if a < b then n = n + 1 end
  i = i + 1
end
print(string.format("%f", n))
