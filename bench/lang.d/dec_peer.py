from decimal import Decimal, getcontext
getcontext().prec = 30
x = Decimal("12.3456")
k = Decimal("1.25")
d = Decimal(0)
i = 0
while i < 1000000:
    d = d + x * k
    i = i + 1
print(d)
