# leading comment

def f(a,
      b):
    if a:
        if b:
            return 1
    # comment at a deeper column
            # and another
        return 2

    return 3
class C: pass
for i in range(3):
  while i:
            i -= 1
  else:
   pass
x = [
    1,
  2,
        3,
]
if x:
    pass