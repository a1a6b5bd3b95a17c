'abc
"""abc
'''