; Section 4: the system object.
