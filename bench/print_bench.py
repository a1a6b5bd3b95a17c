# print throughput to stdout: short lines, lines with several values and a
# separator, and long lines.  The output itself is the work (the runner
# checks both interpreters print the same bytes); the byte count divided by
# the run time is the figure.
def run():
    for i in range(80000):
        print("line", i)
    for i in range(20000):
        print(i, i * 2, "x", None, sep=", ", end=";\n")
    text = "0123456789" * 20
    for i in range(8000):
        print(text)

run()
