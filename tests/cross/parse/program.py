# Statements of every kind the grammar has, for the shape of their trees.
import os.path as p, sys
from ..pkg import (a as b, c)
from . import *


@decorator.attr(1)
class C(Base, metaclass=Meta):
    """The doc string goes."""

    def method(self, a, b: int = 2, *args, key=None, **kw) -> bool:
        global g
        nonlocal_value = lambda x, *y, **z: x
        if a < b != key:
            return a, b
        elif not a:
            pass
        else:
            raise ValueError('bad') from None
        while True:
            break
        else:
            continue
        for i, *rest in enumerate(args):
            del kw[i], rest
        try:
            x = y = yield
        except (TypeError, KeyError) as e:
            assert e, 'message'
        finally:
            s = {1, 2}
        with open(p) as f, g:
            d = {k: v for k, v in f if k}
        n += 1
        m: int = (n := 3)
        return [*args, *a] if args else a[1:2, ::3]


async def run():
    await thing()
    async for item in source:
        yield from item
    async with lock:
        print(f'{item!r:>4}', end='')
