; Results an integer cannot hold, and zero to a negative power, are math errors.
negate -2147483648 ; expect: ** Math Error: Math or number overflow
abs -2147483648 ; expect: ** Math Error: Math or number overflow
- -2147483648 ; expect: ** Math Error: Math or number overflow
power 0 -1 ; expect: ** Math Error: Attempt to divide by zero
0 ** -2.5 ; expect: ** Math Error: Attempt to divide by zero
reduce [negate -2147483647 abs -2147483647 negate 0 power 0 2 power 0 0 power 2 -1] ; expect: == [2147483647 2147483647 0 0 0 0.5]
