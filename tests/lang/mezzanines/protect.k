; protect-system guards the functions and the system object, nothing else.
protect-system
append: none ; expect: ** Script Error: Word append is protected, cannot modify
system: none ; expect: ** Script Error: Word system is protected, cannot modify
my-value: 1 my-value ; expect: == 1
