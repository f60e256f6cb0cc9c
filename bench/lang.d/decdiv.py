from decimal import Decimal, getcontext
getcontext().prec = 30
x = Decimal("12.3456")
y = Decimal("7.89")
d = Decimal(0)
i = 0
while i < 1000000:
    d = d + x / y
    i = i + 1
print(float(d))
