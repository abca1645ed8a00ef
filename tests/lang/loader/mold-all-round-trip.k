; mold/all text loads back as the value it was made from.
mold/all -$0.001 ; expect: == "$0.00"
mold/all load mold/all -$0.001 ; expect: == "$0.00"
mold/all -$0.01 ; expect: == "-$0.01"
mold/all -USD$0.004 ; expect: == "USD$0.00"
