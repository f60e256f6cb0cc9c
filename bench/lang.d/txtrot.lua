a = "Customer 000123, Smith and Sons Ltd, London"
b = "Customer 000123, Smith and Sons Limited, Leeds"
c = "Customer 000124, Jones"
n = 0.0
m = 0.0
i = 0.0
while i < 10000000 do
  if a < b then n = n + 1 end
  if a == c then m = m + 1 end
  t = a
  a = b
  b = c
  c = t
  i = i + 1
end
print(string.format("%f", n))
print(string.format("%f", m))
