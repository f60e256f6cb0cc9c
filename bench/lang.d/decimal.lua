-- The same exact sum in scaled integers: x in ten-thousandths, the product in millionths.
x = 123456
d = 0
i = 0
while i < 1000000 do
  d = d + x * 125
  i = i + 1
end
print(string.format("%d.%06d", d // 1000000, d % 1000000))
