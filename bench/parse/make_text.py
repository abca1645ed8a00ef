# Writes the 1 MB input of the tokenizer benchmark: words, numbers and
# punctuation, the same bytes every time.
import random
import sys

rng = random.Random(7)
words = ["alpha", "beta", "gamma", "delta", "kesto", "series", "value", "block", "word", "parse"]
out = []
size = 0
while size < 1_000_000:
    r = rng.random()
    if r < 0.5:
        t = rng.choice(words)
    elif r < 0.8:
        t = str(rng.randint(0, 99999))
    else:
        t = rng.choice(",.;:!?")
    out.append(t)
    size += len(t) + 1
sys.stdout.write(" ".join(out))
