ok = const(1)
LIMIT = const(ok + size)
