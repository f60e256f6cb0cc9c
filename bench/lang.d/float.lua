s = 0.0
i = 0.0
while i < 5000000 do
  s = s + math.sqrt(i) + math.fmod(i, 7) + math.floor(i / 3 * 100 + 0.5) / 100
  i = i + 1
end
print(string.format("%f", s))
