# The work tree changes of a generated bench repository (given as the one
# argument): the big file rewritten, every tenth file of the first 10,000
# modified, and 1,000 untracked files.
import os, sys
root = sys.argv[1]
with open(os.path.join(root, "d000/f00"), "w") as f:
    f.writelines("big line %d changed\n" % i for i in range(100000))
n = 1
for d in range(1000):
    for f in range(1, 100):
        if n >= 10000: break
        if (d * 100 + f) % 10 == 3:
            with open(os.path.join(root, "d%03d/f%02d" % (d, f)), "a") as fh: fh.write("modified\n")
            n += 1
for i in range(1000):
    with open(os.path.join(root, "d%03d/untracked-%d.txt" % (i, i)), "w") as fh: fh.write("new\n")
