; Section 2: the native definitions, in the order of the host's native table.
