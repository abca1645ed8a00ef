; Section 1: the action definitions and the infix operators.
