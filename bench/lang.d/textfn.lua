t = "Hello World"
n = 0.0
i = 0.0
while i < 1000000 do
  n = n + #string.upper(string.sub(t, 2, 6)) + string.find(string.lower(t), "w", 1, true)
  i = i + 1
end
print(string.format("%f", n))
