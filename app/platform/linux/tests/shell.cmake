# Tests of the shell part.
