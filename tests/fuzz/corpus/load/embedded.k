some text first
[KESTO [Title: {embedded}] a: 1 b: [2 3]] after
