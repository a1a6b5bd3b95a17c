# Raising, catching, re-raising and chaining.
def show(e):
    print(type(e).__name__, e.args)

try:
    raise ValueError("v", 1)
except ValueError as e:
    show(e)

try:
    try:
        raise KeyError("inner")
    except KeyError:
        raise IndexError("outer")
except IndexError as e:
    show(e)
    show(e.__context__)
    print(e.__cause__ is None)

try:
    try:
        raise KeyError("a")
    except KeyError as k:
        raise TypeError("b") from k
except TypeError as e:
    show(e)
    show(e.__cause__)

try:
    raise ValueError from None
except ValueError as e:
    print(e.__cause__ is None)

def reraise():
    try:
        raise ZeroDivisionError("z")
    except ZeroDivisionError:
        raise
try:
    reraise()
except ZeroDivisionError as e:
    show(e)

try:
    raise
except RuntimeError:
    print("RuntimeError for bare raise")

try:
    raise 5
except TypeError:
    print("TypeError for raise 5")

try:
    raise KeyError
except LookupError as e:
    print("caught as LookupError", type(e).__name__)

try:
    [][1]
except (KeyError, IndexError) as e:
    print("tuple match", type(e).__name__)

def unbound():
    x = 1
    del x
    return x
try:
    unbound()
except NameError:
    print("NameError")

try:
    undefined_name
except NameError:
    print("NameError global")

def cleanup_order():
    try:
        try:
            1 // 0
        finally:
            print("first finally")
    except ZeroDivisionError:
        print("handler")
    finally:
        print("second finally")
cleanup_order()

class MyError(Exception):
    pass
try:
    raise MyError("mine")
except Exception as e:
    show(e)

n = 0
for i in range(5):
    try:
        if i % 2:
            raise ValueError(i)
    except ValueError as e:
        n += e.args[0]
print(n)

def raise_in_except():
    try:
        raise ValueError
    except ValueError:
        try:
            raise KeyError
        except KeyError as e:
            return type(e.__context__).__name__
print(raise_in_except())
