KESTO [Title: "Seed" Version: 1.2.3 Date: 1-Jan-2000 Needs: [core 1.0] Content: true]
print "hi" [a b] 10
